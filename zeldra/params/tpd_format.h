#pragma once

// The texts a TPD file is written with, formatted the same way whatever the process locale
// (English month names, '.' as the decimal point), so the reader and the Windows tool read them.

#include <cstdint>
#include <ctime>
#include <string>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// The time stamp line: ';', the date as "%d. %B %Y , " and the time as "%H:%M",
// for example ";18. December 2026 , 10:49".
ZELDRA_EXPORT std::string FormatTpdTimeStampLine(const std::tm& time);

// The P-Nr of a scalar: "%04X.%02X" (group, index) for controller type 2000, else decimal.
ZELDRA_EXPORT std::string FormatTpdNumber(std::uint32_t number, std::uint32_t controllerType);

// The P-Nr of an array element: "%d.%u" (number, element index).
ZELDRA_EXPORT std::string FormatTpdArrayLabel(std::uint32_t number, std::uint32_t index);

// The firmware version of "#FirmVer: ": "%.2f" of the version in hundredths divided by 100.
ZELDRA_EXPORT std::string FormatTpdFirmwareVersion(std::uint32_t hundredths);

}  // namespace zeldra
