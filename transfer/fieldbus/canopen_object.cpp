/*
 * Converts the value text of dictionary objects into a number or into bytes and strips separators,
 * without ever reporting an error: unreadable input counts as 0.
 */
#include "transfer/fieldbus/canopen_object.h"

#include <cstdio>

namespace transfer::fieldbus {

uint32_t DataNumber(const std::string& data) {
  unsigned value = 0;
  if (std::sscanf(data.c_str(), "0x%x", &value) == 1) return value;
  value = 0;
  // Reached only without a readable "0x" number, so "10" gives ten and "0x10" sixteen.
  if (std::sscanf(data.c_str(), "%u", &value) == 1) return value;
  return 0;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
}  // namespace

void HexPairs(const std::string& data, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * 2;
    int hi = 0;
    int lo = 0;
    if (at < data.size()) hi = HexDigit(data[at]);
    if (at + 1 < data.size()) lo = HexDigit(data[at + 1]);
    // "ABC" with a count of 2 gives 0xAB and 0xC0.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
}

std::string StripDotsAndDashes(const std::string& data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    if (c != '.' && c != '-') out += c;
  }
  return out;
}

}  // namespace transfer::fieldbus
