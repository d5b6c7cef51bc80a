/*
 * Runs other programs for tests, either to the end with all output collected, or as a Child that
 * the test talks to while it runs. Both ways build the arguments and the environment with the same
 * helpers. RunProgram feeds input and collects output until the streams end, then waits for the
 * exit under the same deadline. A Child holds a process id and one descriptor; its read functions
 * share buffered_, where ReadLine leaves what follows a line. Closed descriptors and finished
 * processes are set to -1, so cleanup can run more than once.
 */
#include "test_support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace tarvo_test {

namespace {

using Clock = std::chrono::steady_clock;

// The environment block for the child.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  // A full environment replaces everything, and extraEnv is then not looked at.
  if (options.env) return *options.env;
  std::map<std::string, std::string> byName;
  std::vector<std::string> order;
  auto put = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    // The first appearance of a name fixes its place, the last one its value. With PATH=/a
    // inherited and PATH=/b in extraEnv, the child gets a single PATH=/b.
    if (byName.find(name) == byName.end()) order.push_back(name);
    byName[name] = entry;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) put(*e);
  for (const std::string& entry : options.extraEnv) put(entry);
  std::vector<std::string> out;
  for (const std::string& name : order) out.push_back(byName[name]);
  return out;
}

// The pointers lead into the strings of `store`, which must stay alive and unchanged until the
// exec call has used them. The null at the end is what exec needs to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& store) {
  std::vector<char*> out;
  for (std::string& s : store) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns with the given standard streams (-1 = /dev/null); the pid or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const RunOptions& options, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {in, out, err};
  // The pipes are close-on-exec, so the child keeps just the copies made here as 0, 1 and 2.
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                       target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!options.workingFolder.empty()) {
    // The folder changes before the program is started, so a relative program path counts from the
    // working folder.
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  }
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore = ChildEnvironment(options);
  std::vector<char*> argv = Pointers(argStore);
  std::vector<char*> envp = Pointers(envStore);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The -1 makes a second close harmless and lets poll skip the entry.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for `pid` until `deadline`; kills it then. Fills the exit fields of `r`.
void Reap(pid_t pid, Clock::time_point deadline, RunResult& r) {
  int status = 0;
  for (;;) {
    // waitpid has no time limit, so the state is polled every 2 ms. It is asked before the clock,
    // so a child that has already ended is not reported as timed out, even when the deadline has
    // passed.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return;
    // SIGKILL cannot be caught, so the wait that follows it may block. The status is still read
    // below, so a timed-out child normally has `signal` set as well.
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.timedOut = true;
      break;
    }
    ::usleep(2000);
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  RunResult r;
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    for (int* p : {inPipe, outPipe, errPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
    return r;
  }
  const pid_t pid = Spawn(program, args, options, inPipe[0], outPipe[1],
                          options.stderrToStdout ? outPipe[1] : errPipe[1]);
  // The child's ends must be closed here: while this process held a write end, reading would never
  // reach the end. With stderrToStdout nobody else holds the error pipe, so it ends at once.
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  const Clock::time_point deadline = Clock::now() + options.limit;
  if (pid < 0) {
    for (int* fd : {&inPipe[1], &outPipe[0], &errPipe[0]}) CloseFd(*fd);
    return r;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, a child that closes its input early makes write fail instead of ending
  // the test process. The signal stays ignored after the call.
  size_t written = 0;
  // Without input the child sees the end of its standard input straight away.
  if (options.input.empty()) CloseFd(inPipe[1]);
  while ((outPipe[0] >= 0 || errPipe[0] >= 0) && Clock::now() < deadline) {
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
    // The wait is cut to 50 ms so that the loop looks at the deadline even when nothing happens.
    // Closed pipes are -1 here, and poll leaves them out.
    if (::poll(fds, 3, 50) < 0 && errno != EINTR) break;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as an event too: reading goes on until the rest is fetched and read
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseFd(i == 0 ? outPipe[0] : errPipe[0]);
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n =
          ::write(inPipe[1], options.input.data() + written, options.input.size() - written);
      // A pipe may take a part of the text; the next round goes on from `written`.
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == options.input.size()) CloseFd(inPipe[1]);
    }
  }
  for (int* fd : {&inPipe[1], &outPipe[0], &errPipe[0]}) CloseFd(*fd);
  // The deadline is the one set after the start, so reading and waiting together share one limit.
  Reap(pid, deadline, r);
  return r;
}

// Splits at blanks, tabs and line ends, with single quotes to hold a word together. The line a 'b
// c' '' gives three words, the last one empty, because a quote alone starts a word. There is no
// escape character, and an open quote runs to the end of the line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

Child::~Child() {
  // Waiting after the kill keeps the child from staying behind as a zombie. The test for a
  // positive id matters, since kill with -1 would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(out_);
}

bool Child::Start(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& options, bool keepStderr) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  // Standard error goes to the pipe, to this process's own standard error, or to /dev/null.
  // Standard input is /dev/null in all three cases.
  const int err = options.stderrToStdout ? p[1] : keepStderr ? 2 : -1;
  pid_ = Spawn(program, args, options, -1, p[1], err);
  ::close(p[1]);
  out_ = p[0];
  return pid_ > 0;
}

bool Child::StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options) {
  // Everything that allocates is done before the fork: in the child of a threaded process another
  // thread's lock may be held for good, so only system calls follow there.
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore = ChildEnvironment(options);
  std::vector<char*> argv = Pointers(argStore);
  std::vector<char*> envp = Pointers(envStore);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return false;
  if (pid == 0) {
    // A failed folder change or exec cannot be returned from here, since the parent has already
    // gone on; it shows up as exit code 127 in Wait.
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) _exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  pid_ = pid;
  out_ = master;
  terminal_ = true;
  return true;
}

bool Child::Write(const std::string& text) {
  // Only a terminal works in both directions; after Start, out_ is the read end of a pipe.
  if (!terminal_ || out_ < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(out_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Gives what ReadLine left over without waiting, otherwise the result of one read. An empty result
// can mean a timeout, an interruption or the end.
std::string Child::ReadSome(std::chrono::milliseconds limit) {
  std::string out;
  out.swap(buffered_);
  if (!out.empty() || out_ < 0) return out;
  pollfd pf{out_, POLLIN, 0};
  if (::poll(&pf, 1, static_cast<int>(limit.count())) <= 0) return out;
  char buf[4096];
  const ssize_t n = ::read(out_, buf, sizeof buf);
  if (n > 0) {
    out.append(buf, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    CloseFd(out_);  // the end; on a terminal the read fails once the child is gone
  }
  return out;
}

// Returns the line without its '\n'; from "ab\ncd" it gives "ab" and keeps "cd". At the end or the
// time limit it hands out the unfinished rest, so an empty result may be an empty line or nothing
// at all.
std::string Child::ReadLine(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    const size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (out_ < 0 || left <= 0) break;
    pollfd pf{out_, POLLIN, 0};
    if (::poll(&pf, 1, static_cast<int>(left)) <= 0) break;
    char buf[512];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) break;
    buffered_.append(buf, static_cast<size_t>(n));
  }
  std::string rest;
  rest.swap(buffered_);
  return rest;
}

// One deadline covers all reads. When it passes, the text so far is returned and the descriptor
// stays open, so a later call can go on.
std::string Child::ReadToEnd(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::string out;
  out.swap(buffered_);
  while (out_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd pf{out_, POLLIN, 0};
    const int ready = ::poll(&pf, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseFd(out_);
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool Child::Signal(int sig) { return pid_ > 0 && ::kill(pid_, sig) == 0; }

// Returns -1 without a child, -2 when the limit passed and the child was killed, else the exit
// code. It reads no output, so a child that writes more than the pipe holds must be read first.
int Child::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  RunResult r;
  Reap(pid_, Clock::now() + limit, r);
  // The system may give the id to another process from now on, so Signal and the destructor must
  // not use it again. out_ stays open for output not yet read.
  pid_ = -1;
  if (r.timedOut) return -2;
  return r.exitCode;
}

}  // namespace tarvo_test
