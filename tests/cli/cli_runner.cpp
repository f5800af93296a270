// Spawning tessarel-cli for the tests: pipes for scripted runs (the program, or its command in a
// forked child of the test), a pseudo-terminal for typing.
#include "cli_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_status.h"

namespace cli_test {
namespace {

int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

std::vector<char*> Argv(const std::vector<std::string>& args, std::string& program) {
  program = CliPath();
  std::vector<char*> argv{program.data()};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

[[noreturn]] void ExecInChild(const std::string& dir, std::vector<char*>& argv) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

std::string CliPath() {
  if (const char* env = std::getenv("TESSAREL_CLI")) return env;
  return TESSAREL_CLI_PATH;
}

namespace {

// Runs `child` in a child process in a new session without a terminal, feeding `input` to its
// standard input and collecting its standard output and error; `child` never returns.
RunResult RunChild(const std::string& input, const std::function<void()>& child) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  // What this process has buffered would be written twice, once by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The pipes' own ends close at exec; a child that runs the command in this process closes
    // them here, or its standard input would never end (it holds the writing end itself).
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd > 2) close(fd);
    }
    child();
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    const int n = poll(fds, inFd >= 0 ? 3 : 2, 60000);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    char buf[65536];
    for (int k = 0; k < 2; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        (k == 0 ? result.out : result.err).append(buf, static_cast<size_t>(got));
      } else {
        (k == 0 ? outOpen : errOpen) = false;
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(inFd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put <= 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = DecodeStatus(raw);
  return result;
}

}  // namespace

RunResult Run(const std::string& dir, const std::vector<std::string>& args,
              const std::string& input, const std::function<void()>& beforeExec) {
  std::string program;
  std::vector<char*> argv = Argv(args, program);
  return RunChild(input, [&] {
    if (beforeExec) beforeExec();
    ExecInChild(dir, argv);
  });
}

namespace {

// The tool's command in this (child) process, in `dir`, after `prepare`; never returns.
[[noreturn]] void RunCommandHere(const std::string& dir, const std::vector<std::string>& args,
                                 const std::function<void()>& prepare) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (prepare) prepare();
  cli::Arguments parsed;
  std::string error;
  if (!cli::ParseArguments(args, parsed, error)) _exit(cli::kExitUsage);
  const int status = cli::RunCommand(parsed);
  std::fflush(stdout);
  _exit(status);
}

}  // namespace

RunResult RunInProcess(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& input, const std::function<void()>& prepare) {
  return RunChild(input, [&] { RunCommandHere(dir, args, prepare); });
}

TerminalSession::TerminalSession(const std::string& dir, const std::vector<std::string>& args)
    : TerminalSession(dir, args, {}) {}

TerminalSession::TerminalSession(const std::string& dir, const std::vector<std::string>& args,
                                 const std::function<void()>& prepare) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("pseudo-terminal");
  }
  const std::string slaveName = ptsname(master_);
  std::string program;
  std::vector<char*> argv = Argv(args, program);
  // What this process has buffered would be written twice, once by a child that runs the command.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    if (slave < 0) _exit(125);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (prepare) RunCommandHere(dir, args, prepare);
    ExecInChild(dir, argv);
  }
}

TerminalSession::~TerminalSession() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    int raw;
    waitpid(pid_, &raw, 0);
  }
  if (master_ >= 0) close(master_);
}

bool TerminalSession::Pump(int timeoutMs) {
  pollfd fd{master_, POLLIN, 0};
  const int n = poll(&fd, 1, timeoutMs);
  if (n <= 0) return false;
  char buf[4096];
  const ssize_t got = read(master_, buf, sizeof buf);
  if (got <= 0) return false;  // EIO once the program closed the terminal
  transcript_.append(buf, static_cast<size_t>(got));
  return true;
}

bool TerminalSession::Expect(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t at = transcript_.find(text, expectFrom_);
    if (at != std::string::npos) {
      expectFrom_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return false;
  }
}

void TerminalSession::Type(const std::string& line) {
  const std::string data = line + "\n";
  if (write(master_, data.data(), data.size()) < 0) throw std::runtime_error("write");
}

void TerminalSession::Signal(int signal) {
  if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

void TerminalSession::SendKey(char key) {
  if (write(master_, &key, 1) < 0) throw std::runtime_error("write");
}

int TerminalSession::Wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      while (Pump(50)) {
      }
      status_ = DecodeStatus(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    Pump(50);
  }
}

}  // namespace cli_test
