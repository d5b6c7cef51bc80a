// The frame decoder of the trace.
#include "zeldra/channel/frame_decode.h"

#include <cinttypes>
#include <cstdio>

namespace zeldra::trace {

namespace {

// Bytes 0 to 7 form the head: start byte at 0, service or status at 3, sub-code or info at 4,
// sequence number at 5 and data length at 6 and 7. The check word follows the data.
constexpr std::size_t kHead = 8;
constexpr std::size_t kCheck = 2;
constexpr uint16_t kWriteValuesKind = 0x0291;
constexpr std::size_t kListHead = 6;
constexpr std::size_t kWriteElement = 16;
constexpr uint8_t kVariableListService = 32;

// Works bit by bit, lowest bit first, with 0x8408 being 0x1021 reflected. A single byte 0x01 gives
// 0x1189.
uint16_t Crc16(const uint8_t* bytes, std::size_t count) {
  uint16_t reg = 0;
  for (std::size_t i = 0; i < count; ++i) {
    reg = static_cast<uint16_t>(reg ^ bytes[i]);
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 1U) != 0 ? static_cast<uint16_t>((reg >> 1) ^ 0x8408U)
                            : static_cast<uint16_t>(reg >> 1);
    }
  }
  return reg;
}

// Low byte first: the bytes 91 02 read as 0x0291. The caller must have checked that two bytes are
// there.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// `masked` is either empty or holds one flag per byte of `p`; a shorter one would be read past its
// end.
std::string Hex(const uint8_t* p, std::size_t n, const std::string& masked) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    if (!masked.empty() && masked[i] != 0) {
      out += "**";
      continue;
    }
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    out += buf;
  }
  return out;
}

// Marks the value bytes of the write elements of a write list (service 32, kind 0x0291); empty
// when the data is no write list.
std::string WriteValueMask(const uint8_t* data, std::size_t n) {
  // The size test must come first, since the kind at offset 0 and the count at offset 4 are read
  // from the list head.
  if (n < kListHead || U16(data) != kWriteValuesKind) return {};
  std::string mask(n, '\0');
  const std::size_t count = U16(data + 4);
  std::size_t at = kListHead;
  // `at` never passes `n`, so the subtraction cannot wrap. With one element of size 2 and n = 24,
  // `at` goes from 6 to 22 past the element head, then marks bytes 22 and 23 and ends at 24.
  for (std::size_t i = 0; i < count && n - at >= kWriteElement; ++i) {
    const std::size_t size = U16(data + at + 10);
    at += kWriteElement;
    for (std::size_t k = 0; k < size && at < n; ++k) mask[at++] = 1;
  }
  // A list that does not parse to its end is masked whole past its head.
  if (at != n) {
    for (std::size_t k = kListHead; k < n; ++k) mask[k] = 1;
  }
  return mask;
}

}  // namespace

const char* ServiceName(uint8_t service) {
  switch (service) {
    case 0:
      return "reset";
    case 1:
      return "stop";
    case 2:
      return "command 2";
    case 3:
      return "warm start";
    case 4:
      return "cold start";
    case 5:
      return "activate";
    case 10:
      return "idle";
    case 11:
      return "get status";
    case 13:
      return "log in";
    case 14:
      return "log out";
    case 32:
      return "variable list";
    case 33:
      return "read and clear errors";
    case 34:
      return "start string read";
    case 35:
      return "continue list";
    case 36:
      return "next segment";
    case 37:
      return "data request";
    case 80:
      return "begin download";
    case 81:
      return "file block";
    case 82:
      return "end download";
    case 83:
      return "activate file";
    case 85:
      return "begin upload";
    case 86:
      return "request block";
    case 87:
      return "end upload";
    case 88:
      return "remove boot project";
    default:
      return nullptr;
  }
}

// Lists the lowest bit first: 0x18 gives "MORE_DATA|ERROR". Bits without a name appear as their
// hex value, so no set bit is dropped.
std::string StatusBitNames(uint8_t status) {
  static const char* const kNames[8] = {"BUSY",  "UNKNOWN", "0x04",   "MORE_DATA",
                                        "ERROR", "INFO",    "DENIED", "0x80"};
  std::string out;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((status & (1U << bit)) == 0) continue;
    if (!out.empty()) out += '|';
    out += kNames[bit];
  }
  return out.empty() ? "-" : out;
}

std::string InfoBitNames(uint8_t info) {
  static const char* const kNames[8] = {
      "QSINFO_ERR_DETECT",     "QSINFO_WRONG_MODE",   "QSINFO_NO_DATA",   "QSINFO_TOO_MANY_DATA",
      "QSINFO_UNEXPECT_ORDER", "QSINFO_DEBUG_ACTIVE", "QSINFO_SPS_ON_BP", "0x80"};
  std::string out;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((info & (1U << bit)) == 0) continue;
    if (!out.empty()) out += '|';
    out += kNames[bit];
  }
  return out.empty() ? "-" : out;
}

// Tolerates damaged frames: a short head, a wrong start byte or missing data is reported in the
// text, and decoding goes on as far as the bytes reach.
std::string DescribeFrame(const uint8_t* frame, std::size_t length, bool request,
                          bool maskWriteValues) {
  char buf[160];
  if (length < kHead) {
    return "truncated head (" + std::to_string(length) + " of 8 bytes): " + Hex(frame, length, {});
  }
  std::string out;
  if (frame[0] != 0xCC) out += "bad start byte, ";
  const std::size_t declared = U16(frame + 6);
  if (request) {
    const char* name = ServiceName(frame[3]);
    std::snprintf(buf, sizeof buf, "service %u (%s) sub %u seq %u", frame[3],
                  name != nullptr ? name : "unknown", frame[4], frame[5]);
  } else {
    std::snprintf(buf, sizeof buf, "answer seq %u status 0x%02x [%s] info 0x%02x [%s]", frame[5],
                  frame[3], StatusBitNames(frame[3]).c_str(), frame[4],
                  InfoBitNames(frame[4]).c_str());
  }
  out += buf;
  out += " len " + std::to_string(declared);
  const std::size_t have = length - kHead;
  // The declared length comes from the frame and may exceed what arrived, so the smaller value
  // bounds every read of the data.
  const std::size_t data = have < declared ? have : declared;
  std::string mask;
  if (maskWriteValues && request && frame[3] == kVariableListService) {
    // The mask covers the data alone, so its index 0 is frame byte 8, matching the pointer passed
    // to Hex below.
    mask = WriteValueMask(frame + kHead, data);
  }
  // The check word is read only when the data and both its bytes are present. With 4 bytes
  // declared and 13 received, 5 of the 6 bytes after the head are there and the check counts as
  // missing.
  if (have < declared + kCheck) {
    out += " check missing (truncated, " + std::to_string(have) + " of " +
           std::to_string(declared + kCheck) + " bytes after the head)";
  } else {
    const uint16_t sent = U16(frame + kHead + declared);
    // The check word covers the head as well as the data, but not itself.
    const uint16_t expected = Crc16(frame, kHead + declared);
    // With a mask, the expected word is left out too, since either number would help to work out
    // the hidden values.
    if (!mask.empty()) {
      out += sent == expected ? " check **** ok" : " check **** BAD";
    } else if (sent == expected) {
      std::snprintf(buf, sizeof buf, " check 0x%04x ok", sent);
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, " check 0x%04x BAD (expected 0x%04x)", sent, expected);
      out += buf;
    }
  }
  if (data > 0) out += " data " + Hex(frame + kHead, data, mask);
  return out;
}

std::string TraceLine(int64_t microseconds, const char* direction, const std::string& text) {
  char stamp[48];
  const int64_t whole = microseconds / 1000000;
  const int64_t part = (microseconds % 1000000 + 1000000) % 1000000;
  // Padding the fraction to six digits keeps its weight: 1000005 prints as "1.000005", not "1.5".
  std::snprintf(stamp, sizeof stamp, "%" PRId64 ".%06" PRId64 " ", whole, part);
  return stamp + std::string(direction) + " " + text + "\n";
}

}  // namespace zeldra::trace
