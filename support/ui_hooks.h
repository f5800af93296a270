// The two ways the support library reaches the user: a message box and a help window. The
// windowed programs install functions that show the real thing; with none installed, the text
// goes to standard error.
#pragma once

#include <functional>
#include <string>

// Message-box style flags, with the values of the Windows flags they stand for.
enum : unsigned {
  kMbOk = 0x0,
  kMbIconHand = 0x10,
  kMbSystemModal = 0x1000,
  kMbTaskModal = 0x2000,
  kMbSetForeground = 0x10000,
};

// Shows `text` under `caption` with `style` (no owner window) and returns the button chosen.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption,
                                         unsigned style)>;

// What a help window is asked to show.
enum class HelpCommand {
  Contents,  // the book's contents
  Context,   // the section mapped to a topic number
};

// Opens the help book `file` (a full path) for `owner` (the program's window) at `command`;
// `topic` is the topic number for Context. Returns non-zero on success.
using HelpHook =
    std::function<int(void* owner, const std::string& file, HelpCommand command, long topic)>;

// Installs (or, with an empty function, removes) the program's hooks.
void SetMessageBoxHook(MessageBoxHook hook);
void SetHelpHook(HelpHook hook);

// Shows a message through the hook, or writes "<caption>: <text>" and a line end to standard
// error and returns 1 (OK).
int ShowSupportMessage(const std::string& text, const std::string& caption, unsigned style);

// Opens help through the hook, or writes what would open to standard error and returns 0.
int ShowSupportHelp(void* owner, const std::string& file, HelpCommand command, long topic);
