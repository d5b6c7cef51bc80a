#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvoctl {

// One sub-command of tarvoctl. `run` gets the words after the command name and the
// communication path chosen by -c or TARVO_PATH (empty when none was given); it returns
// the exit code of the program.
struct Command {
  std::string name;
  std::string usage;    // "tpx FILE [--key K --ds D]"
  std::string summary;  // one line for --help
  std::function<int(const std::vector<std::string>& args, const std::string& path)> run;
};

// Adds a command to the table; used through a static Registrar in each cmd_*.cpp.
void RegisterCommand(Command command);
const std::vector<Command>& Commands();

struct Registrar {
  explicit Registrar(Command command) { RegisterCommand(std::move(command)); }
};

}  // namespace tarvoctl
