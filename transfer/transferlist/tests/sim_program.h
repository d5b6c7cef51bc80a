#pragma once

// The simulator program on a free port of 127.0.0.1 for the list tests; ended (by its PID)
// when the object goes.

#include <string>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"

namespace transfer::testing {

// tarvo-sim with `scenario`; the port from its ready line.
struct SimProgram {
  tarvo_test::Child child;
  std::string port;
  bool Start(const std::string& scenario) {
    if (!child.Start(tarvo_test::BuiltProgram("tarvo-sim"),
                     {"--port", "0", "--scenario", scenario}))
      return false;
    const std::string line = child.ReadLine(std::chrono::seconds(10));
    const auto colon = line.rfind(':');
    if (line.rfind("tarvo-sim: listening on", 0) != 0 || colon == std::string::npos) return false;
    port = line.substr(colon + 1);
    return true;
  }
  // The link parameters and driver of a list row's communication path.
  std::string Com() const { return "-ip 127.0.0.1 -p " + port + " -TO2000 : SOCOMM.DLL"; }
};

}  // namespace transfer::testing
