/*
 * Formats into a stack buffer first, with a second, exactly sized pass only for longer text.
 */
#include "zeldra/format.h"

#include <cstdarg>
#include <cstdio>

namespace zeldra {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  // n leaves out the terminator: 511 characters fit, 512 do not.
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  // The first pass used up args, so it must be started again.
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace zeldra
