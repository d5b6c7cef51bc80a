#pragma once

#include <cstdint>
#include <string>

namespace tarvo::sim {

// Misbehaviour the simulated PLC shows on demand, so that the channel's recovery paths can be
// proven against a real peer.
enum class FaultKind {
  kBusy,              // answer "busy" (status 0x01, no data) instead of serving the request
  kStatus,            // OR `status` and `info` into the answer's status and info bytes
  kCorruptCheckWord,  // send the answer with a wrong check word
  kStaleSequence,     // send an answer with the previous sequence number before the right one
  kSilence,           // do not answer (the request is not served)
  kDelay,             // wait `delay_ms` before sending the answer
  kDrop,              // close the connection instead of answering
};

inline constexpr int kAnyService = -1;
inline constexpr int kForever = -1;

// One fault rule. A request of `service` (or any with kAnyService) counts against the rule:
// the first `skip` matching requests pass untouched, the next `count` (kForever: all) get the
// fault. So {kDrop, kAnyService, skip N, count 1} drops the link after N answered frames.
struct Fault {
  FaultKind kind = FaultKind::kBusy;
  int service = kAnyService;
  int count = 1;
  int skip = 0;
  uint8_t status = 0;
  uint8_t info = 0;
  int delay_ms = 0;
};

// "busy", "status", "corrupt-check-word", "stale-sequence", "silence", "delay", "drop".
const char* FaultKindName(FaultKind kind);
bool FaultKindFromName(const std::string& name, FaultKind& kind);

}  // namespace tarvo::sim
