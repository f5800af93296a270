// Reading a host file whole, regular files only, through File (which never waits on opening).
#include "platform/host_file.h"

#include "platform/file.h"
#include "platform/file_time.h"

namespace platform {

HostRead ReadHostFile(const std::string& path, std::int64_t limit, HostFileData& out, int& error) {
  out = HostFileData();
  File file;
  if (!file.Open(path, Access::Read, Share::Exclusive)) {
    error = file.Errno();
    return HostRead::kFailed;
  }
  out.size = file.Size();
  if (out.size < 0 || !GetCreationTimeOf(file.Descriptor(), &out.created)) {
    error = file.Errno() ? file.Errno() : errno;
    return HostRead::kFailed;
  }
  if (out.size > limit) return HostRead::kTooLarge;
  out.bytes.resize(static_cast<std::size_t>(out.size));
  if (out.size > 0 && !file.ReadAt(0, out.bytes.data(), out.bytes.size())) {
    error = file.Errno();
    out.bytes.clear();
    return HostRead::kFailed;
  }
  return HostRead::kOk;
}

}  // namespace platform
