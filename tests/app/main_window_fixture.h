// MainWindowTest: the vault program's main window with its document and both panes, set up and
// taken down alike for the GUI tests of the panes (views, folders, long work).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "access/user_interface.h"
#include "tests/app/gui_test_env.h"
#include "tests/app/scripted_ui.h"
#include "vault/vault.h"

class CMainFrame;
class COvtVauldApp;
class COvtVauldDoc;
class COvtVauldView;
class wxDocManager;

// The program's message boxes, recorded and answered from a script; the save dialog and the
// new-password dialog answered as set, the other dialogs cancelled.
class ScriptedMessages : public UserInterface {
 public:
  std::vector<Shown> shown;
  // The answers to the next questions; none left: OK for a box with OK alone, else Cancel.
  std::deque<MsgResult> answers;
  std::function<void()> whileShown;  // runs while each message box is up
  std::string chosenFile;   // the save dialog's answer; empty: cancelled
  std::string newPassword;  // the new-password dialog's answer, both entries; empty: cancelled

  MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                        MsgIcon icon) override;
  bool ChooseFile(const FileDialogRequest& request, std::string& path) override;
  bool AskPassword(std::string&) override { return false; }
  bool AskNewPassword(std::string& password, std::string& confirm) override;
  bool AskPuk(std::string&) override { return false; }
};

class MainWindowTest : public ::testing::Test {
 protected:
  // For the fixture's SetUp: a temporary folder, which is the current directory and the home of
  // the settings while the test runs; the application object with `ui` (not owned; it outlives
  // the test) answering the program's dialogs; the main window of `size`, shown, with a new
  // document and its two panes. Sealed vaults stretch their keys as cheaply as the engine allows.
  // A failure here is fatal: the caller checks HasFatalFailure().
  void ShowMainWindow(UserInterface& ui, const wxSize& size);
  // A new vault of `format` under `password` at `name` in the test's folder (vaultPath_), open
  // in the document. The panes do not list it until the document is named or they are told.
  void OpenNewVault(vault::Format format, const std::string& name, const std::string& password);
  // Closes the document and the window and removes the test's folder.
  void TearDown() override;

  // Handles the pending events and the idle work, three times over.
  static void Idle();
  // Sends a command as the menus, the tool bar and the accelerators do; true when handled.
  bool Command(int id);
  COvtVauldView* View(int pane);
  // The texts of a column of a pane's rows, top to bottom.
  std::vector<wxString> Column(int pane, int column);
  // Writes a host file of `bytes` at `relative` in the test's folder, its folders made; its path.
  std::string HostFile(const std::string& relative, const std::string& bytes);

  std::string dir_;
  std::string vaultPath_;
  COvtVauldApp* app_ = nullptr;
  wxDocManager* manager_ = nullptr;
  CMainFrame* frame_ = nullptr;
  COvtVauldDoc* doc_ = nullptr;
};
