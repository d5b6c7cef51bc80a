#pragma once

// The simulator program tarvo-sim on a free port of 127.0.0.1 with a scenario; ended (by its
// PID) when the object goes.

#include <string>
#include <vector>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"

namespace tarvo_test {

// tarvo-sim with `scenario` (none when empty); the port from its ready line.
struct SimProgram {
  Child child;
  std::string port;
  bool Start(const std::string& scenario) {
    std::vector<std::string> args = {"--port", "0"};
    if (!scenario.empty()) args.insert(args.end(), {"--scenario", scenario});
    if (!child.Start(BuiltProgram("tarvo-sim"), args)) return false;
    const std::string line = child.ReadLine(std::chrono::seconds(30));
    const auto colon = line.rfind(':');
    if (line.rfind("tarvo-sim: listening on", 0) != 0 || colon == std::string::npos) return false;
    port = line.substr(colon + 1);
    return true;
  }
  // The link parameters and driver of a communication path to the simulator.
  std::string Link() const { return "-ip 127.0.0.1 -p " + port + " -TO2000 : SOCOMM.DLL"; }
  // A whole communication path to the simulator named `name`.
  std::string Path(const std::string& name) const { return name + " : " + Link(); }
};

}  // namespace tarvo_test
