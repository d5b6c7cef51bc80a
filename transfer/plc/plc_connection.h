#pragma once
// The connection of the device area: path split, connect with the background login,
// identification of the PLC and of the drive behind it, the state notifications, the status
// timer with lost-link detection, and the disconnect.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "transfer/plc/plc_errors.h"
#include "transfer/plc/plc_model.h"
#include "transfer/session/session.h"

namespace transfer {

// The link fields of a communication path text.
struct SplitCommPath {
  std::string parameters;   // trimmed; empty without two ':'
  std::string driver;       // trimmed; empty without two ':'
  unsigned serialPort = 0;  // the number after "-COM" for a "SERCOMM" driver
  bool socket = false;      // a "SOCOMM" driver
  std::string ipAddress;    // the text after "-ip" and one separator up to the next '-'
};
// Splits as the connect button does: after the first ':' (at a position above 0), the
// parameters up to the next ':' and the driver after it.
SplitCommPath SplitConnectPath(const std::string& path);

// What the connection found beyond the session's record.
struct PlcConnectionRecord {
  unsigned serialPort = 0;
  bool socket = false;
  std::string ipAddress;
  unsigned plcType = 0;
  std::string driveSummary;
  std::string statusLine = kIdleStatusText;  // " --- " until the first connection
  std::string failure;                // why the last connect failed; shown while not connected
  std::vector<std::string> plcField;  // the PLC field's lines; " - no PLC -" without a PLC
  std::string driveField;             // the field beside it (drive, or the PLC's boot line)
  std::string drivePowerUnit;         // "Power unit: " + text for the drive page
  std::string driveTypeText;          // "LC-Typ=%u ,   PT-Ver=%u" with ShowParamTableVersionAndType
  bool compactDrive = false;
};

class CPlcConnection : public IConnectionService {
 public:
  static constexpr const char* kNoPlc = " - no PLC -";
  static constexpr const char* kNoDrive = " - no Drive controller -";
  static constexpr const char* kDriveNotFound = "Drive controller:  not found";

  explicit CPlcConnection(CSession& session);

  // IConnectionService.
  int Connect(const std::string& path) override;
  void ConnectButton(const std::string& path) override;
  void Disconnect() override;
  void SetKeepLog(bool keep) override { keepLog_ = keep; }
  bool KeepsLog() const override { return keepLog_; }

  // The connect button's disconnect: asks first while a boot project download runs; false
  // when the user kept the connection.
  bool DisconnectAsked();

  // A state notification of the channel.
  void OnState(int state);
  // One beat of the 600 ms status timer: calls no service.
  void Tick(const TickState& tick);

  int LastPlcState() const { return session_.LastPlcState(); }
  const PlcConnectionRecord& Record() const { return record_; }
  const DriveIdentification& LastDrive() const { return lastDrive_; }

  const CPlcErrorList& Errors() const { return errors_; }
  CPlcErrorList& Errors() { return errors_; }

 private:
  void ClearRecord();
  void IdentifyPlc();
  void IdentifyDrive();
  void ShowPlcFields();
  void AutoUploadName();
  void SetConnectButton(const std::string& text, bool enabled);

  CSession& session_;
  PlcConnectionRecord record_;
  DriveIdentification lastDrive_;
  CPlcErrorList errors_;
  ExtendedPLCState plcState_{};
  bool wasLoggedIn_ = false;
  bool connecting_ = false;
  bool keepLog_ = false;
  unsigned stateCounter_ = 0;
  int lastState_ = -1;
};

// Whether the status texts name a PLC built into a drive ("VorodOD") or a drive without a PLC
// ("Dravenholt LC-Version"): the connection then offers no PLC transfers.
bool PlcBuiltIntoDrive(const std::string& operatingSystem, const std::string& firmware);

// A plain file name: not empty, no '/' or '\', not "." or "..", no control characters.
bool IsPlainFileName(const std::string& name);

}  // namespace transfer
