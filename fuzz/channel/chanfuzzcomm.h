#pragma once

// chanfuzzcomm.so: a link driver that answers every frame the channel sends with a frame built
// from the next bytes of the fuzz input. Per answer:
//   control byte: 0x01 corrupt the check word, 0x02 answer with another sequence number,
//                 0x04 deliver only the first half of the frame, 0x08 take the length word
//                 raw from two input bytes (it may exceed 256), 0x10 no answer at all
//   status byte, info byte, length (one byte, or two with 0x08), then the data bytes.
// When the input runs out the "PLC" stays silent, which the channel sees as a broken link.

#include <cstddef>
#include <cstdint>

extern "C" {
// Replaces the input and drops bytes not yet received.
typedef void (*chanfuzz_feed_t)(const uint8_t* data, size_t size);
}
