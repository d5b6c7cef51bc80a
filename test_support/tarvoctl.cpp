#include "test_support/tarvoctl.h"

#include <chrono>

#include "test_support/temp_folder.h"

namespace tarvo_test {

CmdRun RunTarvoctl(const std::vector<std::string>& args, const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = RunProgram(BuiltProgram("tarvoctl"), args, options);
  CmdRun r;
  r.exitCode = run.exitCode;
  r.out = run.out;
  r.err = run.err;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

CmdRun RunTarvoctlJoined(const std::vector<std::string>& args) {
  RunOptions options;
  options.stderrToStdout = true;
  return RunTarvoctl(args, options);
}

std::string SimPath(int port, const std::string& name) {
  return name + " : -ip 127.0.0.1 -p " + std::to_string(port) + " -TO2000 : SOCOMM.DLL";
}

}  // namespace tarvo_test
