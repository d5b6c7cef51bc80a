/*
 * Splits a device's communication path at its colons, and joins or cuts it back to the three-field
 * form. Parsing trims and checks the fields, whereas cutting works on the raw text and keeps its
 * blanks.
 */
#include "transfer/common/comm_path.h"

#include "transfer/common/text.h"

namespace transfer {

std::string CommPath::ThreeFields() const { return device + " : " + parameters + " : " + driver; }

bool ParseCommPath(const std::string& text, CommPath& path, std::string& error) {
  // Clearing first keeps a reused object from carrying over an old group. A failure in the later
  // checks for empty fields still leaves the parsed parts in place.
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
  path.device = Trim(std::string_view(text).substr(0, first));
  path.parameters = Trim(std::string_view(text).substr(first + 1, second - first - 1));
  path.driver = Trim(std::string_view(text).substr(
      second + 1, third == std::string::npos ? std::string::npos : third - second - 1));
  // Everything after the third colon is the group, further colons included: "d : p : X.DLL : a:b"
  // gives the group "a:b".
  if (third != std::string::npos) path.group = Trim(std::string_view(text).substr(third + 1));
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

std::string CutToThreeFields(const std::string& path) {
  size_t pos = std::string::npos;
  for (int i = 0; i < 3; ++i) {
    pos = path.find(':', pos == std::string::npos ? 0 : pos + 1);
    // Each search starts one past the previous colon. For "a:b:c:d" the third is at index 5, so
    // the result is "a:b:c".
    if (pos == std::string::npos) return path;
  }
  return path.substr(0, pos);
}

}  // namespace transfer
