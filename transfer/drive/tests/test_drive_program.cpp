// The program transfer without a display: the drive actions against the tarvo-sim program
// with a drive (a child process, its port read from its ready line, ended by its PID).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "transfer/ui/tests/temp_folder.h"
#include "zeldra/updown/tests/updown_fixture.h"

using transfer::testing::TempFolder;

namespace {

std::string Bin(const char* name) {
  const char* build = std::getenv("TARVO_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/bin/" + name;
}

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

RunResult Transfer(const TempFolder& dir, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir.File("out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, dir.File("err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string program = Bin("transfer");
  args.insert(args.begin(), {program, "-nogui", "-root=" + dir.Path()});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = {"HOME=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.Path(),
                                       "PATH=/usr/bin:/bin", "LANG=C"};
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  RunResult r;
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = dir.Read("out.txt");
  r.err = dir.Read("err.txt");
  return r;
}

// tarvo-sim with a drive, as a child process.
class SimProcess {
 public:
  explicit SimProcess(const std::string& scenario) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    std::string program = Bin("tarvo-sim");
    std::vector<std::string> args = {program, "--port", "0", "--scenario", scenario};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    FILE* in = fdopen(pipeFd[0], "r");
    char line[256];
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
      const std::string l(line);
      const auto at = l.find("listening on 127.0.0.1:");
      if (at != std::string::npos) {
        port_ = std::atoi(l.c_str() + at + 23);
        break;
      }
    }
    out_ = in;
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* out_ = nullptr;
};

}  // namespace

TEST(DriveProgram, ActionsWithoutAConnection) {
  TempFolder dir;
  EXPECT_EQ(Transfer(dir, {"-tpx=" + dir.File("a.tpx"), "-tpd=" + dir.File("a.tpd")}).exitCode, 0);
  const RunResult r = Transfer(dir, {"-tpddownload=1"});
  EXPECT_EQ(r.exitCode, 1) << "no TPD file, no connection: nothing was downloaded";
}

TEST(DriveProgram, DownloadAgainstTheSimulator) {
  TempFolder dir;
  updown_test::TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(updown_test::Def{.key = 1000});
  tpx.Write(dir.File("drive.tpx"));
  dir.Write("in.tpd", updown_test::Tpd(3, 12, "3.08", {"1000;-1;9;X;1000"}));
  dir.Write("scenario.json",
            "{\"devices\": [{\"type\": \"drive\", \"tpx\": \"" + dir.File("drive.tpx") + "\"}]}");
  SimProcess sim(dir.File("scenario.json"));
  ASSERT_GT(sim.Port(), 0);
  const std::string paths = "[Comm-Pathes]\r\nsim : -ip 127.0.0.1 -p " +
                            std::to_string(sim.Port()) + " -TO2000 : SOCOMM.DLL\r\n";
  dir.Write("TarvoTransfer.ini", "[General]\r\nShowTPDContentBeforeDownload=0\r\n" + paths);
  const std::vector<std::string> args = {"-connect=0", "-tpx=" + dir.File("drive.tpx"),
                                         "-tpd=" + dir.File("in.tpd"), "-tpddownload=1"};
  RunResult r = Transfer(dir, args);
  if (r.err.find("built without the connection") != std::string::npos) {
    GTEST_SKIP() << "this build has no connection part";
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Parameter Download ok."), std::string::npos) << r.err;
  // The content window is a question: without ShowTPDContentBeforeDownload=0 it is cancelled.
  dir.Write("TarvoTransfer.ini", "[General]\r\n" + paths);
  r = Transfer(dir, args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
}
