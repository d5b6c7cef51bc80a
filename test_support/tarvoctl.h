#pragma once

// Running tarvoctl of the build tree as a user runs it, and the communication path to a
// simulator on a port of 127.0.0.1.

#include <string>
#include <vector>

#include "test_support/subprocess.h"

namespace tarvo_test {

// What a run of tarvoctl left: its exit status, what it printed (standard error in `out` too
// when the run joined the streams) and how long it took.
struct CmdRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// tarvoctl with `args`; `options.stderrToStdout` joins standard error into `out`, in order.
CmdRun RunTarvoctl(const std::vector<std::string>& args, const RunOptions& options = {});
// The same with both streams in `out`.
CmdRun RunTarvoctlJoined(const std::vector<std::string>& args);

// The communication path "name : -ip 127.0.0.1 -p PORT -TO2000 : SOCOMM.DLL".
std::string SimPath(int port, const std::string& name = "sim");

}  // namespace tarvo_test
