// ClassicVault: the vault interface over the classic format's engine, VaultStore, whose own
// bool/LastError() API stays as it is; each call's outcome becomes a vault::Status right after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/vault_store.h"
#include "vault/vault.h"

namespace vault {

// The classic format's limits: one folder (the root) of at most 255 names of up to 255 bytes,
// files up to 916,992 data bytes, each taking 512 bytes more of the vault, 16-digit PUK codes.
const Limits& ClassicLimits();

// The Status of the store's last failed call: its LastError() read together with
// JournalProblem() and ChangeUnconfirmed(). `fallback` when the store names no error.
Status StoreStatus(const VaultStore& store, ErrorKind fallback = ErrorKind::kIo);

class ClassicVault : public Vault {
 public:
  // Opens the classic vault at `path` (which must exist and be a classic vault, blocked or not),
  // held without sharing; null and `status` saying why otherwise. `forReading`: see
  // vault::OpenVaultFile.
  static std::unique_ptr<ClassicVault> Open(const std::string& path, Status& status,
                                            bool forReading = false);
  // Creates a fresh vault at `path` under `password` (written beside it and renamed into place,
  // replacing a file there whole, or with `replace` false never replacing anything: kExists)
  // and leaves it open and unlocked. See vault::CreateVaultFile.
  static std::unique_ptr<ClassicVault> Create(const std::string& path, std::string_view password,
                                              bool replace, std::string& pukText, Status& status);

  ~ClassicVault() override;

  Format GetFormat() const override { return Format::kClassic; }
  const Limits& GetLimits() const override { return ClassicLimits(); }
  const std::string& Path() const override { return path_; }
  bool IsOpen() const override { return store_.IsOpen() || held_.IsOpen(); }
  void Close() override;

  Status Unlock(std::string_view password) override;
  bool IsBlocked() const override;
  Status Block() override;
  Status VerifyPuk(std::string_view puk) override;
  Status Unblock(std::string_view puk, std::string_view newPassword,
                 std::string& pukText) override;
  Status ChangePassword(std::string_view newPassword, bool newPuk,
                        std::string& pukText) override;

  Status List(std::string_view folder, std::vector<Entry>& out) override;
  Status Find(std::string_view path, Entry& out) override;
  Status Add(std::string_view path, std::int64_t size, const Source& source, std::int64_t time,
             const Work& work, Entry* added = nullptr) override;
  Status Extract(std::string_view path, const std::string& dest, bool replace,
                 const Work& work) override;
  Status Read(std::string_view path,
              const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
              const Work& work) override;
  Status Delete(std::string_view path, bool recursive) override;
  Status MakeFolder(std::string_view path) override;
  Status Move(std::string_view from, std::string_view to) override;
  Status SetTime(std::string_view path, std::int64_t time) override;
  std::int64_t FreeSpace() override;
  // The classic layout is checked by the command-line tool's own checker over the file's bytes;
  // the engine itself has no check of its own to offer (kUnsupported).
  Status Check(bool withKey, CheckReport& report) override;

  // --- The classic check and repairs (the checker reads the file's bytes itself) ---

  // The vault file's bytes as they are, read through the hold of a vault not yet unlocked:
  // `size` gets the file's size, and `image` its bytes when it has a vault's size (else empty).
  Status ReadImage(std::vector<std::uint8_t>& image, std::int64_t& size);

  // Whether the allocation table in memory still equals the first table bytes of `image` (the
  // file as it was checked); the root is read first, so a vault changed since is noticed.
  Status TableMatches(const std::vector<std::uint8_t>& image, bool& same);
  // Frees stray chains that a check found, as one change (VaultStore::FreeStrayBlocks).
  Status FreeStrayBlocks(const std::vector<std::int32_t>& blocks);
  // An object that a check found unlisted, and the name it is listed under again.
  struct Relink {
    std::int32_t id;
    std::string name;
  };
  // Lists objects that a check found unlisted in the root again, as one change
  // (VaultStore::RelinkObjects).
  Status RelinkObjects(const std::vector<Relink>& objects);
  // Sets the time of the object whose handle (first block) is `handle`, in its own entry and in
  // its directory's entry for it.
  Status SetTimeOf(Handle handle, std::int64_t time);

 private:
  explicit ClassicVault(std::string path) : path_(std::move(path)) {}
  // The Status of the store's last failure; a failure that closed the vault is kept, so that
  // every later call says the same.
  Status Failed(ErrorKind fallback = ErrorKind::kIo);
  // Opens the store on the vault held as a file (after the password, or for a PUK code).
  Status OpenStore();
  // Null when the vault can be used; else why not (closed by a change, closed, locked).
  const Status* Unusable();
  // The id of the file at `path`; kNotFound when there is none (or `path` names the root).
  Status FindId(std::string_view path, std::int32_t& id);

  std::string path_;
  // Until the password is right the vault is held as a file, tested through it and blocked
  // through it; the store opens it then (or for a PUK code) and holds it from there on.
  platform::File held_;
  VaultStore store_;
  bool unlocked_ = false;
  bool forReading_ = false;  // the store opens the vault read-only
  std::string password_;  // the key of an unlocked vault, given back to the store after a test
  Status closedBy_;  // the failure that closed the vault, once one did
  Status notOpen_{ErrorKind::kIo, "the vault is not open"};
  Status locked_{ErrorKind::kWrongPassword, "the vault is locked"};
};

}  // namespace vault
