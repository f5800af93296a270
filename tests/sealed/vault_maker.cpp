// Test driver: makes a sealed vault from a host folder's tree (cheap key derivation), for the
// independent reader to open. Password on standard input; prints the PUK code.
//   sealed_vault_maker VAULT FOLDER
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "sealed/sealed_vault.h"
#include "tests/sealed/cheap_keys.h"

namespace fs = std::filesystem;

namespace {

// Walks one host folder level, making a vault folder for each subfolder and then recursing into
// it, and adding each other item as a file. The first failing status is printed with its vault
// path and stops the whole walk.
bool AddTree(vault::Vault& v, const fs::path& host, const std::string& inVault) {
  for (const auto& item : fs::directory_iterator(host)) {
    const std::string path = inVault + "/" + item.path().filename().string();
    vault::Status s;
    if (item.is_directory()) {
      s = v.MakeFolder(path);
      // Recurses only when the folder was made; a failed MakeFolder falls through to the error
      // report below.
      if (s.ok() && !AddTree(v, item.path(), path)) return false;
    } else {
      struct stat st;
      ::stat(item.path().c_str(), &st);
      std::ifstream in(item.path(), std::ios::binary);
      // Seeks the open stream to `offset` and reads `size` bytes, returning false on a short read.
      // It refers to `in`, so it is valid only within this branch.
      vault::Source source = [&in](std::int64_t offset, std::uint8_t* out, std::size_t size) {
        in.seekg(offset);
        return static_cast<bool>(in.read(reinterpret_cast<char*>(out),
                                         static_cast<std::streamsize>(size)));
      };
      // Size and modification time come from stat, not from the stream.
      s = v.Add(path, static_cast<std::int64_t>(st.st_size), source, st.st_mtime, {});
    }
    if (!s.ok()) {
      std::cerr << path << ": " << s.text() << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

// Exits 2 on wrong arguments and 1 when creating the vault or adding the tree fails; otherwise it
// prints the PUK code and exits 0.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sealed_vault_maker VAULT FOLDER (password on standard input)\n";
    return 2;
  }
  std::string password;
  // Only the first line of standard input is taken as the password, without its newline.
  std::getline(std::cin, password);
  const sealed::Options options = sealed_test::FastOptions();
  vault::Status status;
  std::string puk;
  auto v = sealed::CreateSealedVault(argv[1], password, true, puk, status, options);
  if (!v) {
    std::cerr << status.text() << "\n";
    return 1;
  }
  // The tree goes in at the vault root, because an empty prefix gives paths like "/x".
  if (!AddTree(*v, argv[2], "")) return 1;
  std::cout << puk << "\n";
  return 0;
}
