/*
 * Builds the single texts of a TPD file from the arguments alone, without shared state. Month
 * names come from a table here and not from strftime, which would follow the locale.
 */
#include "zeldra/params/tpd_format.h"

#include <cstdio>

#include "zeldra/params/c_scan.h"

namespace zeldra {

namespace {
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
}

std::string FormatTpdTimeStampLine(const std::tm& time) {
  // A month outside 0 to 11 is printed as January instead of indexing past the table.
  const int month = time.tm_mon >= 0 && time.tm_mon < 12 ? time.tm_mon : 0;
  char buf[96];
  std::snprintf(buf, sizeof buf, ";%02d. %s %04d , %02d:%02d", time.tm_mday, kMonthNames[month],
                time.tm_year + 1900, time.tm_hour, time.tm_min);
  return buf;
}

std::string FormatTpdNumber(std::uint32_t number, std::uint32_t controllerType) {
  char buf[32];
  if (controllerType == 2000) {
    // The low byte is the index and the rest the group: 0x200105 gives "2001.05".
    std::snprintf(buf, sizeof buf, "%04X.%02X", number >> 8, number & 0xFFu);
  } else {
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(number));
  }
  return buf;
}

std::string FormatTpdArrayLabel(std::uint32_t number, std::uint32_t index) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%u", static_cast<int>(number), index);
  return buf;
}

std::string FormatTpdFirmwareVersion(std::uint32_t hundredths) {
  // 215 becomes "2.15".
  return params_detail::FormatFixed(hundredths / 100.0, 0, 2);
}

}  // namespace zeldra
