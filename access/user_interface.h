// The narrow user interface through which the access flows talk to the user: message boxes, file
// dialogs and the password and PUK dialogs. The vault program draws them with wx, the
// command-line tool asks on a terminal or reads standard input, and tests answer them from a
// script, so every decision and text of the flows is testable without a display.
#pragma once

#include <functional>
#include <string>

// Buttons of a message box, in the order they appear; the first is the default, except in
// YesNoDefaultNo (a question whose Yes loses data: Enter answers No).
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };

// Whether the box asks Yes or No (else it only tells, with OK and perhaps Cancel).
constexpr bool AsksYesOrNo(MsgButtons buttons) {
  return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ||
         buttons == MsgButtons::YesNoDefaultNo;
}
enum class MsgIcon { None, Warning, Error, Question, Information };
// The button that ended a message box (Escape counts as Cancel where there is one).
enum class MsgResult { Ok, Cancel, Yes, No };

// A common file dialog. The filter is written the Windows way, "Name|pattern|Name|pattern||".
struct FileDialogRequest {
  bool save = false;             // a save dialog, else an open dialog
  std::string defaultExtension;  // without the dot, e.g. "vlt"
  std::string initialName;
  std::string filter;
  bool overwritePrompt = false;  // the dialog asks before an existing file is chosen
  bool mustExist = false;        // an open dialog that accepts existing files only
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // A modal message box without an owner window.
  virtual MsgResult ShowMessage(const std::string& text, const std::string& caption,
                                MsgButtons buttons, MsgIcon icon) = 0;

  // A modal file dialog. true and the chosen full path in `path` on OK; false on Cancel.
  virtual bool ChooseFile(const FileDialogRequest& request, std::string& path) = 0;

  // The password and PUK dialogs. Each showing starts with the texts passed in; true (OK) writes
  // the entries back, false (Cancel) leaves the texts as they were.
  virtual bool AskPassword(std::string& passwordText) = 0;                             // CPwdDlg
  virtual bool AskNewPassword(std::string& passwordText, std::string& confirmText) = 0;  // CFirstPwdDlg
  virtual bool AskPuk(std::string& pukText) = 0;                                       // CPUKDlg

  // Shows the message with a PUK code (OK, no icon). A terminal writes it to standard output,
  // where a script keeps it.
  virtual void ShowPukCode(const std::string& text) {
    ShowMessage(text, "Please write your PUK code.", MsgButtons::Ok, MsgIcon::None);
  }

  // Runs `work`, a vault call that can take a second or more (a password's key stretching in a
  // sealed vault), while the user waits. The vault program runs it off its event loop with a busy
  // cursor, its windows still drawn and taking no input meanwhile; here it runs at once. `work`
  // never touches the user interface.
  virtual void RunBusy(const std::function<void()>& work) { work(); }

  // Whether an entry that was wrong or broke a rule may be asked for again: a dialog or a
  // terminal can; one line of standard input cannot.
  enum class Entry { kPassword, kNewPassword, kPuk };
  virtual bool CanAskAgain(Entry) { return true; }
};
