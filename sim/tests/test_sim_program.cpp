// The tarvo-sim program as other tests and the demo start it: ready line, a client, signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <tarvo_version.h>

#include "sim/tests/frame_client.h"

using namespace simtest;

namespace {

std::string Program() {
  const char* b = std::getenv("TARVO_BUILD_DIR");
  return std::string(b ? b : ".") + "/bin/tarvo-sim";
}

// Runs the program with `args`, stdout on a pipe; returns the pid and the read end.
pid_t Spawn(const std::vector<std::string>& args, int& out_fd, bool quiet_stderr = true) {
  int p[2];
  if (::pipe(p) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(p[1], 1);
    if (quiet_stderr) {
      FILE* null = std::fopen("/dev/null", "w");
      if (null) ::dup2(fileno(null), 2);
    }
    ::close(p[0]);
    ::close(p[1]);
    std::vector<char*> argv;
    const std::string prog = Program();
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(prog.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(p[1]);
  out_fd = p[0];
  return pid;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  pollfd pf{fd, POLLIN, 0};
  while (::poll(&pf, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int WaitExit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -2;
}

// Ends the child by its PID if a test leaves early.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(SimProgram, ServesAndStopsOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    int out = -1;
    const pid_t pid =
        Spawn({"--port", "0", "--scenario",
               std::string(std::getenv("TARVO_SOURCE_DIR")) + "/sim/scenarios/plc-stop.json"},
              out);
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    const std::string line = ReadLine(out);
    const std::string prefix = "tarvo-sim: listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    FrameClient c;
    ASSERT_TRUE(c.Connect(static_cast<uint16_t>(port)));
    ASSERT_TRUE(c.Call(13));
    const auto k = c.Call(10);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->data.at(0), 4) << "the scenario's state";
    c.Close();
    ::kill(pid, sig);
    EXPECT_EQ(WaitExit(pid), 0);
    guard.pid = -1;
    ::close(out);
  }
}

TEST(SimProgram, ASilentClientIsDroppedAfterTheIdleTimeOut) {
  int out = -1;
  const pid_t pid = Spawn({"--port", "0", "--idle-timeout", "1"}, out);
  ASSERT_GT(pid, 0);
  ChildGuard guard{pid};
  const std::string line = ReadLine(out);
  const std::string prefix = "tarvo-sim: listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
  FrameClient silent;
  ASSERT_TRUE(silent.Connect(port));
  ASSERT_TRUE(silent.SendRaw({0xCC, 0x01, 0x00}));
  EXPECT_TRUE(silent.PeerClosed(std::chrono::milliseconds(3000)));
  FrameClient next;
  ASSERT_TRUE(next.Connect(port));
  EXPECT_TRUE(next.Call(10)) << "served once the silent client is gone";
  next.Close();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  guard.pid = -1;
  ::close(out);
}

TEST(SimProgram, HelpVersionAndBadArguments) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;
  } cases[] = {
      {{"--help"}, 0, "Usage: tarvo-sim [OPTIONS]"},
      {{"--version"}, 0, std::string("tarvo-sim ") + TARVO_VERSION},
      {{"--port", "70000"}, 2, ""},
      {{"--port"}, 2, ""},
      {{"--segment-size", "4"}, 2, ""},
      {{"--idle-timeout", "soon"}, 2, ""},
      {{"--idle-timeout", "-1"}, 2, ""},
      {{"--frobnicate"}, 2, ""},
      {{"--scenario", "/nonexistent.json"}, 1, ""},
      {{"--port", "0", "--bind", "not-an-address"}, 1, ""},
  };
  for (const auto& c : cases) {
    int out = -1;
    const pid_t pid = Spawn(c.args, out);
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    const std::string line = ReadLine(out);
    EXPECT_EQ(WaitExit(pid), c.exit_code) << c.args[0];
    EXPECT_EQ(line, c.first_line) << c.args[0];
    ::close(out);
  }
}

TEST(SimProgram, PtyPrintsTheSlavePath) {
  int out = -1;
  const pid_t pid = Spawn({"--pty"}, out);
  ASSERT_GT(pid, 0);
  ChildGuard guard{pid};
  const std::string line = ReadLine(out);
  const std::string prefix = "tarvo-sim: listening on /dev/pts/";
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  ::close(out);
}

}  // namespace
