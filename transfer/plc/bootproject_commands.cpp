#include "transfer/plc/bootproject_commands.h"

#include "transfer/common/text.h"

namespace transfer {

BootFileFilter BootFilterFor(int value) {
  switch (value) {
    case 1:
      return {"p01", "bootprojects for PLC-01 (*.p01)|*.p01|all files (*.*)|*.*||"};
    case 2:
      return {"p02", "bootprojects for PLC-02 (*.p02)|*.p02|all files (*.*)|*.*||"};
    case 3:
      return {"p03", "bootprojects for PLC-03 (*.p03)|*.p03|all files (*.*)|*.*||"};
    case 8:
      return {"p0x", "bootprojects for PLC-0x (*.p0?)|*.p0?|all files (*.*)|*.*||"};
    case 9:
      return {"pro",
              "bootprojects (*.p?"
              "?)|*.p?"
              "?|all files (*.*)|*.*||"};
    default:
      return {"pro", "bootproject files (*.pro)|*.pro|all files (*.*)|*.*||"};
  }
}

bool BootFileTypeAccepted(const std::string& file, unsigned plcType, int proGroup,
                          std::string& expected) {
  const size_t slash = file.find_last_of("/\\");
  const size_t dot = file.rfind('.');
  // A dot before the last slash belongs to a folder: in "v1.2/boot" the dot is at 2 and the slash
  // at 4, so the file goes unchecked.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return true;
  const std::string ext = ToLowerAscii(file.substr(dot + 1));
  int group = 0;
  if (ext == "p01") {
    group = 1;
  } else if (ext == "p02") {
    group = 2;
  } else if (ext == "p03") {
    group = 3;
  } else if (ext == "pro") {
    // The setting supplies the group for .pro files: with 2 they are checked like .p02, with 0 not
    // at all.
    group = proGroup;
  }
  if (group <= 0) return true;
  switch (group) {
    case 1:
      expected = "..-PLC-01";
      return plcType == 1314 || plcType == 1385 || plcType == 1525;
    case 2:
      expected = "..-PLC-02";
      return plcType == 1436 || plcType == 1473;
    case 3:
      expected = "..-PCC-03";
      return plcType == 1490;
    // A group above 3 has no type numbers here and is refused; 7 gives "..-PLC-07".
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "..-PLC-%02i", group);
      expected = text;
      return false;
    }
  }
}

CBootprojectCommands::Wait CBootprojectCommands::WaitForState(int target,
                                                              std::chrono::seconds limit,
                                                              const char* spinner,
                                                              bool lostOnZero) {
  static constexpr char kTurn[] = "|/-\\";
  zeldra::IClock& clock = session_.Clock();
  IHost& host = session_.Host();
  const auto start = clock.Now();
  auto lastTurn = start;
  unsigned turn = 0;
  for (;;) {
    const int state = session_.LastPlcState();
    if (state == target) return Wait::Reached;
    if (lostOnZero && state == PLC_STATE_NONE) return Wait::Lost;
    const auto now = clock.Now();
    if (now - start > limit) return Wait::TimedOut;
    if (spinner != nullptr && now - lastTurn > std::chrono::milliseconds(250)) {
      lastTurn = now;
      host.SetStatus(kStatusBootproject, std::string(spinner) + kTurn[turn++ % 4], kColourWorking);
    }
    host.PumpEvents();
    clock.SleepFor(std::chrono::milliseconds(10));
  }
}

int CBootprojectCommands::KnownState() {
  zeldra::IClock& clock = session_.Clock();
  const auto start = clock.Now();
  while (session_.LastPlcState() == PLC_STATE_NONE && session_.Channel().IsLoggedIn() &&
         clock.Now() - start < std::chrono::seconds(2)) {
    session_.Host().PumpEvents();
    clock.SleepFor(std::chrono::milliseconds(10));
  }
  return session_.LastPlcState();
}

}  // namespace transfer
