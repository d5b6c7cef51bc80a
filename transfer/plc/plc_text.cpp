/*
 * Formats the current local time, read anew on each call; month names follow the program's C
 * locale.
 */
#include "transfer/plc/plc_text.h"

#include <ctime>

namespace transfer::plc {
namespace {

std::string Format(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[128];
  // strftime answers 0 if the buffer is too small, which gives an empty text.
  const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

}  // namespace

std::string TimeText() { return Format("%H:%M:%S"); }
std::string DateTimeText() { return Format("%B %d. %Y, %H:%M:%S"); }

}  // namespace transfer::plc
