// The factory with sealed vaults, end to end at the production cost of the password function
// (about a second per derivation): create, identify, open, unlock, use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vault/vault.h"

namespace {

TEST(SealedFactoryTest, CreatesIdentifiesAndOpensSealedVaultsAtTheRealCost) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tessarel-sealed-factory-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "s.vlt").string();
  vault::Status status;
  std::string puk;
  {
    auto v = vault::CreateVaultFile(vault::Format::kSealed, path, "pw", false, puk, status);
    ASSERT_TRUE(v) << status.text();
    EXPECT_EQ(v->GetFormat(), vault::Format::kSealed);
    EXPECT_EQ(puk.size(), 39u);
    const std::vector<std::uint8_t> bytes(100000, 7);
    ASSERT_TRUE(v->Add("/f", 100000,
                       [&](std::int64_t offset, std::uint8_t* out, std::size_t size) {
                         std::copy_n(bytes.begin() + offset, size, out);
                         return true;
                       },
                       5, {})
                    .ok());
    // Held while open; identifying it leaves the hold alone.
    EXPECT_EQ(vault::IdentifyVaultFile(path), vault::FileKind::kSealed);
    EXPECT_FALSE(vault::OpenVaultFile(path, status));
    EXPECT_EQ(status.kind(), vault::ErrorKind::kInUse);
  }
  EXPECT_EQ(vault::IdentifyVaultFile(path), vault::FileKind::kSealed);
  auto v = vault::OpenVaultFile(path, status);
  ASSERT_TRUE(v) << status.text();
  EXPECT_EQ(v->GetFormat(), vault::Format::kSealed);
  ASSERT_TRUE(v->Unlock("pw").ok());
  vault::Entry e;
  ASSERT_TRUE(v->Find("/f", e).ok());
  EXPECT_EQ(e.size, 100000);
  EXPECT_EQ(v->GetLimits().pukDigits, 32u);
  v.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
