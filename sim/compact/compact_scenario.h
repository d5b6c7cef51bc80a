#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/compact/compact_device.h"

namespace tarvo::sim {

class Simulator;

// The "compact-drive" entry of a scenario: every key of the "drive" entry (controllerType
// defaults to 3000, firmwareId to 1363; without "tpx" the built-in definitions) and an "mcp"
// object:
//   {"replyReads": 2, "busyReads": 2, "recordStatus": 4121, "options": 0, "camSize": 1026,
//    "camState": 0, "image": "48001B00...", "cam": [0, 10, ...], "camOffset": 0,
//    "camRequests": -1, "camLocked": false, "dsvBusyReads": 0,
//    "commandFaults": [{"command": 10, "argument": 33, "kind": "silent|refuse|stall",
//                       "skip": 0, "count": -1}],
//    "uploadFaults": [{"request": 1, "block": 3, "kind": "empty|refuse"}],
//    "refuseDownloadBlocks": [2]}
struct CompactConfigResult {
  bool ok = false;
  std::string error;
  CompactConfig config;
};
CompactConfigResult ParseCompactConfig(const std::string& jsonText,
                                       const std::filesystem::path& baseDir);

std::shared_ptr<CompactDevice> AddCompactFromJson(Simulator& simulator, const std::string& jsonText,
                                                  const std::filesystem::path& baseDir,
                                                  std::string& error);

// Makes the device type "compact-drive" known to scenario files. Idempotent.
void RegisterCompactDeviceType();

}  // namespace tarvo::sim
