// tarvoctl --json: the document of a command, its error, and the text of commands without a
// JSON form.
#include "output.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <sstream>

namespace tarvoctl {
namespace {

bool g_json = false;
nlohmann::json g_document = nlohmann::json::object();

// Standard output of the command, held in a temporary file while it runs.
class CapturedStdout {
 public:
  // The flush comes first: text still buffered from before the capture would otherwise end up in
  // the temporary file.
  CapturedStdout() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = ::dup(STDOUT_FILENO);
    // Redirected only when both the file and a saved descriptor to return to exist.
    if (file_ != nullptr && saved_ >= 0) ::dup2(fileno(file_), STDOUT_FILENO);
  }
  ~CapturedStdout() { Restore(); }
  // May run twice, once by call and once from the destructor: each resource is marked as released,
  // so the second call returns an empty text. The destructor's call also brings standard output
  // back when the command throws.
  std::string Restore() {
    std::string text;
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    if (file_ != nullptr) {
      // The redirected descriptor shares its file position with file_, which therefore stands at
      // the end of what was written.
      std::rewind(file_);
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text;
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace

bool JsonOutput() { return g_json; }
void SetJsonOutput(bool on) { g_json = on; }
nlohmann::json& Json() { return g_document; }

int RunWithJson(const std::string& command, const std::function<int()>& run) {
  g_document = nlohmann::json::object();
  std::optional<std::pair<int, std::string>>& error = RecordedError();
  error.reset();
  int exitCode = 1;
  std::string text;
  {
    CapturedStdout capture;
    exitCode = run();
    text = capture.Restore();
  }
  nlohmann::json out;
  if (exitCode != 0) {
    const int code = error ? error->first : exitCode;
    std::string reason = error ? error->second : std::string();
    if (reason.empty()) reason = command + " failed";
    // A command whose failing exit code is itself a result (a comparison that found differences)
    // keeps its document beside the error.
    if (g_document.is_object()) out = g_document;
    out["error"] = {{"code", code}, {"text", reason}};
  } else if (!g_document.empty()) {
    out = g_document;
  } else {
    nlohmann::json lines = nlohmann::json::array();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    out["lines"] = lines;
  }
  const std::string dumped = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::printf("%s\n", dumped.c_str());
  return exitCode;
}

}  // namespace tarvoctl
