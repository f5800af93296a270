// A UserInterface that answers from a script and records what the user would have seen, one
// line per message box or dialog, so tests compare the whole exchange in order.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "access/user_interface.h"

// A message box shown, for tests that look at its parts one by one.
struct Shown {
  std::string text;
  std::string caption;
  MsgButtons buttons;
  MsgIcon icon;
};

// Transcript lines.
std::string Box(const std::string& text, const std::string& caption, MsgButtons buttons,
                MsgIcon icon);
std::string SaveDialog();  // the vault save dialog: "vlt", the vault filter, overwrite prompt
std::string PwdDlg(const std::string& startsWith);
std::string FirstPwdDlg(const std::string& password, const std::string& confirm);
std::string PukDlg(const std::string& startsWith);

class ScriptedUi : public UserInterface {
 public:
  // Answers, used in order by the next message box or dialog.
  ScriptedUi& Press(MsgResult result);
  ScriptedUi& Choose(const std::string& path);  // OK in a file dialog
  ScriptedUi& Enter(const std::string& text);    // OK in CPwdDlg or CPUKDlg
  ScriptedUi& Enter(const std::string& password, const std::string& confirm);  // CFirstPwdDlg
  ScriptedUi& Cancel();                          // Cancel in the next dialog

  MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                        MsgIcon icon) override;
  bool ChooseFile(const FileDialogRequest& request, std::string& path) override;
  bool AskPassword(std::string& passwordText) override;
  bool AskNewPassword(std::string& passwordText, std::string& confirmText) override;
  bool AskPuk(std::string& pukText) override;

  // Counts the vault calls the flows hand over as long work, and runs them at once.
  void RunBusy(const std::function<void()>& work) override {
    ++busyRuns;
    work();
  }
  int busyRuns = 0;

  // Runs while the password dialog is up (as if the user did something meanwhile).
  std::function<void()> whilePasswordDialog;

  std::vector<std::string> seen;
  // The text of the last message box shown.
  std::string lastText;
  bool AllAnswersUsed() const { return answers_.empty(); }

 private:
  enum class Kind { Message, File, Text, TwoTexts, Cancel };
  struct Answer {
    Kind kind;
    MsgResult result = MsgResult::Cancel;
    std::string first, second;
  };
  // The next answer if it is of `kind` (or a Cancel); else a failure and a Cancel.
  Answer Next(Kind kind);

  std::deque<Answer> answers_;
};
