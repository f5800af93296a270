// The one place where the store reads and writes host files (the vault, a caller's vault file,
// an extracted file), so that tests can make chosen reads or writes fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"

class VaultIo {
 public:
  enum class Op { Read, Write };
  // Called before every access with the file's path; returning true makes that access fail as a
  // failed system call would. For tests; an empty hook (the default) injects nothing.
  using FaultHook = std::function<bool(Op op, const std::string& path, std::int64_t offset,
                                       std::size_t size)>;
  static void SetFaultHook(FaultHook hook);

  // Exactly `size` bytes at `offset`, or false.
  static bool ReadAt(platform::File& file, std::int64_t offset, void* data, std::size_t size);
  static bool WriteAt(platform::File& file, std::int64_t offset, const void* data,
                      std::size_t size);
};
