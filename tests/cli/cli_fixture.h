// Shared fixture of the tessarel-cli tests: a temporary folder per test and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace cli_test {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& data);
Bytes Pattern(std::size_t size, unsigned seed);
std::int64_t ModificationTime(const std::string& path);

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  RunResult Cli(const std::vector<std::string>& args, const std::string& input = "",
                const std::function<void()>& beforeExec = {}) const {
    return cli_test::Run(dir_, args, input, beforeExec);
  }
  // Creates `vault` (a name in the folder) with `password` through the tool; returns the PUK.
  std::string CreateVault(const std::string& vault, const std::string& password);
  // Writes host file `name` with `data` into the folder.
  void MakeFile(const std::string& name, const Bytes& data) const { WriteBytes(Path(name), data); }

  std::string dir_;
};

}  // namespace cli_test
