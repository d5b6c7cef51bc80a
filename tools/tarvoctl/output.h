#pragma once

// tarvoctl's machine-readable output (--json): one JSON document per command on standard
// output. A command that knows its JSON form fills Json() and prints no text; the text output of
// any other command is carried as its lines. A failure becomes {"error": {"code": N, "text":
// "..."}} with the exit code unchanged; the messages on standard error stay as they are.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "error_record.h"

namespace tarvoctl {

bool JsonOutput();
void SetJsonOutput(bool on);

// The document of the running command.
nlohmann::json& Json();

// Runs a command under --json: its standard output is taken aside and the document printed
// instead. Returns the command's exit code.
int RunWithJson(const std::string& command, const std::function<int()>& run);

}  // namespace tarvoctl
