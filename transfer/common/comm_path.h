#pragma once

// The communication path of a device, as the settings, the transfer lists, the path selector
// and tarvoctl write it:
//   device name ":" link parameters ":" driver file [":" group path]
// White space around each field is removed; the link parameters pass to the driver unchanged.

#include <string>

#include "transfer/common/result.h"

namespace transfer {

struct CommPath {
  std::string device;
  std::string parameters;
  std::string driver;
  std::string group;  // may be empty

  // "device : parameters : driver", the form the channel opens.
  std::string ThreeFields() const;
};

// Splits `text`; a failure with the reason when the device name, the link parameters'
// separator or the driver file is missing.
ResultOf<CommPath> ParseCommPath(const std::string& text);

// The path cut to its first three ':'-separated fields (device, link parameters, driver), or
// unchanged when it has fewer than three ':'.
std::string CutToThreeFields(const std::string& path);

}  // namespace transfer
