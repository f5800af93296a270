// Shared fixture of the vault access tests: a temporary working directory, scripted answers,
// recorded program ends, vaults made directly with the store, and the messages the user sees.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/vault_access.h"
#include "vault/vault.h"
#include "tests/app/scripted_ui.h"
#include "tests/store/flush_faults.h"

// The texts of the access messages, as the user sees them.
inline constexpr char kO1[] =
    "Sorry, but the vault is locked.\nUse 'Unlock' item in the Start menu to unlock it.";
inline constexpr char kO2[] = "Sorry, it's not a vault.";
inline constexpr char kO3[] = "Wrong password, please re-enter it.";
inline constexpr char kO4[] = "You have entered a wrong password 3 time.\nThe vault gets locked";
inline constexpr char kN1[] =
    "You are creating a new vault.\n Note: It is not required to save vaults before exit because "
    "they are actually saved at any time.";
inline constexpr char kN2[] =
    "You are creating a new vault. Please enter a name for the vault.\n Note: It is not required "
    "to save vaults before exit because they are actually saved at any time.";
inline constexpr char kN3Prefix[] =
    "The following is your PUK code. Please remember it. \nYou must use this code to unlock your "
    "vault when you forgot its password.\n Your PUK code is:";
inline constexpr char kP1[] = "The password you typed is not correct";
inline constexpr char kP2[] = "The password should be at least 4 character length";
inline constexpr char kU1[] = "This file is not correct vault. Sorry.";
inline constexpr char kU2[] =
    "The selected vault is not blocked.\nDo you really want to change its password?";
inline constexpr char kU3[] = "Sory, but your PUK code is wrong.";
inline constexpr char kU4[] =
    "Your PUK code has been accepted. \nPlease enter a new password. \nNote that if you press "
    "Cancel now, the vault will not be unlocked.";
inline constexpr char kCannotOpen[] =
    "Sorry, but the vault cannot be opend. \nProbably it does not exist or \nit is used by "
    "another program.";
inline constexpr char kCannotCreate[] =
    "Sorry, but the vault cannot be created. \nProbably the folder is not writable or \nthe "
    "file is used by another program.";
inline constexpr char kProduct[] = "OVT/Win32";

// Transcript lines of the messages that never change.
std::string O1();
std::string O2();
std::string O3();
std::string O4();
std::string N1();
std::string N2();
std::string N3(const std::string& puk);
std::string P1();
std::string P2();
std::string U1();
std::string U2();
std::string U3();
std::string U4();

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `name` inside the test's directory.
  std::string Path(const std::string& name) const;
  // Creates a vault at `name` under `password` holding one file "note.txt"; returns its path.
  std::string MakeVault(const std::string& name, const std::string& password);
  static std::vector<char> Bytes(const std::string& path);
  static void WriteBytes(const std::string& path, const std::vector<char>& bytes);
  // 0 not a vault, 1 a vault, 2 a blocked vault (-1: cannot be opened).
  static int Identify(const std::string& path);
  // Whether `password` opens the vault at `path` (and its file reads back intact).
  static bool Opens(const std::string& path, const std::string& password);

  VaultAccess Access();
  // Runs the open flow on `path` the way the document does; true when `vault` holds it open.
  bool OpenFlow(std::unique_ptr<vault::Vault>& vault, const std::string& path);
  // Whether the open `vault` holds a file `name`.
  static bool Holds(vault::Vault& vault, const std::string& name);

  ScriptedUi ui;
  std::vector<int> exits;
  bool vaultOpen = false;
  std::string dir;

 private:
  std::string oldCwd_;
};
