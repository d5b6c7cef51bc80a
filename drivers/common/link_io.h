#pragma once

#include <cstddef>
#include <cstdint>

// Byte transport of the link drivers on a non-blocking descriptor (socket or tty).

namespace tarvo::link {

// Sends all `length` bytes within `timeoutMs`; false when the peer or the time ran out.
bool WriteAll(int fd, const uint8_t* bytes, std::size_t length, uint32_t timeoutMs, bool socket);

// Reads until `wanted` bytes arrived, the time-out ran out, the peer closed or an error
// occurred; returns the count received. Reads first and waits only when nothing is there.
uint32_t ReadWanted(int fd, uint8_t* buffer, uint32_t wanted, uint32_t timeoutMs, bool socket);

}  // namespace tarvo::link
