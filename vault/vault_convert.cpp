// ConvertToSealed: a classic vault's files copied into a new sealed vault built beside its name.
#include "vault/vault_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sealed/host_files.h"
#include "sealed/sealed_vault.h"

namespace vault {
namespace {

// Copies one file of `from` into `to` under the same name and time. The bytes pass through
// memory (a classic vault holds at most about a megabyte) and are wiped afterwards.
Status CopyFile(Vault& from, Vault& to, const Entry& entry, const Work& work) {
  std::vector<std::uint8_t> plain;
  const Status read = from.Read(
      entry.name,
      [&plain](const std::uint8_t* data, std::size_t size) {
        plain.insert(plain.end(), data, data + size);
        return true;
      },
      {});
  if (!read.ok()) {
    std::fill(plain.begin(), plain.end(), 0);
    return Status(ErrorKind::kDamaged,
                  entry.name + ": cannot be read from the classic vault; no new vault is made");
  }
  const Source source = [&plain](std::int64_t offset, std::uint8_t* out, std::size_t count) {
    std::copy_n(plain.begin() + offset, count, out);
    return true;
  };
  const Status added = to.Add("/" + entry.name, static_cast<std::int64_t>(plain.size()), source,
                              entry.time, work);
  std::fill(plain.begin(), plain.end(), 0);
  return added;
}

}  // namespace

Status ConvertToSealed(Vault& classic, const std::string& to, std::string_view password,
                       std::string& pukText, const Work& work) {
  pukText.clear();
  if (sealed::PathExists(to)) return Status(ErrorKind::kExists, to + ": the file exists");
  std::vector<Entry> entries;
  if (Status listed = classic.List("/", entries); !listed.ok()) return listed;

  // A temporary name of our own beside `to`, removed again unless the new vault moved on to `to`.
  sealed::TempFile part;
  if (!part.Create(to)) return Status(ErrorKind::kIo, to + ": " + std::strerror(part.error()));
  part.CloseFile();
  Status status;
  std::unique_ptr<Vault> made =
      sealed::CreateSealedVault(part.path(), password, /*replace=*/true, pukText, status);
  if (!made) {
    pukText.clear();  // that vault is not there: its code would unlock nothing
    return status;
  }
  for (const Entry& entry : entries) {
    if (work.cancel && work.cancel->load()) {
      status = Status(ErrorKind::kCancelled);
    } else {
      status = CopyFile(classic, *made, entry, work);
    }
    if (!status.ok()) {
      pukText.clear();
      return status;  // `made` closes, then `part` removes its file
    }
  }
  made.reset();  // closed before the rename: SQLite names its journal after the path it opened
  if (!part.RenameTo(to, /*replace=*/false)) {
    const int error = part.error();
    if (sealed::PathExists(part.path())) {
      pukText.clear();
      if (error == EEXIST) return Status(ErrorKind::kExists, to + ": the file exists");
      return Status(ErrorKind::kIo, to + ": " + std::strerror(error));
    }
    return Status(ErrorKind::kUnconfirmed,
                  to + ": the new vault's name is not confirmed on disk: " + std::strerror(error));
  }
  return Status::Ok();
}

}  // namespace vault
