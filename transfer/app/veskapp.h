#pragma once

#include <string>
#include <vector>

namespace transfer {

// The application object of transfer: parses the command line, hands the root path and the
// aliases to the settings, and runs the main window (or, with "nogui", the console host).
class CVeskApp {
 public:
  // Runs the program; returns its exit code.
  int Run(int argc, char** argv);
};

}  // namespace transfer
