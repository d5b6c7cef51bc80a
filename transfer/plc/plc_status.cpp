#include "transfer/plc/plc_status.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace transfer {
namespace {

std::string Field(const char* field, size_t size) { return {field, strnlen(field, size)}; }

constexpr PlcStateCommand kCommands[] = {
    {"reset", CPcos::PlcCommand::kReset, PLC_STATE_POWER_ON},
    {"stop", CPcos::PlcCommand::kStop, PLC_STATE_STOP},
    {"warm", CPcos::PlcCommand::kWarmStart, PLC_STATE_RUN},
    {"cold", CPcos::PlcCommand::kColdStart, PLC_STATE_RUN},
    {"activate", CPcos::PlcCommand::kActivate, 0},
};

}  // namespace

int ReadPlcStatus(CPcos& channel, PlcStatusFields& status) {
  PLCState shortState{};
  int r = channel.GetPLCState1(&shortState);
  if (r != 0) return r;
  ExtendedPLCState s{};
  r = channel.GetPLCState(&s);
  if (r != 0) return r;
  status.stateCode = shortState.state;
  status.state = PlcStateText(shortState.state) + 1;
  status.operatingSystem = Field(s.operatingSystem, sizeof s.operatingSystem);
  status.firmware = Field(s.firmware, sizeof s.firmware);
  const auto point = status.firmware.find('.');
  status.plcType.clear();
  if (point != std::string::npos && point > 0 &&
      status.firmware.find_first_not_of("0123456789") == point) {
    status.plcType = status.firmware.substr(0, point);
  }
  status.project = Field(s.projectName, sizeof s.projectName);
  status.bootProject = Field(s.bootProjectName, sizeof s.bootProjectName);
  status.errorsPending = (s.flags & 0x20) != 0;
  return 0;
}

const PlcStateCommand* FindPlcStateCommand(std::string_view name) {
  const auto* c = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const PlcStateCommand& k) { return name == k.name; });
  return c == std::end(kCommands) ? nullptr : c;
}

int AwaitPlcState(CPcos& channel, int target, zeldra::IClock::Duration limit, bool& reached,
                  PLCState& last) {
  zeldra::IClock& clock = channel.Clock();
  const auto end = clock.Now() + limit;
  reached = false;
  for (;;) {
    const int r = channel.GetPLCState1(&last);
    if (r != 0) return r;
    if (last.state == target) {
      reached = true;
      return 0;
    }
    if (clock.Now() >= end) return 0;
    clock.SleepFor(kPlcStatePoll);
  }
}

}  // namespace transfer
