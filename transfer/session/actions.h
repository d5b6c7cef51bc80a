#pragma once

#include <functional>
#include <string>
#include <vector>

namespace transfer {

class CSession;

// An option of the command line that names an action: "name=value" after its '-' or '/'.
// The name is kept in lower case: names compare without regard to case.
struct ActionOption {
  std::string name;
  std::string value;
};

// Splits an option text without its first character into name and value at its first '=';
// false when it has none or the name is empty.
bool SplitActionOption(const std::string& option, ActionOption& out);

// The order of the actions of the run without windows, for every part in this one table: the
// retain box first, so that the boot project transfers after it carry it; the boot project,
// the PLC state and the flash files; the drive parameter files and transfers; the snapshot.
// The transfer list of the command line runs after all of them.
inline constexpr const char* kActionOrder[] = {
    "retain",     "bootupload",    "bootremove",  "bootdownload", "plcstate",  // PLC
    "flasherase", "flashdownload", "flashupload", "flashdir",                  // PLC flash files
    "tpx",        "tpd",           "tpdupload",   "tpddownload",               // drive parameters
    "snapshot",                                                                // the whole device
};

// One action of the run without windows. Actions run after the connection of the "connect"
// option, in the order of kActionOrder, each once when its option was given; the first that
// does not return 0 ends the run. Options that only give a value to other actions (a file
// name, say) are read with CSession::ActionValue and need no entry.
struct ActionEntry {
  std::string name;  // lower case
  // Only for an action kActionOrder does not name: it runs after the named ones, in
  // ascending `order`.
  int order = 0;
  // Runs the action with the option's value; 0 for success.
  std::function<int(CSession& session, const std::string& value)> run;
};

// Adds an action; a name registered again replaces the earlier entry.
void RegisterAction(ActionEntry entry);
void UnregisterAction(const std::string& name);
// The registered actions in the order they run.
std::vector<ActionEntry> RegisteredActions();

struct ActionRegistrar {
  explicit ActionRegistrar(ActionEntry entry) { RegisterAction(std::move(entry)); }
};

}  // namespace transfer
