/*
 * Keeps the commands sorted by name. The table is a function-local static, so it exists even when
 * a Registrar in another file runs first.
 */
#include "commands.h"

#include <algorithm>

namespace tarvoctl {

namespace {
std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}
}  // namespace

void RegisterCommand(Command command) {
  auto& table = Table();
  table.push_back(std::move(command));
  std::sort(table.begin(), table.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
}

const std::vector<Command>& Commands() { return Table(); }

}  // namespace tarvoctl
