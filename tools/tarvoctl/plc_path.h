#pragma once

// The communication path of tarvoctl's PLC commands:
//   device name ":" link parameters ":" driver file [":" group path]
// White space around each field is removed; the link parameters pass to the driver unchanged.

#include <string>

namespace tarvoctl {

struct CommPath {
  std::string device;
  std::string parameters;
  std::string driver;
  std::string group;  // may be empty
};

inline std::string TrimField(const std::string& s) {
  const char* space = " \t\r\n";
  const auto first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}

// Splits `text`; false with a reason in `error` when the device name, the link parameters'
// separator or the driver file is missing.
inline bool ParseCommPath(const std::string& text, CommPath& path, std::string& error) {
  path = CommPath{};
  const auto first = text.find(':');
  if (first == std::string::npos || first == 0) {
    error = "communication path needs \"name : link parameters : DRIVER\"";
    return false;
  }
  const auto second = text.find(':', first + 1);
  if (second == std::string::npos) {
    error = "communication path lacks the driver field (\"name : link parameters : DRIVER\")";
    return false;
  }
  const auto third = text.find(':', second + 1);
  path.device = TrimField(text.substr(0, first));
  path.parameters = TrimField(text.substr(first + 1, second - first - 1));
  path.driver = TrimField(text.substr(second + 1, third == std::string::npos
                                                       ? std::string::npos
                                                       : third - second - 1));
  if (third != std::string::npos) path.group = TrimField(text.substr(third + 1));
  if (path.device.empty()) {
    error = "communication path has an empty device name";
    return false;
  }
  if (path.driver.empty()) {
    error = "communication path has an empty driver field";
    return false;
  }
  return true;
}

}  // namespace tarvoctl
