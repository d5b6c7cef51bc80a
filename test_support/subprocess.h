#pragma once

// Running the suite's programs from tests: a whole run with its output captured, or a running
// child whose standard output is read line by line (the simulator's ready line) and that is
// ended by a signal. Every wait has a limit; a child still running at the limit is killed.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_test {

struct RunOptions {
  // The child's environment. Unset = the test's own environment; set = exactly these
  // "NAME=value" entries.
  std::optional<std::vector<std::string>> env;
  // Entries added to (or replacing in) the inherited environment when `env` is unset.
  std::vector<std::string> extraEnv;
  std::string input;            // written to the child's standard input, then closed
  std::string workingFolder;    // empty = the test's current folder
  bool stderrToStdout = false;  // both streams into `out`, in order
  std::chrono::milliseconds limit = std::chrono::seconds(60);
};

struct RunResult {
  int exitCode = -1;      // the exit status; -1 when the child did not exit normally
  int signal = 0;         // the signal that ended it, 0 when it exited
  bool timedOut = false;  // killed at the limit
  std::string out;
  std::string err;
};

// Runs `program` with `args` (argv[0] is `program`) and waits for its end.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// The words of a command line written as for a shell: split at blanks, and a part in single
// quotes kept whole (blanks and all, the quotes dropped). Nothing else is special.
std::vector<std::string> Words(const std::string& line);

// A child that keeps running while the test talks to it; killed when destroyed.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `program`; standard output on a pipe, standard error discarded unless
  // `keepStderr` (the test's own) or `options.stderrToStdout` (on the same pipe). False when
  // it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const RunOptions& options = {}, bool keepStderr = false);
  // Starts `program` on a new pseudo terminal (standard input, output and error): for a
  // program that behaves differently on a terminal. False when it cannot be started.
  bool StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& options = {});
  // Types `text` on the terminal of a child started with StartOnTerminal; false otherwise.
  bool Write(const std::string& text);
  // What arrives on standard output within `limit`, as it comes ("" when nothing came).
  std::string ReadSome(std::chrono::milliseconds limit);
  // Whether standard output has ended (the child ended or closed it).
  bool AtEnd() const { return out_ < 0; }
  // The next line of standard output without its '\n'; empty at the end or after `limit`.
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The rest of standard output up to its end (the child ended or closed it), or what came
  // within `limit`.
  std::string ReadToEnd(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Sends a signal; false when the child is gone.
  bool Signal(int sig);
  // Waits for the end: the exit status, -1 after a signal, -2 when killed at the limit.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(5));

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool terminal_ = false;
  std::string buffered_;
};

}  // namespace tarvo_test
