// Shared by the fast fuzz targets: reading a fuzz input as a stream of small fields, and the
// check that reports a finding. A target is one source file with LLVMFuzzerTestOneInput; the
// same file is linked into a replay test of its seed corpus (tests/fuzz), so it must not
// depend on clang or libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Fields read from the input in order; bytes past its end read as 0, so every input is valid.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool Done() const { return p_ >= end_; }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* Here() const { return p_; }
  void Skip(std::size_t n) { p_ += n < Left() ? n : Left(); }
  std::uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
  std::uint32_t U32() {
    return static_cast<std::uint32_t>(U16()) | static_cast<std::uint32_t>(U16()) << 16;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // Up to `maxLength` bytes, the length first.
  std::string Text(std::size_t maxLength) {
    const std::size_t n = U8() % (maxLength + 1);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(U8()));
    return s;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// A finding: an oracle of the target does not hold. Printed and aborted, so that libFuzzer
// keeps the input and a replay test fails on it.
[[noreturn]] inline void Finding(const char* target, const std::string& what) {
  std::fprintf(stderr, "\n==== FINDING %s: %s\n", target, what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
