// Host files for storing: regular files only, through File (which never waits on opening).
#include "platform/host_file.h"

#include <cerrno>

#include "platform/file_time.h"

namespace platform {

bool HostFile::Open(const std::string& path, bool listed) {
  return OpenWith(
      [&](Disposition disposition) {
        return file_.Open(path, Access::Read, Share::Exclusive, disposition);
      },
      listed);
}

bool HostFile::OpenIn(const HostFolder& folder, const std::string& name, bool listed) {
  return OpenWith(
      [&](Disposition disposition) {
        return file_.OpenIn(folder, name, Access::Read, Share::Exclusive, disposition);
      },
      listed);
}

bool HostFile::OpenWith(const std::function<bool(Disposition disposition)>& open, bool listed) {
  file_.Close();
  size_ = created_ = 0;
  error_ = 0;
  bool opened = open(listed ? Disposition::OpenListed : Disposition::OpenExisting);
  if (!opened && listed && file_.Errno() == ELOOP) opened = open(Disposition::OpenExisting);
  if (!opened) {
    error_ = file_.Errno();
    return false;
  }
  // Size and time as the open saw them once the file was held: no other opener changes it now.
  if (!file_.SeenAtOpen(&size_, &created_) || size_ < 0) {
    error_ = EIO;
    size_ = created_ = 0;
    file_.Close();
    return false;
  }
  return true;
}

bool HostFile::ReadAt(std::int64_t offset, void* data, std::size_t size) {
  if (!file_.IsOpen()) {
    error_ = EBADF;
    return false;
  }
  if (file_.ReadAt(offset, data, size)) return true;
  error_ = file_.Errno();
  return false;
}

HostRead ReadHostFile(const std::string& path, std::int64_t limit, HostFileData& out, int& error) {
  out = HostFileData();
  HostFile file;
  if (!file.Open(path)) {
    error = file.Error();
    return HostRead::kFailed;
  }
  out.size = file.Size();
  out.created = file.Created();
  if (out.size > limit) return HostRead::kTooLarge;
  out.bytes.resize(static_cast<std::size_t>(out.size));
  if (out.size > 0 && !file.ReadAt(0, out.bytes.data(), out.bytes.size())) {
    error = file.Error();
    out.bytes.clear();
    return HostRead::kFailed;
  }
  return HostRead::kOk;
}

}  // namespace platform
