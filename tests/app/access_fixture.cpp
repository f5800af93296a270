// AccessTest: the temporary directory, vault helpers and message lines of the access tests.
#include "tests/app/access_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/file.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"

namespace fs = std::filesystem;

// Each helper gives the transcript line of one fixed message, its text, caption, buttons and icon
// put together by Box.
std::string O1() { return Box(kO1, "The vault is locked", MsgButtons::Ok, MsgIcon::Warning); }
std::string O2() { return Box(kO2, "Error", MsgButtons::Ok, MsgIcon::Warning); }
std::string O3() { return Box(kO3, "Wrong password", MsgButtons::OkCancel, MsgIcon::Warning); }
std::string O4() { return Box(kO4, "Wrong password", MsgButtons::Ok, MsgIcon::Error); }
std::string N1() {
  return Box(kN1, "OVT/Win32 - create a new vault", MsgButtons::Ok, MsgIcon::None);
}
std::string N2() {
  return Box(kN2, "OVT/Win32 - create a new vault", MsgButtons::Ok, MsgIcon::None);
}
std::string N3(const std::string& puk) {
  // The prefix ends in "is:", so the PUK follows it directly, with nothing added in between.
  return Box(kN3Prefix + puk, "Please write your PUK code.", MsgButtons::Ok, MsgIcon::None);
}
std::string P1() { return Box(kP1, "Incorrect password", MsgButtons::Ok, MsgIcon::Error); }
std::string P2() { return Box(kP2, "Incorrect password", MsgButtons::Ok, MsgIcon::Error); }
// The U messages take the product name as their caption.
std::string U1() { return Box(kU1, kProduct, MsgButtons::Ok, MsgIcon::Error); }
std::string U2() { return Box(kU2, kProduct, MsgButtons::YesNo, MsgIcon::Question); }
std::string U3() { return Box(kU3, kProduct, MsgButtons::Ok, MsgIcon::Error); }
std::string U4() { return Box(kU4, kProduct, MsgButtons::Ok, MsgIcon::Information); }

void AccessTest::SetUp() {
  // mkdtemp replaces the XXXXXX in place and creates the directory; the test then runs inside it,
  // so relative paths used by the code under test land there.
  char pattern[] = "/tmp/tessarel-access-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir = pattern;
  oldCwd_ = fs::current_path().string();
  fs::current_path(dir);
}

void AccessTest::TearDown() {
  // The old working directory comes back before the removal, so the process is not left in a
  // deleted directory; the error_code overload keeps a failed removal from throwing.
  fs::current_path(oldCwd_);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

std::string AccessTest::Path(const std::string& name) const { return dir + "/" + name; }

std::string AccessTest::MakeVault(const std::string& name, const std::string& password) {
  const std::string path = Path(name);
  VaultStore store;
  store.SetPassword(password);
  // EXPECT rather than ASSERT, so a failure is recorded and the path is still returned; this text
  // is what Opens compares against later.
  EXPECT_TRUE(store.Open(path));
  const char data[] = "the note's text";
  EXPECT_GE(store.AddFile("note.txt", reinterpret_cast<const std::uint8_t*>(data),
                          static_cast<std::int32_t>(std::strlen(data))),
            0);
  return path;
}

std::vector<char> AccessTest::Bytes(const std::string& path) {
  // Reads the whole file as raw bytes; if the file cannot be opened the vector is empty.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void AccessTest::WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  // trunc makes shorter content replace the whole old file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int AccessTest::Identify(const std::string& path) {
  platform::File file;
  // Opened read-only with writes denied; -1 when the open fails, otherwise the value
  // IdentifyVaultFile gives.
  if (!file.Open(path, platform::Access::Read, platform::Share::DenyWrite)) return -1;
  return IdentifyVaultFile(file);
}

// True only when the password checks out against the open file, note.txt extracts to path +
// ".out", and its bytes equal the text MakeVault stored; the copy is removed before the
// comparison.
bool AccessTest::Opens(const std::string& path, const std::string& password) {
  platform::File file;
  if (!file.Open(path, platform::Access::Read, platform::Share::DenyWrite)) return false;
  VaultStore store;
  store.DeferOpen(path);
  if (!store.CheckPassword(password, file)) return false;
  file.Close();
  const std::string extracted = path + ".out";
  if (!store.ExtractPath("note.txt", extracted)) return false;
  const std::vector<char> bytes = Bytes(extracted);
  fs::remove(extracted);
  return std::string(bytes.begin(), bytes.end()) == "the note's text";
}

VaultAccess AccessTest::Access() {
  // A new VaultAccess for each call, sharing the scripted ui; the exit callback records each
  // status in exits instead of ending the program.
  return VaultAccess(ui, kProduct, [this](int status) { exits.push_back(status); });
}

bool AccessTest::OpenFlow(std::unique_ptr<vault::Vault>& vault, const std::string& path) {
  // vaultOpen is passed along to OpenVault; only AccessResult::kDone counts as open.
  return Access().OpenVault(path, vault, vaultOpen) == AccessResult::kDone;
}

bool AccessTest::Holds(vault::Vault& vault, const std::string& name) {
  vault::Entry entry;
  // Only the status of Find matters; the entry it fills is thrown away.
  return vault.Find(name, entry).ok();
}
