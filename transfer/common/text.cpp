/*
 * Trims and folds ASCII text, formats printf arguments into a string and makes control bytes
 * visible. The helpers share no state, and those that change text build a new string and leave the
 * input as it was. TerminalText and TerminalLines are one pass, Sanitised, which differs only in
 * how it treats line ends.
 */
#include "transfer/common/text.h"

#include <cstdarg>
#include <cstdio>

namespace transfer {

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsSpace(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsSpace(s[b])) ++b;
  // The scan from the right stops at b, so text of nothing but white space gives an empty string
  // instead of a negative length.
  size_t e = s.size();
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

namespace {
constexpr char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string ToUpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

std::string ToLowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  // The result is the full length without the terminator, so 511 characters still fit the buffer
  // and 512 take the second pass.
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  // The first pass has used up the argument list, so it has to be started again before the
  // arguments are read a second time.
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<size_t>(n));
  return big;
}

namespace {

std::string Sanitised(std::string_view text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // With keepLines, "a\r\nb" becomes "a\nb", while the CR in "x\ry" falls through and is shown
    // as \x0D.
    if (keepLines && (b == '\n' || (b == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')))) {
      if (b == '\n') out += '\n';
    } else if ((b < 0x20 && b != '\t') || (b >= 0x7F && b <= 0x9F)) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view text) { return Sanitised(text, false); }

std::string TerminalLines(std::string_view text) { return Sanitised(text, true); }

}  // namespace transfer
