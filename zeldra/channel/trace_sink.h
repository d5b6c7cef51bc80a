#pragma once

// The channel's side of the frame trace (internal): one pointer test when the trace is off.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zeldra/clock.h"

namespace zeldra::trace {

extern std::atomic<bool> g_traceOn;

inline bool TraceOn() { return g_traceOn.load(std::memory_order_relaxed); }

// A frame of `length` bytes sent (tx) or received (rx), time-stamped by `clock`.
void TraceFrame(IClock& clock, bool sent, const uint8_t* frame, std::size_t length);
// A link event: "link open", "link close", "link broken", "time-out ...".
void TraceEvent(IClock& clock, const std::string& text);

}  // namespace zeldra::trace
