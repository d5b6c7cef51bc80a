/*
 * Turns the settings' tool lines into records and starts a tool as a process of its own, detached
 * from the program. SplitToolLine cuts a line at ';', and MakeStartRequest expands the %NAME%
 * parts of the path and builds the argument list. StartDetached then finds the program, forks
 * twice and returns 0 or an errno value. Variables and PATH come through the lookup the caller
 * passes in, and an empty lookup counts as one that knows no names.
 */
#include "transfer/tools/external_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace transfer {
namespace {

constexpr int kDescriptorScanLimit = 65536;

std::string Field(std::string_view line, size_t from, size_t to) {
  return std::string(line.substr(from, to == std::string_view::npos ? to : to - from));
}

// The regular-file test is needed because a folder also passes X_OK, where it means permission to
// search.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Marks every descriptor from 3 up close-on-exec. Only async-signal-safe calls: it runs in the
// child between fork and exec.
void CloseOnExecAbove2(int limit) {
#ifdef CLOSE_RANGE_CLOEXEC
  // Marking instead of closing keeps the report pipe usable until the exec. If the call fails, for
  // example on a kernel without it, the loop below does the work.
  if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  for (int fd = 3; fd < limit; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

// Arguments and disconnect count only if a ';' closes them; the name may end the line. "tool;-a;1"
// gives path "tool" and arguments "-a", with the rest empty. The description takes everything
// after the fourth ';', further ones included.
std::optional<ExternalTool> SplitToolLine(std::string_view line) {
  const size_t p1 = line.find(';');
  if (p1 == std::string_view::npos || p1 == 0) return std::nullopt;
  ExternalTool tool;
  tool.path = Field(line, 0, p1);
  const size_t p2 = line.find(';', p1 + 1);
  if (p2 != std::string_view::npos) {
    tool.arguments = Field(line, p1 + 1, p2);
    const size_t p3 = line.find(';', p2 + 1);
    if (p3 != std::string_view::npos) {
      tool.disconnect = Field(line, p2 + 1, p3);
      const size_t p4 = line.find(';', p3 + 1);
      tool.name = Field(line, p3 + 1, p4);
      if (p4 != std::string_view::npos)
        tool.description = Field(line, p4 + 1, std::string_view::npos);
    }
  }
  if (tool.path.empty()) return std::nullopt;
  return tool;
}

std::vector<ExternalTool> ToolsOfLines(const std::vector<std::string>& lines) {
  std::vector<ExternalTool> tools;
  for (const auto& line : lines)
    if (auto tool = SplitToolLine(line)) tools.push_back(std::move(*tool));
  return tools;
}

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

// Each round replaces every occurrence of the first %NAME%, and a value may bring in new names:
// with A as "%B%" and B as "/opt", "%A%/x" becomes "%B%/x" and then "/opt/x". An unknown name ends
// the work, so later names stay unexpanded.
std::string ExpandToolPath(const std::string& path, const EnvironmentLookup& env) {
  std::string text = path;
  for (int round = 0; round < kMaxExpansionRounds; ++round) {
    const size_t open = text.find('%');
    if (open == std::string::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    const std::string name = text.substr(open + 1, close - open - 1);
    const std::optional<std::string> value = env ? env(name) : std::nullopt;
    if (!value) break;
    const std::string token = "%" + name + "%";
    std::string next;
    size_t from = 0;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
      next.append(text, from, at - from);
      next += *value;
      from = at + token.size();
    }
    next.append(text, from, std::string::npos);
    // A variable that yields itself changes nothing and ends the loop. A result that is too long
    // is dropped, and the text of the round before is returned.
    if (next == text || next.size() > kMaxExpandedLength) break;
    text = std::move(next);
  }
  return text;
}

ToolStartRequest MakeStartRequest(const ExternalTool& tool, const EnvironmentLookup& env) {
  ToolStartRequest request;
  request.program = ExpandToolPath(tool.path, env);
  request.argv.push_back(request.program);
  // The argument field is passed as one entry, blanks included; no shell splits it.
  if (!tool.arguments.empty()) request.argv.push_back(tool.arguments);
  return request;
}

std::string ResolveProgram(const std::string& program, const EnvironmentLookup& env) {
  if (program.empty()) return {};
  // A name with a slash skips the PATH search and is not tested here; a failure shows up as the
  // exec's error.
  if (program.find('/') != std::string::npos) return program;
  const std::optional<std::string> path = env ? env("PATH") : std::nullopt;
  if (!path) return {};
  size_t start = 0;
  while (start <= path->size()) {
    size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    const std::string folder = path->substr(start, end - start);
    // Empty and relative entries would mean the current folder: passed over.
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + program;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

int StartDetached(const ToolStartRequest& request, const EnvironmentLookup& env) {
  const std::string program = ResolveProgram(request.program, env);
  if (program.empty()) return ENOENT;
  // Everything the children use is prepared here: between fork and exec only
  // async-signal-safe calls follow.
  std::vector<char*> argv;
  // The pointers refer to the strings in the request, which must stay unchanged until the fork.
  for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  long openMax = ::sysconf(_SC_OPEN_MAX);
  const int limit = openMax > 0 && openMax < kDescriptorScanLimit ? static_cast<int>(openMax)
                                                                  : kDescriptorScanLimit;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;

  // The middle child starts the tool and ends at once, so the tool is adopted by init and the
  // program has nothing to reap. The exec's error comes back through the pipe; a successful
  // exec closes it.
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return e;
  }
  if (middle == 0) {
    ::close(report[0]);
    const pid_t tool = ::fork();
    if (tool == 0) {
      ::setsid();
      CloseOnExecAbove2(limit);
      ::execv(program.c_str(), argv.data());
      // errno is saved first because write may change it.
      const int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    }
    if (tool < 0) {
      const int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    // The read ends without data once every write end is closed: the parent's above, the middle
    // child's on exit and the tool's by the exec. A full int means that the second fork or the
    // exec failed.
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace transfer
