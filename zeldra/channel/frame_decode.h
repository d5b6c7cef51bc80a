#pragma once

// The decoder of the frame trace: one line of text per frame of the PLC frame protocol. Plain
// standard library, so the simulator compiles it in and both sides print the same form.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeldra::trace {

// Name of a service code ("get status"), or nullptr when the code is not known.
const char* ServiceName(uint8_t service);

// Names of the set status bits ("BUSY|INFO") and info bits ("QSINFO_NO_DATA"), "-" when none.
std::string StatusBitNames(uint8_t status);
std::string InfoBitNames(uint8_t info);

// Describes one frame: "request" frames carry service and sub-code in bytes 3 and 4, answers
// carry status and info. The text holds the decoded head, the check word and whether it
// matched ("ok", "BAD (expected ....)", "missing" for a truncated frame) and the data in hex.
// With maskWriteValues the values of write elements (and the check word, which would give
// them away) are shown as "**": their address and size stay visible.
std::string DescribeFrame(const uint8_t* frame, std::size_t length, bool request,
                          bool maskWriteValues = false);

// One trace line: time stamp in seconds with microseconds, the direction ("tx", "rx" or
// "--" for link events) and the text, ending with a line break.
std::string TraceLine(int64_t microseconds, const char* direction, const std::string& text);

}  // namespace zeldra::trace
