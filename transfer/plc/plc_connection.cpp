#include "transfer/plc/plc_connection.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "transfer/common/text.h"
#include "transfer/plc/plc_text.h"
#include "transfer/ui/console_host.h"
#include "zeldra/updown/up_down.h"

namespace transfer {

using plc::DateTimeText;

namespace {

constexpr zeldra::IClock::Duration kLoginPoll{10};

// The channel's text fields are fixed arrays; strnlen stops at their size, so a field filled to
// its last byte without a terminating zero is still read correctly.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The drive behind the PLC, identified through its parameters.
DriveIdentification IdentifyDriveBehind(CPcos& channel) {
  DriveIdentification d;
  uint16_t type = 0, firmwareType = 0, id = 0, version = 0, table = 0;
  d.result = CUpDown::TesteTarvoDrive(channel, type, firmwareType, id, version, table, d.powerUnit);
  d.lcType = type;
  d.swType = firmwareType;
  d.swId = id;
  d.swVersion100 = version;
  d.paramTable = table;
  return d;
}

}  // namespace

// "Plc:-COM3:SERCOMM:Hall" gives parameters "-COM3", driver "SERCOMM" and serialPort 3; "Hall" is
// dropped. Without a second ':' both texts stay empty, so neither driver branch below applies and
// the defaults are returned.
SplitCommPath SplitConnectPath(const std::string& path) {
  SplitCommPath s;
  const size_t first = path.find(':');
  if (first != std::string::npos && first > 0) {
    const size_t second = path.find(':', first + 1);
    if (second != std::string::npos) {
      s.parameters = Trim(std::string_view(path).substr(first + 1, second - first - 1));
      std::string_view rest = std::string_view(path).substr(second + 1);
      // A group path after a third ':' is not part of the driver name.
      const size_t third = rest.find(':');
      if (third != std::string_view::npos) rest = rest.substr(0, third);
      s.driver = Trim(rest);
    }
  }
  const std::string driver = ToUpperAscii(s.driver);
  if (Contains(driver, "SERCOMM")) {
    const std::string upper = ToUpperAscii(s.parameters);
    const size_t com = upper.find("-COM");
    if (com != std::string::npos) {
      unsigned port = 0;
      // Reads digits up to the first other character; none at all leaves 0, the same as no port.
      // Leaving the loop above 65535 keeps the product in range, as 65535 * 10 + 9 still fits.
      for (size_t i = com + 4; i < upper.size() && upper[i] >= '0' && upper[i] <= '9'; ++i) {
        port = port * 10 + static_cast<unsigned>(upper[i] - '0');
        if (port > 65535) break;
      }
      s.serialPort = port;
    }
  }
  if (Contains(driver, "SOCOMM")) {
    s.socket = true;
    const size_t ip = s.parameters.find("-ip");
    if (ip != std::string::npos) {
      // Behind "-ip" and one separator; clamped at the end of the text.
      const size_t from = std::min(ip + 4, s.parameters.size());
      // In "-ip=plc7 -p 1200" the text starts at 4 and the next '-' is at 9, so "plc7 " is cut out
      // and trimmed to "plc7". Without another '-' it runs to the end.
      const size_t to = s.parameters.find('-', from);
      s.ipAddress =
          Trim(std::string_view(s.parameters)
                   .substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
  }
  return s;
}

// "1436.2.0" gives 1436; a text that starts with no digit gives 0, which PlcModelName answers as
// unknown. The limit stops a long digit run before the next multiplication could wrap.
unsigned PlcTypeNumber(const std::string& firmware) {
  unsigned n = 0;
  for (char c : firmware) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 100000000u) break;
  }
  return n;
}

const char* PlcModelName(unsigned type) {
  switch (type) {
    case 1241:
    case 1276:
      return "Vela Lineset II";
    case 1314:
      return "TR-O-PLC-01";
    case 1385:
      return "TK-M-PLC-01";
    case 1436:
      return "TK-M-PLC-02";
    case 1473:
      return "TK-M-SAF-02";
    case 1490:
      return "TN-S-PCC-03";
    case 1525:
      return "TR-O-ECO-01";
    default:
      return "unknown PLC type";
  }
}

// ShowPlcFields asks this before a name reported by the PLC becomes part of a local path. The cast
// matters where char is signed: bytes from 0x80 up would otherwise be negative, count as control
// characters and refuse names with accented letters.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

CPlcConnection::CPlcConnection(CSession& session) : session_(session) {}

// IdentifyPlc and IdentifyDrive rely on this reset, since they set their "present" flags only on
// success. The last PLC state is carried over the reset of the session's record, and lastDrive_ is
// left as it was.
void CPlcConnection::ClearRecord() {
  record_ = PlcConnectionRecord{};
  std::memset(&plcState_, 0, sizeof plcState_);
  ConnectionRecord& r = session_.Connection();
  const int state = r.plcState;
  r = ConnectionRecord{};
  r.plcState = state;
}

// The button text doubles as state: Tick compares it with "Connect" to see whether the button
// still has to be put back.
void CPlcConnection::SetConnectButton(const std::string& text, bool enabled) {
  MainWindowState& m = session_.MainState();
  m.connectText = text;
  m.connectEnabled = enabled;
  session_.MainStateChanged();
}

int CPlcConnection::Connect(const std::string& path) {
  IHost& host = session_.Host();
  CPcos& channel = session_.Channel();
  CGlobalSettings& settings = session_.Settings();
  connecting_ = true;
  ClearRecord();
  if (settings.EnsureDetailsVisibleOnConnect) {
    session_.MainState().showDetails = true;
    session_.MainStateChanged();
  }
  const std::string header = "-> Connect " + DateTimeText();
  if (keepLog_) {
    host.AppendLine("");
    host.AppendLine("----------------");
  } else {
    host.ClearLog();
    host.AppendLine(header);
    host.AppendLine("try to connect (..please wait)");
  }
  host.SetStatus(kStatusMain, "try to connect (..please wait)", kColourWhite);
  host.PumpEvents();

  host.AppendLine(path);
  const SplitCommPath split = SplitConnectPath(path);
  record_.serialPort = split.serialPort;
  record_.socket = split.socket;
  record_.ipAddress = split.ipAddress;

  auto failed = [&] {
    // The channel's reason, taken before the close replaces it: in the log and the status
    // field (the timer keeps showing it), and without windows on standard error.
    const std::string reason = channel.GetLastCommErrorMessage();
    const std::string text =
        reason.empty() ? std::string("connect failed") : "connect failed: " + reason;
    host.AppendLine(text);
    record_.failure = text;
    host.SetStatus(kStatusMain, text, kColourFailure);
    if (dynamic_cast<CConsoleHost*>(&host) != nullptr) host.Error(text);
    channel.CloseChannel();  // the next connect starts from a closed channel
    SetConnectButton("Connect", true);
    connecting_ = false;
    session_.RefreshPages();
    return -1;
  };
  if (channel.OpenChannel(split.driver.c_str(), split.parameters.c_str(),
                          CSession::kChannelNotification, 0) != 0) {
    return failed();
  }
  SetConnectButton("Connect", false);
  while (channel.IsBusy() != 0 && !channel.IsLoggedIn()) {
    if (!host.PumpEvents()) break;
    session_.Clock().SleepFor(kLoginPoll);
  }
  record_.statusLine = "???";
  host.SetStatus(kStatusMain, record_.statusLine, kColourWhite);
  SetConnectButton("Connect", true);
  if (!channel.IsLoggedIn()) return failed();

  ConnectionRecord& r = session_.Connection();
  r.connected = true;
  r.path = CutToThreeFields(path);
  wasLoggedIn_ = true;
  if (!keepLog_) host.ClearLog();
  host.AppendLine(header);
  SetConnectButton("Disconnect", true);
  record_.statusLine = kIdleStatusText;
  host.SetStatus(kStatusMain, kIdleStatusText, kColourWhite);

  IdentifyPlc();
  IdentifyDrive();
  ShowPlcFields();
  if (dynamic_cast<CConsoleHost*>(&host) != nullptr) {
    // Without windows the fields of the device area are shown in the log.
    for (const std::string& line : record_.plcField) host.AppendLine(line);
    host.AppendLine(record_.driveField);
  }
  connecting_ = false;
  session_.RefreshPages();
  return 0;
}

bool PlcBuiltIntoDrive(const std::string& operatingSystem, const std::string& firmware) {
  return Contains(operatingSystem, "VorodOD") || Contains(firmware, "Dravenholt LC-Version");
}

void CPlcConnection::IdentifyPlc() {
  IHost& host = session_.Host();
  CPcos& channel = session_.Channel();
  ConnectionRecord& r = session_.Connection();
  std::memset(&plcState_, 0, sizeof plcState_);
  if (channel.GetPLCState(&plcState_) != 0) {
    host.AppendLine(channel.GetLastCommErrorMessage());
    std::memset(&plcState_, 0, sizeof plcState_);
  }
  const std::string os = Field(plcState_.operatingSystem, sizeof plcState_.operatingSystem);
  const std::string fw = Field(plcState_.firmware, sizeof plcState_.firmware);
  const bool errorFlag = (plcState_.flags & 0x20) != 0;
  host.AppendLine("OS: " + os + "\r\nFirmware: " + fw + (errorFlag ? "\r\n== PLC-Error ==" : ""));
  if (errorFlag) errors_.ListAndClear(channel, host, false);
  if (PlcBuiltIntoDrive(os, fw)) return;
  r.plcPresent = true;
  record_.plcType = PlcTypeNumber(fw);
  r.plcType = record_.plcType;
  r.plcModel = PlcModelName(record_.plcType);
  host.AppendLine(r.plcModel);
  host.AppendLine(
      "Bootproject: " + Field(plcState_.bootProjectName, sizeof plcState_.bootProjectName) +
      "    Project: " + Field(plcState_.projectName, sizeof plcState_.projectName));
}

void CPlcConnection::IdentifyDrive() {
  IHost& host = session_.Host();
  ConnectionRecord& r = session_.Connection();
  const CGlobalSettings& settings = session_.Settings();
  const DriveIdentification d = IdentifyDriveBehind(session_.Channel());
  if (d.result < 0 || d.lcType == 0 || d.swId == 0 || d.paramTable == 0) {
    record_.driveField = kNoDrive;
    record_.driveSummary = kDriveNotFound;
    r.driveLine = record_.driveSummary;
    r.descriptionLines = {record_.driveSummary};
    return;
  }
  r.drivePresent = true;
  if (d.lcType == 2000) r.plcPresent = false;
  record_.compactDrive = d.lcType == 3000;
  lastDrive_ = d;
  r.controllerType = static_cast<int>(d.lcType);
  r.softwareIdentifier = static_cast<int>(d.swId);
  r.firmwareType = d.swType;
  r.firmwareVersion = d.swVersion100;
  r.tableVersion = d.paramTable;
  r.powerUnit = d.powerUnit;
  r.compactDrive = d.lcType == 3000;
  char text[256];
  std::snprintf(text, sizeof text,
                "LC-Typ= %u\r\nSW-Typ= %u\r\nSW-ID = %u\r\nSW-Ver= %.2f\r\nParamTable= %u\r\n",
                d.lcType, d.swType, d.swId, d.swVersion100 / 100.0, d.paramTable);
  host.AppendLine(std::string(text) + "Power unit= " + d.powerUnit);
  if (settings.ShowParamTableVersionAndType) {
    std::snprintf(text, sizeof text, "LC-Typ=%u ,   PT-Ver=%u", d.lcType, d.paramTable);
    record_.driveTypeText = text;
  }
  std::snprintf(text, sizeof text, "LC-Typ=%u SW-Typ=%u SW-ID=%u SW-Ver=%.2f PT-Ver=%u ", d.lcType,
                d.swType, d.swId, d.swVersion100 / 100.0, d.paramTable);
  record_.driveSummary = std::string("Drive controller: ") + text;
  record_.driveField = record_.driveSummary;
  record_.drivePowerUnit = "Power unit: " + d.powerUnit;
  r.descriptionLines = {record_.driveSummary, record_.drivePowerUnit};
  r.driveSummary = record_.driveSummary;
  r.driveLine = record_.driveSummary;
  session_.ConnectionEvents().TellDriveIdentified(d);
}

void CPlcConnection::ShowPlcFields() {
  const CGlobalSettings& settings = session_.Settings();
  ConnectionRecord& r = session_.Connection();
  if (!r.plcPresent) {
    record_.plcField = {kNoPlc};
    r.plcLine = kNoPlc;
    return;
  }
  const std::string os = Field(plcState_.operatingSystem, sizeof plcState_.operatingSystem);
  const std::string fw = Field(plcState_.firmware, sizeof plcState_.firmware);
  const std::string boot = Field(plcState_.bootProjectName, sizeof plcState_.bootProjectName);
  const std::string project = Field(plcState_.projectName, sizeof plcState_.projectName);
  record_.plcField = {"PLC: " + os + "   \tType: " + r.plcModel, "Firmware: " + fw};
  r.plcLine = record_.plcField.front();
  if (r.drivePresent) {
    record_.plcField.push_back("Bootproject: " + boot + "  Project: " + project);
  } else {
    record_.driveField = "Bootproject: " + boot + "  \tRAM-Project: " + project;
  }
  session_.ConnectionEvents().TellPlcIdentified();
  if (EqualsNoCase(boot, project) && settings.AutoBuildUploadFileNameForBootprj &&
      IsPlainFileName(boot)) {
    std::string folder = settings.AutoBootprjFolder;
    if (folder.empty()) folder = settings.Environment().programFolder;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (IBootProjectState* page = session_.BootProject())
      page->SetBootFile(folder + "/" + boot + ".pro");
  }
}

bool CPlcConnection::DisconnectAsked() {
  const IBootProjectState* boot = session_.BootProject();
  if (boot != nullptr && boot->DownloadInProgress() &&
      !session_.Host().AskYesNo(
          "Do you really want to abort ?\nMaybe the plc remains without bootproject !")) {
    return false;
  }
  Disconnect();
  return true;
}

void CPlcConnection::ConnectButton(const std::string& path) {
  // Either sign of a link is enough to disconnect, because the two can differ: after a lost link
  // the record stays connected until the next Tick.
  if (session_.Channel().IsLoggedIn() || session_.Connection().connected) {
    DisconnectAsked();
  } else {
    Connect(path);
  }
}

void CPlcConnection::Disconnect() {
  IHost& host = session_.Host();
  host.AppendLine("-> Disconnect " + DateTimeText());
  session_.Channel().CloseChannel();
  ClearRecord();
  wasLoggedIn_ = false;  // a disconnect asked for is no lost link
  record_.statusLine = kIdleStatusText;
  host.SetStatus(kStatusMain, kIdleStatusText, kColourWhite);
  SetConnectButton("Connect", true);
  session_.ConnectionEvents().TellPlcState(0, true);
  session_.RefreshPages();
}

void CPlcConnection::OnState(int state) {
  const bool changed = state != lastState_;
  lastState_ = state;
  ++stateCounter_;
  record_.statusLine = std::to_string(stateCounter_) + " " + PlcStateText(state);
  session_.ConnectionEvents().TellPlcState(state, changed);
}

void CPlcConnection::Tick(const TickState&) {
  CPcos& channel = session_.Channel();
  IHost& host = session_.Host();
  const bool loggedIn = channel.IsLoggedIn();
  std::string text = record_.statusLine;
  if (!loggedIn && !record_.failure.empty()) {
    text = record_.failure;
  } else if (channel.GetLastCommErrorCode() != 0) {
    text += "      " + channel.GetLastCommErrorMessage();
  }
  if (!connecting_) host.SetStatus(kStatusMain, text, kColourWhite);
  if (!loggedIn && wasLoggedIn_) {
    host.AppendLine("disconnect -> " + DateTimeText());
    session_.Connection().connected = false;
    session_.ConnectionEvents().TellLinkLost();
    session_.RefreshPages();
  }
  wasLoggedIn_ = loggedIn;
  if (!loggedIn && !connecting_ && session_.MainState().connectText != "Connect") {
    SetConnectButton("Connect", true);
    session_.RefreshPages();
  }
}

}  // namespace transfer
