/*
 * Takes path texts apart at their colons and puts them back into the short form. Parsing trims and
 * checks the fields, while cutting works on the raw text and accepts anything.
 */
#include "transfer/common/comm_path.h"

#include "transfer/common/text.h"

namespace transfer {

std::string CommPath::ThreeFields() const { return device + " : " + parameters + " : " + driver; }

ResultOf<CommPath> ParseCommPath(const std::string& text) {
  using Parsed = ResultOf<CommPath>;
  // A blank name such as " : x : y" passes this test and is caught after trimming. Empty link
  // parameters are accepted.
  const auto first = text.find(':');
  if (first == std::string::npos || first == 0) {
    return Parsed::Failure("communication path needs \"name : link parameters : DRIVER\"");
  }
  const auto second = text.find(':', first + 1);
  if (second == std::string::npos) {
    return Parsed::Failure(
        "communication path lacks the driver field (\"name : link parameters : DRIVER\")");
  }
  // Later colons stay in the group: "a:b:c:d:e" gives the group "d:e".
  const auto third = text.find(':', second + 1);
  CommPath path;
  path.device = Trim(std::string_view(text).substr(0, first));
  path.parameters = Trim(std::string_view(text).substr(first + 1, second - first - 1));
  path.driver = Trim(std::string_view(text).substr(
      second + 1, third == std::string::npos ? std::string::npos : third - second - 1));
  if (third != std::string::npos) path.group = Trim(std::string_view(text).substr(third + 1));
  if (path.device.empty()) return Parsed::Failure("communication path has an empty device name");
  if (path.driver.empty()) return Parsed::Failure("communication path has an empty driver field");
  return Parsed::Success(std::move(path));
}

std::string CutToThreeFields(const std::string& path) {
  // npos means no colon found yet, so the search starts at 0. In "a:b:c:d" it stops at 1, 3 and 5,
  // which leaves "a:b:c".
  size_t pos = std::string::npos;
  for (int i = 0; i < 3; ++i) {
    pos = path.find(':', pos == std::string::npos ? 0 : pos + 1);
    if (pos == std::string::npos) return path;
  }
  return path.substr(0, pos);
}

}  // namespace transfer
