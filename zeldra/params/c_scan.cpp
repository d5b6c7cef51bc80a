/*
 * Converts numbers from and to text without the process locale. Scan walks a format and the input
 * side by side and leaves the conversions to ScanNumber and ConvertReal, which move the shared
 * input position only on success. ScanInt and ScanReal wrap it for formats with one conversion.
 */
#include "zeldra/params/c_scan.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace zeldra::params_detail {

namespace {

// Without the cast a byte from 0x80 up could be a negative index where char is signed.
int DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

}  // namespace

namespace {

// White space and the sign are taken here because from_chars skips no blanks and accepts no plus.
bool ConvertReal(std::string_view in, std::size_t& pos, double& value) {
  std::size_t p = pos;
  while (p < in.size() && IsSpace(in[p])) ++p;
  bool negative = false;
  if (p < in.size() && (in[p] == '+' || in[p] == '-')) {
    negative = in[p] == '-';
    ++p;
  }
  const char* begin = in.data() + p;
  const char* end = in.data() + in.size();
  double v = 0.0;
  std::from_chars_result r{};
  // from_chars wants hexadecimal digits without their 0x, so the prefix is stepped over.
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X') &&
      (DigitValue(begin[2]) < 16 || begin[2] == '.')) {
    r = std::from_chars(begin + 2, end, v, std::chars_format::hex);
    // For "0x." with no digit behind it the plain conversion reads the 0 and stops before the x.
    if (r.ec == std::errc::invalid_argument) r = std::from_chars(begin, end, v);
  } else {
    r = std::from_chars(begin, end, v, std::chars_format::general);
  }
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // strtod gives HUGE_VAL or 0 here; the digits are consumed either way.
    v = std::isinf(v) ? v : 0.0;
  }
  value = negative ? -v : v;
  pos = static_cast<std::size_t>(r.ptr - in.data());
  return true;
}

}  // namespace

// Folds ASCII letters only; other bytes must be equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int Scan(std::string_view input, std::string_view format, ScanValue* out) {
  std::size_t in = 0;
  int count = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    const char c = format[f];
    if (IsSpace(c)) {
      while (in < input.size() && IsSpace(input[in])) ++in;
      continue;
    }
    if (c != '%') {
      // The conversions made so far still count: "7;" against "%u.%u" returns 1 with 7 in out[0].
      if (in >= input.size() || input[in] != c) return count;
      ++in;
      continue;
    }
    ++f;
    // The 'l' changes nothing, since ScanValue fixes the widths.
    if (f < format.size() && format[f] == 'l') ++f;
    if (f >= format.size()) return count;
    const char conv = format[f];
    bool ok = false;
    switch (conv) {
      case 'u':
      case 'd':
        ok = ScanNumber(input, in, 10, out[count].u);
        break;
      case 'x':
      case 'X':
        ok = ScanNumber(input, in, 16, out[count].u);
        break;
      case 'i':
        ok = ScanNumber(input, in, 0, out[count].u);
        break;
      case 'f':
        ok = ConvertReal(input, in, out[count].d);
        break;
      default:
        return count;
    }
    if (!ok) return count;
    ++count;
  }
  return count;
}

bool ScanInt(std::string_view input, std::string_view format, std::uint32_t& value) {
  // The format must hold exactly one conversion, as there is room for one value. Text behind it
  // goes unchecked: "5" matches "%u;".
  ScanValue v;
  if (Scan(input, format, &v) != 1) return false;
  value = v.u;
  return true;
}

bool ScanReal(std::string_view input, std::string_view format, double& value) {
  ScanValue v;
  if (Scan(input, format, &v) != 1) return false;
  value = v.d;
  return true;
}

std::string FormatFixed(double value, int width, int precision) {
  // The largest double has 309 digits before the point; with sign and point that leaves 89
  // decimals.
  char buf[400];
  std::string text;
  if (std::isnan(value)) {
    text = std::signbit(value) ? "-nan" : "nan";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-inf" : "inf";
  } else {
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    // A number that does not fit gives an empty text, which is then padded.
    text.assign(buf, r.ec == std::errc() ? r.ptr : buf);
  }
  // Pads on the left only: 1.5 with width 8 and precision 2 gets four blanks before "1.50". Longer
  // text is not cut.
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace zeldra::params_detail
