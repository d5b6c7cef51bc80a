// PLC state and control services.
#include <cstring>

#include "zeldra/channel/pcos.h"
#include "zeldra/channel/pcos_messages.h"

using zeldra::channel::Message;

namespace {

constexpr uint8_t kServiceGetStatus = 11;
constexpr int kLastStateCommand = 5;  // commands 0 to 5 are the service codes themselves
constexpr unsigned kStateAnswerSize = 100;

constexpr Message kMsgNullRecord{3, "Nullpointer pps"};
constexpr Message kMsgGetStatus{0, "plcGetStatus()"};
constexpr Message kMsgGetStatusFailed{-3, "getStatus() failed"};

}  // namespace

// Every text starts with a space, so code that joins or compares these texts has to count it in.
// The pointers refer to string literals and must not be freed.
const char* PlcStateText(int state) {
  switch (state) {
    case PLC_STATE_POWER_ON:
      return " POWER_ON";
    case PLC_STATE_RUN:
      return " RUN";
    case PLC_STATE_STOP:
      return " STOP";
    case PLC_STATE_HALT:
      return " HALT";
    case PLC_STATE_LOADING:
      return " LOADING";
    default:
      return " UNKNOWN";
  }
}

int CPcos::GetPLCState(ExtendedPLCState* state) {
  ServiceGuard guard(*this, [&] {
    if (state != nullptr) return 0;
    Report(kMsgNullRecord);
    return 3;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  // Reported once the lock is held: a refused re-entrant call leaves the last error alone.
  Report(kMsgGetStatus);
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceGetStatus, 0, nullptr, 0);
  if (module_ == nullptr) {
    Report(zeldra::channel::kMsgClosedAtFrame);
    return -1;
  }
  if (!_Transmit(d)) {
    if (module_ != nullptr) Report(zeldra::channel::kMsgTransmitFailed);
    return -1;
  }
  uint8_t status = 0;
  uint8_t info = 0;
  const int n = _GetResponse(d, status, info, nullptr, 0);
  if (n < 0) {
    Report(zeldra::channel::kMsgNoResponse);
    return -1;
  }
  if (status != 0) {
    Report(kMsgGetStatusFailed);
    return -1;
  }
  // An answer longer than the record is not taken; a shorter one leaves no stale bytes behind.
  if (static_cast<unsigned>(n) <= sizeof(ExtendedPLCState)) {
    std::memset(state, 0, sizeof(ExtendedPLCState));
    std::memcpy(state, d.frame + zeldra::channel::kFrameHead, static_cast<size_t>(n));
  }
  return 0;
}

int CPcos::GetPLCState1(PLCState* state) {
  ServiceGuard guard(*this, [&] {
    if (state != nullptr) return 0;
    Report(kMsgNullRecord);
    return 3;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  Report(kMsgGetStatus);
  return plcCommIdle(state) == 1 ? 0 : -1;
}

int CPcos::SetPLCState(int command) {
  ServiceGuard guard(*this, [&] { return command < 0 || command > kLastStateCommand ? 3 : 0; });
  if (guard.Refusal() != 0) return guard.Refusal();
  if (module_ == nullptr) {
    Report(zeldra::channel::kMsgClosedAtCommand);
    return -1;
  }
  DATAGRAM d{};
  _FuelleRahmen(d, static_cast<uint8_t>(command), 0, nullptr, 0);
  if (!_Transmit(d)) {
    Report(zeldra::channel::kMsgTransmitFailed);
    return -1;
  }
  uint8_t status = 0;
  uint8_t info = 0;
  uint8_t answer[kStateAnswerSize];
  _GetResponse(d, status, info, answer, sizeof answer);
  return 0;
}
