// ScriptedUi: scripted answers and the transcript of what was shown.
#include "tests/app/scripted_ui.h"

namespace {

const char* ButtonsName(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok: return "OK";
    case MsgButtons::OkCancel: return "OK,Cancel";
    case MsgButtons::YesNo: return "Yes,No";
    case MsgButtons::YesNoCancel: return "Yes,No,Cancel";
    case MsgButtons::YesNoDefaultNo: return "Yes,No(default)";
  }
  return "?";
}

const char* IconName(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::None: return "no icon";
    case MsgIcon::Warning: return "warning";
    case MsgIcon::Error: return "error";
    case MsgIcon::Question: return "question";
    case MsgIcon::Information: return "information";
  }
  return "?";
}

}  // namespace

std::string Box(const std::string& text, const std::string& caption, MsgButtons buttons,
                MsgIcon icon) {
  return "box [" + caption + "] \"" + text + "\" " + ButtonsName(buttons) + " " + IconName(icon);
}

std::string SaveDialog() {
  return "save dialog ext=vlt filter=Veltrim vault(*.vlt)|*.vlt|All files|*.*|| name= "
         "overwrite-prompt";
}
std::string PwdDlg(const std::string& startsWith) { return "CPwdDlg [" + startsWith + "]"; }
std::string FirstPwdDlg(const std::string& password, const std::string& confirm) {
  return "CFirstPwdDlg [" + password + "|" + confirm + "]";
}
std::string PukDlg(const std::string& startsWith) { return "CPUKDlg [" + startsWith + "]"; }

ScriptedUi& ScriptedUi::Press(MsgResult result) {
  answers_.push_back({Kind::Message, result, {}, {}});
  return *this;
}
ScriptedUi& ScriptedUi::Choose(const std::string& path) {
  answers_.push_back({Kind::File, MsgResult::Ok, path, {}});
  return *this;
}
ScriptedUi& ScriptedUi::Enter(const std::string& text) {
  answers_.push_back({Kind::Text, MsgResult::Ok, text, {}});
  return *this;
}
ScriptedUi& ScriptedUi::Enter(const std::string& password, const std::string& confirm) {
  answers_.push_back({Kind::TwoTexts, MsgResult::Ok, password, confirm});
  return *this;
}
ScriptedUi& ScriptedUi::Cancel() {
  answers_.push_back({Kind::Cancel, MsgResult::Cancel, {}, {}});
  return *this;
}

ScriptedUi::Answer ScriptedUi::Next(Kind kind) {
  if (answers_.empty()) {
    ADD_FAILURE() << "no answer left for: " << (seen.empty() ? "" : seen.back());
    return {Kind::Cancel, MsgResult::Cancel, {}, {}};
  }
  Answer answer = answers_.front();
  answers_.pop_front();
  if (answer.kind != kind && answer.kind != Kind::Cancel) {
    ADD_FAILURE() << "the script's next answer does not fit: " << seen.back();
    return {Kind::Cancel, MsgResult::Cancel, {}, {}};
  }
  return answer;
}

MsgResult ScriptedUi::ShowMessage(const std::string& text, const std::string& caption,
                                  MsgButtons buttons, MsgIcon icon) {
  seen.push_back(Box(text, caption, buttons, icon));
  lastText = text;
  return Next(Kind::Message).result;
}

bool ScriptedUi::ChooseFile(const FileDialogRequest& request, std::string& path) {
  seen.push_back(std::string(request.save ? "save" : "open") + " dialog ext=" +
                 request.defaultExtension + " filter=" + request.filter +
                 " name=" + request.initialName + (request.overwritePrompt ? " overwrite-prompt" : "") +
                 (request.mustExist ? " must-exist" : ""));
  const Answer answer = Next(Kind::File);
  if (answer.kind == Kind::Cancel) return false;
  path = answer.first;
  return true;
}

bool ScriptedUi::AskPassword(std::string& passwordText) {
  seen.push_back(PwdDlg(passwordText));
  if (whilePasswordDialog) whilePasswordDialog();
  const Answer answer = Next(Kind::Text);
  if (answer.kind == Kind::Cancel) return false;
  passwordText = answer.first;
  return true;
}

bool ScriptedUi::AskNewPassword(std::string& passwordText, std::string& confirmText) {
  seen.push_back(FirstPwdDlg(passwordText, confirmText));
  const Answer answer = Next(Kind::TwoTexts);
  if (answer.kind == Kind::Cancel) return false;
  passwordText = answer.first;
  confirmText = answer.second;
  return true;
}

bool ScriptedUi::AskPuk(std::string& pukText) {
  seen.push_back(PukDlg(pukText));
  const Answer answer = Next(Kind::Text);
  if (answer.kind == Kind::Cancel) return false;
  pukText = answer.first;
  return true;
}
