/*
 * Turns frames into bytes and a received byte stream back into frames, both guarded by the same
 * table-driven check word. EncodeFrame builds the wire form in one go. FrameReader appends
 * incoming bytes to a buffer and moves a read offset over it, so a caller feeds what has arrived
 * and then calls Next until it returns false.
 */
#include "sim/frame.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tarvo::sim {

namespace {

// One register step per byte value, built bit by bit at compile time.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    // For v = 1 the eight steps give 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312 and
    // finally 0x1189, the entry stored at index 1.
    auto reg = static_cast<uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
      reg = (reg & 1u) != 0 ? static_cast<uint16_t>((reg >> 1) ^ 0x8408u)
                            : static_cast<uint16_t>(reg >> 1);
    }
    table[v] = reg;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint16_t Crc16Kermit(std::span<const uint8_t> bytes, uint16_t init) {
  uint16_t reg = init;
  for (const uint8_t b : bytes) {
    reg = static_cast<uint16_t>((reg >> 8) ^ kCrcTable[(reg ^ b) & 0xFFu]);
  }
  return reg;
}

std::vector<uint8_t> EncodeFrame(const Frame& frame) {
  const std::size_t n = std::min(frame.data.size(), kFrameMaxData);
  std::vector<uint8_t> out;
  out.reserve(kFrameMinSize + n);
  out.push_back(kFrameStart);
  out.push_back(frame.byte1);
  out.push_back(frame.byte2);
  out.push_back(frame.code);
  out.push_back(frame.sub);
  out.push_back(frame.sequence);
  out.push_back(static_cast<uint8_t>(n & 0xFF));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.insert(out.end(), frame.data.begin(), frame.data.begin() + static_cast<std::ptrdiff_t>(n));
  // The check word covers everything from the start byte to the last data byte. It goes out low
  // byte first, like the length, where 256 is sent as 00 01.
  const uint16_t crc = Crc16Kermit(out);
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  return out;
}

void FrameReader::Feed(std::span<const uint8_t> bytes) {
  // Bytes already consumed are removed first, so the buffer does not grow with the length of the
  // connection.
  Compact();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FrameReader::Clear() {
  buffer_.clear();
  start_ = 0;
}

void FrameReader::Compact() {
  if (start_ == 0) return;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  start_ = 0;
}

bool FrameReader::Next(ReadResult& out) {
  const std::size_t avail = buffer_.size() - start_;
  if (avail == 0) return false;
  const uint8_t* p = buffer_.data() + start_;
  if (p[0] != kFrameStart) {
    std::size_t skip = 1;
    while (skip < avail && p[skip] != kFrameStart) ++skip;
    start_ += skip;
    out = ReadResult{};
    out.event = ReadEvent::kSkippedBytes;
    out.skipped = skip;
    return true;
  }
  // The length is in the last two head bytes, so nothing can be decided before all 8 are there;
  // `out` stays untouched.
  if (avail < kFrameHeadSize) return false;
  const std::size_t n = static_cast<std::size_t>(p[6]) | (static_cast<std::size_t>(p[7]) << 8);
  if (n > kFrameMaxData) {
    // Only the start byte goes, because a real frame may begin inside the false head; the next
    // call scans on from there.
    start_ += 1;
    out = ReadResult{};
    out.event = ReadEvent::kBadLength;
    return true;
  }
  const std::size_t total = kFrameMinSize + n;
  if (avail < total) return false;
  out = ReadResult{};
  out.raw.assign(p, p + total);
  out.frame.byte1 = p[1];
  out.frame.byte2 = p[2];
  out.frame.code = p[3];
  out.frame.sub = p[4];
  out.frame.sequence = p[5];
  out.frame.data.assign(p + kFrameHeadSize, p + kFrameHeadSize + n);
  const uint16_t want = Crc16Kermit(std::span<const uint8_t>(p, kFrameHeadSize + n));
  const uint16_t got =
      static_cast<uint16_t>(p[kFrameHeadSize + n] | (p[kFrameHeadSize + n + 1] << 8));
  out.event = want == got ? ReadEvent::kFrame : ReadEvent::kBadCheckWord;
  // A frame with a wrong check word is consumed whole as well, including any start byte within its
  // data.
  start_ += total;
  if (start_ == buffer_.size()) Clear();
  return true;
}

std::string HexBytes(std::span<const uint8_t> bytes, std::size_t limit) {
  std::string s;
  const std::size_t n = std::min(bytes.size(), limit);
  s.reserve(n * 3 + 4);
  // Room for a space, two hex digits and the terminating zero.
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
    s += buf;
  }
  if (bytes.size() > n) s += " ...";
  return s;
}

}  // namespace tarvo::sim
