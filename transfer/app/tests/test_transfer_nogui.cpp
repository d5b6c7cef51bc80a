// The program itself without a display: the "nogui" run, the refusal to start windowed
// without a display, and the options that end at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "transfer/ui/tests/temp_folder.h"

using transfer::testing::TempFolder;

namespace {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Program() {
  const char* build = std::getenv("TARVO_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/bin/transfer";
}

// Runs the program with `args` in an environment without any display; HOME and the
// configuration folder point into `dir`.
RunResult RunProgram(const TempFolder& dir, const std::vector<std::string>& args) {
  const std::string outFile = dir.File("stdout.txt");
  const std::string errFile = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  const std::string program = Program();
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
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
  r.out = dir.Read("stdout.txt");
  r.err = dir.Read("stderr.txt");
  return r;
}

}  // namespace

TEST(NoGui, LoadsTheSettingsPrintsTheLogAndWritesBothFiles) {
  TempFolder dir;
  const RunResult r = RunProgram(dir, {"-nogui", "/root=" + dir.Path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\nROOT=" + dir.Path() + "\nINI=" + dir.File("TarvoTransfer.ini") +
                       "\nSET=" + dir.File("TarvoTransfer.set") + "\nINI-File not found." +
                       "\nSET-File not found.\n============="),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "terminal line ends";
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_NE(dir.Read("TarvoTransfer.ini").find("[General]\r\nCaption=Tarvo Transfer\r\n"),
            std::string::npos);
  EXPECT_NE(
      dir.Read("TarvoTransfer.set")
          .find("[Comm-Pathes]\r\ndevice_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL\r\n"),
      std::string::npos)
      << "the samples reach the user file at exit";
}

TEST(NoGui, ConnectMessageGoesToStandardError) {
  TempFolder dir;
  RunResult r = RunProgram(dir, {"/NOGUI", "-root=" + dir.Path(), "-connect=7"});
  EXPECT_EQ(r.exitCode, 1) << "a connection that cannot be made fails the run";
  EXPECT_NE(r.err.find("AutoStart=7\nnot found / exceeds list."), std::string::npos) << r.err;
  r = RunProgram(dir, {"-nogui", "-root=" + dir.Path(), "-connect=1"});
  EXPECT_NE(r.err.find("AutoStart=1\ndevice_2 (Tarvo-PLC) : -ip 192.168.1.1 -TO2000 : SOCOMM.DLL"),
            std::string::npos)
      << r.err;
}

TEST(NoGui, WithoutADisplayTheWindowedStartFails) {
  TempFolder dir;
  const RunResult r = RunProgram(dir, {"-root=" + dir.Path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no display available"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("TarvoTransfer.ini")) << "nothing loaded or written";
}

TEST(NoGui, OptionsThatEndAtOnce) {
  TempFolder dir;
  RunResult r = RunProgram(dir, {"/Register", "-root=" + dir.Path()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.empty() && r.err.empty());
  EXPECT_FALSE(dir.Exists("TarvoTransfer.ini"));
  r = RunProgram(dir, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("transfer ", 0), 0u) << r.out;
  r = RunProgram(dir, {"--help"});
  EXPECT_NE(r.out.find("-nogui"), std::string::npos);
}
