// tarvoctl's frame trace as a user turns it on: the environment variable TARVO_TRACE (a file,
// or "-" for standard error) and the option --trace show every frame the simulator saw.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/simulator.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TarvoctlTrace, EnvironmentAndOptionShowEveryFrame) {
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  const std::string program = std::string(std::getenv("TARVO_BUILD_DIR")) + "/bin/tarvoctl";
  const std::string path =
      "-c 'sim : -ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000 : SOCOMM.DLL'";
  const std::string file = "/tmp/tarvoctl-trace-" + std::to_string(getpid());

  const std::string status = Shell("TARVO_TRACE=" + file + " " + program + " " + path + " status");
  EXPECT_NE(status.find("state:"), std::string::npos) << "the trace leaves standard output alone";
  const std::size_t frames = sim.FrameLog().size();
  const std::string fromEnv = ReadAll(file);
  std::remove(file.c_str());
  EXPECT_EQ(Count(fromEnv, " tx "), frames) << fromEnv;
  EXPECT_EQ(Count(fromEnv, " rx "), frames);
  EXPECT_EQ(Count(fromEnv, "-- link open\n"), 1u);
  EXPECT_EQ(Count(fromEnv, "-- link close\n"), 1u);
  EXPECT_NE(fromEnv.find("service 11 (get status)"), std::string::npos);

  // --trace - writes to standard error, in the same form.
  const std::string toStderr = Shell(program + " --trace - " + path + " status 2>&1 >/dev/null");
  EXPECT_EQ(Count(toStderr, " tx "), sim.FrameLog().size() - frames) << toStderr;
  EXPECT_NE(toStderr.find("service 11 (get status)"), std::string::npos);

  const std::string refused = Shell(program + " --trace /no/such/folder/trace " + path +
                                    " status >/dev/null 2>&1; echo $?");
  EXPECT_EQ(refused, "2\n");
}

}  // namespace
