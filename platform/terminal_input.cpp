// The terminal of a command-line program, over POSIX; see terminal_input.h.
#include "platform/terminal_input.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnSignal(int) { gInterrupted = 1; }

// Reads one line from `fd` byte by byte. EOF before any byte is kCancelled.
InputResult ReadLine(int fd, std::string& out) {
  out.clear();
  bool any = false;
  for (;;) {
    if (gInterrupted) return InputResult::kCancelled;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;  // the loop head looks at the flag
      return InputResult::kError;
    }
    if (n == 0) return any ? InputResult::kOk : InputResult::kCancelled;
    any = true;
    if (c == '\n') return InputResult::kOk;
    if (out.size() >= kMaxLineBytes) {
      Wipe(out);
      return InputResult::kTooLong;
    }
    out += c;
  }
}

// Writes all of `text` to `fd`; false when not all of it could be written.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The controlling terminal, opened with `flags`; -1 when there is none.
int OpenTerminal(int flags = O_RDWR) {
  int fd;
  do {
    fd = ::open("/dev/tty", flags | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read returns EINTR
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

InputResult ReadSecretFromTerminal(const std::string& prompt, std::string& out) {
  out.clear();
  const int fd = OpenTerminal();
  if (fd < 0) return InputResult::kNoTerminal;
  struct termios saved {};
  const bool isTty = tcgetattr(fd, &saved) == 0;
  if (isTty) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the newline the user types is still shown
    tcsetattr(fd, TCSANOW, &quiet);
  }
  WriteAll(fd, prompt);
  const InputResult result = ReadLine(fd, out);
  if (isTty) tcsetattr(fd, TCSANOW, &saved);
  if (result != InputResult::kOk) {
    WriteAll(fd, "\n");
    Wipe(out);
  }
  ::close(fd);
  return result;
}

InputResult AskYesNo(const std::string& question, bool& yes) {
  yes = false;
  const int fd = OpenTerminal();
  if (fd < 0) return InputResult::kNoTerminal;
  WriteAll(fd, question + " [y/N] ");
  std::string answer;
  const InputResult result = ReadLine(fd, answer);
  if (result != InputResult::kOk) WriteAll(fd, "\n");
  ::close(fd);
  if (result == InputResult::kOk) yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
  return result;
}

InputResult ReadLineFromStdin(std::string& out) {
  const InputResult result = ReadLine(STDIN_FILENO, out);
  // A line written on a system that ends lines with CR LF: the CR is not part of the secret, or
  // the same password typed at a terminal would never match it. Only one goes.
  if (result == InputResult::kOk && !out.empty() && out.back() == '\r') {
    out.back() = 0;
    out.pop_back();
  }
  return result;
}

bool WriteToTerminalOrStderr(const std::string& text) {
  const int fd = OpenTerminal(O_WRONLY);
  if (fd >= 0) {
    const bool ok = WriteAll(fd, text);
    ::close(fd);
    if (ok) return true;
  }
  std::fflush(stderr);
  return WriteAll(STDERR_FILENO, text);
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

void Wipe(std::string& secret) {
  // volatile stores so the compiler keeps them although the text is not read again.
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace platform
