#pragma once

// IEC 61131-3 direct addresses as tarvoctl's read and write commands take them:
//   %<I|Q|M><B|W|D>[AREA.]OFFSET     %MD3.100  %MW100  %IB0  %QD2
//   %<I|Q|M>X[AREA.]OFFSET.BIT       %MX1.5.3  %IX0.7
// AREA is the top byte of the address word (0 to 255, 3 for the drives behind the PLC);
// OFFSET the byte address below 0xFFFFFF. Values are 32-bit: -2147483648 to 4294967295,
// decimal or 0x hexadecimal, and must fit the variable's size.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/common/result.h"

namespace tarvoctl {

struct IecAddress {
  char letter = 'M';
  uint32_t size = 4;  // bytes: 1 (X, B), 2 (W), 4 (D)
  uint32_t area = 0;  // already shifted into the top byte
  uint32_t offset = 0;
  uint32_t bit = 8;  // 0..7 for X, 8 the whole variable
};

// Parses one unsigned decimal field of at most `limit`; advances `pos`.
inline bool ParseIecNumber(const std::string& s, size_t& pos, uint32_t limit, uint32_t& out) {
  if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
  uint64_t v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + static_cast<uint64_t>(s[pos] - '0');
    if (v > limit) return false;
    ++pos;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

// The address, or a failure naming the text with examples.
inline transfer::ResultOf<IecAddress> ParseIecAddress(const std::string& text) {
  using Parsed = transfer::ResultOf<IecAddress>;
  const auto bad = [&text] {
    return Parsed::Failure("bad address \"" + text +
                           "\" (examples: %MD3.100 %MW100 %MX1.5.3 %IB0)");
  };
  IecAddress a;
  if (text.size() < 4 || text[0] != '%') return bad();
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[2])));
  if (letter != 'I' && letter != 'Q' && letter != 'M') return bad();
  a.letter = letter;
  switch (kind) {
    case 'X':
    case 'B':
      a.size = 1;
      break;
    case 'W':
      a.size = 2;
      break;
    case 'D':
      a.size = 4;
      break;
    default:
      return bad();
  }
  uint32_t fields[3] = {};
  int count = 0;
  size_t pos = 3;
  for (;;) {
    if (count == 3 || !ParseIecNumber(text, pos, 0xFFFFFE, fields[count])) return bad();
    ++count;
    if (pos == text.size()) break;
    if (text[pos] != '.') return bad();
    ++pos;
  }
  const int wanted = kind == 'X' ? 2 : 1;
  if (count != wanted && count != wanted + 1) return bad();
  int i = 0;
  if (count == wanted + 1) {
    if (fields[0] > 255) return bad();
    a.area = fields[i++] << 24;
  }
  a.offset = fields[i++];
  if (kind == 'X') {
    if (fields[i] > 7) return bad();
    a.bit = fields[i];
  }
  return Parsed::Success(a);
}

// Parses a value for a variable of `size` bytes into its 32-bit pattern, or a failure naming
// the text.
inline transfer::ResultOf<uint32_t> ParseIecValue(const std::string& text, uint32_t size,
                                                  bool isBit) {
  using Parsed = transfer::ResultOf<uint32_t>;
  const auto bad = [&] {
    return Parsed::Failure("bad value \"" + text + "\" for a " + std::to_string(size) +
                           "-byte variable");
  };
  if (text.empty()) return bad();
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') return bad();
  if (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return bad();
  if (isBit) {
    if (v != 0 && v != 1) return bad();
  } else if (size < 4) {
    const long long hi = (1LL << (8 * size)) - 1;
    const long long lo = -(1LL << (8 * size - 1));
    if (v > hi || v < lo) return bad();
  }
  const uint32_t mask = size < 4 ? (1u << (8 * size)) - 1 : 0xFFFFFFFFu;
  return Parsed::Success(static_cast<uint32_t>(static_cast<int64_t>(v)) & mask);
}

}  // namespace tarvoctl
