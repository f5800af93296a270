// The installed message-box and help functions, with standard error as the fallback.
#include "support/ui_hooks.h"

#include <cstdio>

#include "support/state.h"

namespace {
// The hooks are function-local statics, so they exist on first use whatever order statics are
// initialised in.
MessageBoxHook& MessageHook() {
  static MessageBoxHook hook;
  return hook;
}
HelpHook& HelpFunction() {
  static HelpHook hook;
  return hook;
}
}  // namespace

namespace support_state {
void ResetHooks() {
  MessageHook() = nullptr;
  HelpFunction() = nullptr;
}
}  // namespace support_state

void SetMessageBoxHook(MessageBoxHook hook) { MessageHook() = std::move(hook); }
void SetHelpHook(HelpHook hook) { HelpFunction() = std::move(hook); }

int ShowSupportMessage(const std::string& text, const std::string& caption, unsigned style) {
  // Whatever the hook returns is passed on unchanged.
  if (MessageHook()) return MessageHook()(text, caption, style);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  // 1 is the OK button, so callers act as though OK was pressed.
  return 1;
}

int ShowSupportHelp(void* owner, const std::string& file, HelpCommand command, long topic) {
  if (HelpFunction()) return HelpFunction()(owner, file, command, topic);
  // Only Context shows a topic number; every other command is reported as contents.
  if (command == HelpCommand::Context) {
    std::fprintf(stderr, "Help: %s, topic %ld\n", file.c_str(), topic);
  } else {
    std::fprintf(stderr, "Help: %s, contents\n", file.c_str());
  }
  // 0 is the failure result, because the header counts only non-zero as success.
  return 0;
}
