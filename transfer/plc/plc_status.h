#pragma once
// The PLC's status as tarvoctl's "status" and the Python module report it, and the state
// commands with the state each one leads to, awaited by polling the keep-alive state.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

namespace transfer {

// The fields of the full status and the keep-alive state. Texts end at the first zero or at
// their field's end and are as the PLC sent them (not yet made fit for a terminal).
struct PlcStatusFields {
  uint8_t stateCode = 0;
  std::string state;  // PlcStateText without its leading blank: "RUN", "STOP", ...
  std::string operatingSystem;
  std::string firmware;
  std::string plcType;  // the digits before the firmware text's first '.'; empty when none
  std::string project;
  std::string bootProject;
  bool errorsPending = false;  // flag 0x20 of the full status
};

// Reads the keep-alive state and the full status: 0, or the channel's result of the call
// that failed (the reason stays on the channel).
int ReadPlcStatus(CPcos& channel, PlcStatusFields& status);

// A state command by its name, and the state the PLC reports once it has carried it out.
struct PlcStateCommand {
  const char* name;  // "reset", "stop", "warm", "cold", "activate"
  CPcos::PlcCommand command;
  int target;  // PLC_STATE_*; 0 for a command that leads to no fixed state
};
// The command of `name`; nullptr for any other name.
const PlcStateCommand* FindPlcStateCommand(std::string_view name);

inline constexpr std::chrono::milliseconds kPlcStatePoll{200};

// Polls the keep-alive state every kPlcStatePoll on the channel's clock until it is `target`
// or `limit` has passed. Returns the channel's result (0 when every poll was answered);
// `reached` tells whether the state came, `last` holds the state seen last.
int AwaitPlcState(CPcos& channel, int target, zeldra::IClock::Duration limit, bool& reached,
                  PLCState& last);

}  // namespace transfer
