// Temporary folders and file helpers for the tessarel-cli tests.
#include "cli_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace cli_test {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector, so an
// empty result alone does not tell a missing file from an empty one.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A fatal assertion here only leaves this helper, and the test that called it goes on;
  // truncating first means shorter data fully replaces a longer file.
  ASSERT_TRUE(out.good()) << path;
}

// Gives the same bytes for the same size and seed, and different bytes for different seeds, so
// tests can rebuild expected content instead of storing it; each byte is taken from bits 16 to 23
// of the running state.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes data(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

// Gives -1 when stat fails, for example on a missing file, so a missing file never matches a real
// time.
std::int64_t ModificationTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

// An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place and
// creates the folder, so the string buffer must stay writable.
void CliTest::SetUp() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessarel-cli-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of TearDown.
void CliTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Returns the 16 characters after the marker, or an empty string when the marker is absent; either
// failure is also recorded in the test.
std::string CliTest::CreateVault(const std::string& vault, const std::string& password) {
  const RunResult r = Cli({"create", "--password-stdin", vault}, password + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string marker = "Your PUK code is:";
  const size_t at = r.out.find(marker);
  EXPECT_NE(at, std::string::npos) << r.out;
  if (at == std::string::npos) return "";
  return r.out.substr(at + marker.size(), 16);
}

}  // namespace cli_test
