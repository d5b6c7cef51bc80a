#pragma once

#include <string>
#include <vector>

namespace transfer {

// What the last connection found; pages set their controls from it. The connection fills it,
// every other part only reads it.
struct ConnectionRecord {
  bool connected = false;
  std::string path;  // the communication path connected to, three fields

  // The PLC.
  bool plcPresent = false;
  std::string plcModel;
  unsigned plcType = 0;  // the number the firmware text starts with
  std::string plcLine;   // the first line of the PLC field (" - no PLC -" without a PLC)
  int plcState = 0;      // last state code the channel reported (1 POWER_ON, 2 RUN, 4 STOP, ...)

  // The drive controller behind it.
  bool drivePresent = false;
  int controllerType = 0;
  int softwareIdentifier = 0;
  std::vector<std::string> descriptionLines;  // the drive field: the long description
  int firmwareType = 0;
  int firmwareVersion = 0;  // hundredths
  int tableVersion = 0;
  std::string powerUnit;
  // "Drive controller: LC-Typ=3 SW-Typ=1 SW-ID=1392 SW-Ver=3.08 PT-Ver=12 ", or
  // "Drive controller:  not found".
  std::string driveSummary;
  // The drive line the connection logged: driveSummary, or "Drive controller:  not found".
  std::string driveLine;
  bool compactDrive = false;  // controller type 3000
};

}  // namespace transfer
