/*
 * Reads decimal integers from settings text and edits or compares strings, keeping no state
 * between calls. Both integer readers skip white space, take an optional sign and stop at the
 * first character that is not a digit, clamping large values. The two replacing functions copy
 * into a new string and resume after each hit, so text they insert is not searched again.
 */
#include "transfer/settings/settings_text.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "transfer/common/text.h"

namespace settings_text {

using transfer::IsSpace;

int32_t Atoi(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int64_t value = 0;
  // The limit is a magnitude: 2147483648 for negative input and 2147483647 otherwise, so the int32
  // minimum is reachable.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // Checking after each digit keeps value small enough that the next multiplication by ten
    // cannot overflow 64 bits.
    if (value > limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t AtoiUnsigned(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  if (i < s.size() && s[i] == '-') return Atoi(s);
  if (i < s.size() && s[i] == '+') ++i;
  uint64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(s[i] - '0');
    if (value > std::numeric_limits<uint32_t>::max()) {
      value = std::numeric_limits<uint32_t>::max();
      break;
    }
  }
  // The bits are kept, so "4294967295" returns -1; casting back to uint32_t restores the number.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string RemoveAll(std::string_view s, std::string_view what) {
  if (what.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(what, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    pos = hit + what.size();
  }
  out.append(s.substr(pos));
  return out;
}

int ReplaceAll(std::string& s, std::string_view what, std::string_view with) {
  if (what.empty()) return 0;
  std::string out;
  int count = 0;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(with);
    pos = hit + what.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(s, pos, std::string::npos);
  s = std::move(out);
  return count;
}

bool IsPathPrefix(std::string_view prefix, std::string_view s) {
  if (prefix.size() > s.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char a = prefix[i];
    const char b = s[i];
    const bool sepA = a == '\\' || a == '/';
    const bool sepB = b == '\\' || b == '/';
    // Separators match each other, but no component boundary is required: "/da" is a prefix of
    // "/data".
    if (sepA != sepB) return false;
    if (!sepA && a != b) return false;
  }
  return true;
}

}  // namespace settings_text
