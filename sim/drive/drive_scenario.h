#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/drive/drive_device.h"

namespace tarvo::sim {

class Simulator;

// The "drive" object of a scenario, as JSON text:
//   {"tpx": "drive.tpx", "controllerType": 3, "firmwareType": 1, "firmwareId": 1,
//    "firmwareVersion": 308, "tableVersion": 12, "powerUnit": "TPU 400V 10A",
//    "command": {"startReads": 0, "busyReads": 2, "ignoredClears": 0,
//                "outcome": {"1": 1001}},
//    "dataSets": 1, "activeDataSet": 1, "status86": 0, "status87": 0, "autotuning": 0,
//    "refuseWrites": [{"key": 1005, "dataSet": -1, "bits": 512}],
//    "writeEnableWord": 305419896,
//    "values": [{"key": 1005, "dataSet": -1, "index": 0, "value": 7}]}
// Only "tpx" is required; a relative path is taken from `baseDir`. A "type" key (the entry of
// a scenario's "devices" list) is allowed and ignored.
struct DriveConfigResult {
  bool ok = false;
  std::string error;
  DriveConfig config;
};
DriveConfigResult ParseDriveConfig(const std::string& jsonText,
                                   const std::filesystem::path& baseDir);

// Creates the drive of `jsonText` and adds it behind the simulator's PLC; nullptr with
// `error` set when the text or the definition file is bad.
std::shared_ptr<DriveDevice> AddDriveFromJson(Simulator& simulator, const std::string& jsonText,
                                              const std::filesystem::path& baseDir,
                                              std::string& error);

// Makes the device type "drive" known to scenario files ({"devices": [{"type": "drive",
// "tpx": ...}]}); relative TPX paths are then taken from the working directory. Idempotent.
void RegisterDriveDeviceType();

}  // namespace tarvo::sim
