#pragma once

// Locale-independent replacements for the C library's sscanf and printf conversions that the
// parameter files use. Every integer is 32 bits wide, as on the drives and in the Windows tool:
// digits beyond 32 bits wrap, and "%lu" of "-5" gives 0xFFFFFFFB.

#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeldra::params_detail {

// One converted value of Scan: `u` for the integer conversions (also the signed ones, in two's
// complement), `d` for "%lf".
struct ScanValue {
  std::uint32_t u = 0;
  double d = 0.0;
};

// Matches `input` against a scanf format with the directives: white space (any amount,
// also none), literal characters, and the conversions %u %d %i %x %f with an optional 'l'.
// Returns the number of conversions made, like sscanf (0 on the first mismatch; never EOF).
// `out` must have room for every conversion of the format.
int Scan(std::string_view input, std::string_view format, ScanValue* out);

// One integer conversion at `pos`, as the scanf conversions do it: white space, an optional
// sign, then digits of `base` 10 or 16 (a 0x prefix allowed) or, with base 0 ("%i"), of the
// base the prefix says (0x hexadecimal, 0 octal, else decimal). Advances `pos` behind the
// digits; false (nothing changed) when no digit was read.
// (Always inline: the readers call it for every number of every line.)
inline bool ScanNumber(std::string_view input, std::size_t& pos, int base, std::uint32_t& value);

// Scans a single integer conversion; true when the format matched up to its conversion.
bool ScanInt(std::string_view input, std::string_view format, std::uint32_t& value);
bool ScanReal(std::string_view input, std::string_view format, double& value);

// printf "%W.Pf" with '.' as the decimal point, whatever the process locale.
std::string FormatFixed(double value, int width, int precision);

// ' ', and '\t' '\n' '\v' '\f' '\r' (9 to 13), as isspace in the C locale.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline std::string_view TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}
inline std::string_view TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsSpace(text[n - 1])) --n;
  return text.substr(0, n);
}
inline std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }
bool EqualsNoCase(std::string_view a, std::string_view b);

// text.find(c, from) and text.find({a, b}, from), inline and sixteen bytes at a time: the
// readers look for a handful of delimiters in every line, where a call per search costs more
// than the search itself.
inline std::size_t FindByte(std::string_view text, char c, std::size_t from);
inline std::size_t FindPair(std::string_view text, char a, char b, std::size_t from);

// The leading decimal number of a text (after white space and an optional sign); 0 when none.
inline std::uint32_t LeadingDecimal(std::string_view text);

// Value of each byte as a digit up to base 16; 99 for every other byte.
struct DigitTable {
  unsigned char value[256];
  constexpr DigitTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = 99;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) {
      value['a' + i] = static_cast<unsigned char>(10 + i);
      value['A' + i] = static_cast<unsigned char>(10 + i);
    }
  }
};
inline constexpr DigitTable kDigitTable;
inline constexpr const unsigned char* kDigitValues = kDigitTable.value;

__attribute__((always_inline)) inline bool ScanNumber(std::string_view in, std::size_t& pos,
                                                      int base, std::uint32_t& value) {
  const char* p = in.data() + pos;
  const char* const end = in.data() + in.size();
  while (p < end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // A 0x prefix counts only with a hexadecimal digit behind it.
  if (base != 10 && end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      kDigitValues[static_cast<unsigned char>(p[2])] < 16) {
    base = 16;
    p += 2;
  } else if (base == 0) {
    base = p < end && *p == '0' ? 8 : 10;
  }
  const char* const first = p;
  std::uint32_t v = 0;
  if (base == 10) {
    for (; p < end; ++p) {
      const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (d > 9) break;
      v = v * 10u + d;
    }
  } else {
    const auto b = static_cast<unsigned>(base);
    for (; p < end; ++p) {
      const unsigned d = kDigitValues[static_cast<unsigned char>(*p)];
      if (d >= b) break;
      v = v * b + d;
    }
  }
  if (p == first) return false;
  value = negative ? 0u - v : v;
  pos = static_cast<std::size_t>(p - in.data());
  return true;
}

inline std::size_t FindByte(std::string_view text, char c, std::size_t from) {
  const std::size_t n = text.size();
  const char* const d = text.data();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, want));
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < n; ++i) {
    if (d[i] == c) return i;
  }
  return std::string_view::npos;
}

inline std::size_t FindPair(std::string_view text, char a, char b, std::size_t from) {
  const std::size_t n = text.size();
  const char* const d = text.data();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi8(a);
  const __m128i wantB = _mm_set1_epi8(b);
  // Byte i + 16 is read for the second byte of a pair at i + 15.
  for (; i + 17 <= n; i += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 1));
    const int hits = _mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(first, wantA), _mm_cmpeq_epi8(second, wantB)));
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  for (; i + 1 < n; ++i) {
    if (d[i] == a && d[i + 1] == b) return i;
  }
  return std::string_view::npos;
}

inline std::uint32_t LeadingDecimal(std::string_view text) {
  std::uint32_t v = 0;
  std::size_t pos = 0;
  ScanNumber(text, pos, 10, v);
  return v;
}

}  // namespace zeldra::params_detail
