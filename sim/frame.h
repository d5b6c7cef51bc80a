#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Frames of the PLC run-time system as the PLC sees them. This code is kept apart from the
// channel's own frame code in the library on purpose: a mistake on one side must not be
// mirrored on the other. Both are pinned to the same check-word vectors.

namespace tarvo::sim {

inline constexpr uint8_t kFrameStart = 0xCC;
inline constexpr uint8_t kFrameByte1 = 0x01;
inline constexpr uint8_t kFrameByte2 = 0x00;
inline constexpr std::size_t kFrameHeadSize = 8;
inline constexpr std::size_t kFrameCheckSize = 2;
inline constexpr std::size_t kFrameMaxData = 256;
inline constexpr std::size_t kFrameMinSize = kFrameHeadSize + kFrameCheckSize;
inline constexpr std::size_t kFrameMaxSize = kFrameMinSize + kFrameMaxData;
// Register value after the three fixed bytes 0xCC 0x01 0x00.
inline constexpr uint16_t kCrcAfterFixedBytes = 0xB6E1;

// CRC-16/KERMIT (reflected 0x1021, i.e. 0x8408 bit-wise, initial 0, no final inversion),
// updated from `init` through a 256-entry table. "123456789" gives 0x2189.
uint16_t Crc16Kermit(std::span<const uint8_t> bytes, uint16_t init = 0);

// One frame, request or response. For a request `code` is the service and `sub` the sub byte;
// for a response they are the status and the info byte.
struct Frame {
  uint8_t byte1 = kFrameByte1;
  uint8_t byte2 = kFrameByte2;
  uint8_t code = 0;
  uint8_t sub = 0;
  uint8_t sequence = 0;
  std::vector<uint8_t> data;
};

// The wire form of a frame with its check word; data longer than 256 bytes is cut to 256.
std::vector<uint8_t> EncodeFrame(const Frame& frame);

// The next sequence number after `n`: 255 is followed by 1, 0 is never used.
constexpr uint8_t NextSequence(uint8_t n) { return n == 255 ? 1 : static_cast<uint8_t>(n + 1); }

// What the reader found in the byte stream.
enum class ReadEvent {
  kFrame,         // a well-formed frame
  kSkippedBytes,  // bytes before a start byte were dropped
  kBadLength,     // a head announced more than 256 data bytes; its start byte was dropped
  kBadCheckWord,  // a whole frame whose check word is wrong was dropped
};

struct ReadResult {
  ReadEvent event = ReadEvent::kFrame;
  Frame frame;               // kFrame; for kBadCheckWord the frame as received
  std::vector<uint8_t> raw;  // the frame's bytes on the wire (kFrame, kBadCheckWord)
  std::size_t skipped = 0;   // kSkippedBytes: how many
};

// Cuts a byte stream into frames. Bytes are fed as they arrive; Next() hands out one event at a
// time and returns false while more bytes are needed. The reader resynchronises on the next
// start byte after garbage or a bad length.
class FrameReader {
 public:
  void Feed(std::span<const uint8_t> bytes);
  bool Next(ReadResult& out);
  // Bytes held back waiting for the rest of a frame.
  std::size_t Pending() const { return buffer_.size() - start_; }
  void Clear();

 private:
  void Compact();
  std::vector<uint8_t> buffer_;
  std::size_t start_ = 0;
};

// Hex text of bytes, "cc 01 00 ..." (for traces and test messages).
std::string HexBytes(std::span<const uint8_t> bytes, std::size_t limit = 64);

}  // namespace tarvo::sim
