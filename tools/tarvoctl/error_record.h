#pragma once

// The reason of a command's failure, for the error document of --json (output.h): the
// channel's code and text, or the command's own message. The first one recorded counts.
// Header-only, so code shared with tests needs no more than this file.

#include <optional>
#include <string>
#include <utility>

namespace tarvoctl {

inline std::optional<std::pair<int, std::string>>& RecordedError() {
  static std::optional<std::pair<int, std::string>> error;
  return error;
}

inline void RecordError(int code, const std::string& text) {
  if (!RecordedError()) RecordedError().emplace(code, text);
}

}  // namespace tarvoctl
