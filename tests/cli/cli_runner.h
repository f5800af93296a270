// Runs the built tessarel-cli as a user would: with arguments and standard input through pipes
// (no controlling terminal), or interactively on a pseudo-terminal.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli_test {

// Path of the program under test.
std::string CliPath();

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// Runs the program in `dir` in a new session without a terminal, feeding `input` to its
// standard input and collecting its standard output and error. `beforeExec`, when given, runs in
// the child just before the program starts: to close or redirect a standard descriptor, or set a
// limit, as a launcher might.
RunResult Run(const std::string& dir, const std::vector<std::string>& args,
              const std::string& input = "", const std::function<void()>& beforeExec = {});

// As Run, but the tool's command runs in a child of this process (forked, not started anew), after
// `prepare`: so that a test can install the store's fault hook for it.
RunResult RunInProcess(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& input, const std::function<void()>& prepare);

// The program on a pseudo-terminal that is its controlling terminal and its standard input,
// output and error.
class TerminalSession {
 public:
  TerminalSession(const std::string& dir, const std::vector<std::string>& args);
  // As above, but the command runs in a child of this process after `prepare` (as RunInProcess
  // runs it): so that a test can make a sealed vault's password function cheap for it.
  TerminalSession(const std::string& dir, const std::vector<std::string>& args,
                  const std::function<void()>& prepare);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Waits until the output since the last Expect contains `text`; false after a timeout or
  // when the program ended without writing it.
  bool Expect(const std::string& text, int timeoutMs = 20000);
  // Types a line (the text and Enter).
  void Type(const std::string& line);
  // Sends the end-of-file character (Ctrl-D) at the start of a line.
  void SendEof() { SendKey('\x04'); }
  // Sends one control key as typed, e.g. Ctrl-C ('\x03'), which the terminal turns into SIGINT.
  void SendKey(char key);
  // Sends `signal` to the program, as another program would (kill).
  void Signal(int signal);
  // Waits for the program to end and returns its exit status.
  int Wait(int timeoutMs = 30000);
  // Everything the program wrote to the terminal.
  const std::string& Transcript() const { return transcript_; }

 private:
  bool Pump(int timeoutMs);

  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  std::string transcript_;
  std::size_t expectFrom_ = 0;
};

}  // namespace cli_test
