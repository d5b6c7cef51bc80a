#pragma once

// External tools of the settings file ("[ExternalTools]" lines
// "<path>;<arguments>;<disconnect>;<name>;<description>"): the split of a line, the expansion
// of %NAME% environment variables and the start of a tool as a process of its own. Plain C++.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// One tool line, split.
struct ExternalTool {
  std::string path;
  std::string arguments;
  std::string disconnect;  // "1" (exactly) disconnects the device before the start
  std::string name;
  std::string description;

  bool Disconnects() const { return disconnect == "1"; }
  // The name shown: the name, or the path when name and description are both empty.
  std::string ShownName() const { return name.empty() && description.empty() ? path : name; }
};

// The tool of one line; nothing for a line without a ';' after its first character or with an
// empty path.
std::optional<ExternalTool> SplitToolLine(std::string_view line);
// The listed tools of the settings' lines, in order.
std::vector<ExternalTool> ToolsOfLines(const std::vector<std::string>& lines);

// Reads one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
EnvironmentLookup ProcessEnvironment();

// At most this many rounds of the expansion run.
inline constexpr int kMaxExpansionRounds = 32;
// A round that would make the path longer than this is not made.
inline constexpr size_t kMaxExpandedLength = 32768;

// Expands %NAME% (exact case): the first '%' and the next one name a variable; a known one has
// every "%NAME%" replaced and the search starts again; an unknown one ends the expansion. It
// also ends after kMaxExpansionRounds rounds, a round that changes nothing or one that would
// pass kMaxExpandedLength.
std::string ExpandToolPath(const std::string& path, const EnvironmentLookup& env);

// What a start runs: the program and its argument vector (argv[0] is the expanded path; the
// arguments field is one argument, left out when empty).
struct ToolStartRequest {
  std::string program;
  std::vector<std::string> argv;
};
ToolStartRequest MakeStartRequest(const ExternalTool& tool, const EnvironmentLookup& env);

// The program file for a path: a path with '/' as it stands; else the first executable regular
// file of that name in an absolute folder of PATH (never the current folder). Empty: none.
std::string ResolveProgram(const std::string& program, const EnvironmentLookup& env);

// Starts the request as a detached process (no shell, nothing for the caller to reap, the
// environment and current folder inherited, only descriptors 0 to 2 open in it). 0 when the
// program runs; else the errno of the failed start (ENOENT when the program is not found).
int StartDetached(const ToolStartRequest& request, const EnvironmentLookup& env);

}  // namespace transfer
