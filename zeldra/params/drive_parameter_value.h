#pragma once

#include <cstdint>
#include <string>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// One value line of a TPD parameter data file.
class ZELDRA_EXPORT CDriveParameterValue {
 public:
  std::uint32_t keyWord = 0;  // (key AND 0xFFFFFF) OR (data set << 24)
  std::string valueText;      // exactly as written in the file
  std::string name;
  std::uint32_t number = 0;
  std::uint32_t arrayIndex = 0;  // element index of an array, 0 otherwise

  // The key (bits 0-23) and the data set (bits 24-31, 255 for "none") of `keyWord`.
  std::uint32_t Key() const { return keyWord & 0xFFFFFFu; }
  std::int32_t DataSet() const;

  // Parses `valueText` as a 32-bit integer: "16#%lx", "0x%lx", "-0x%lx" (negated), "%lu",
  // "%li", the first that matches. 1 on success, 0 otherwise (`value` unchanged).
  int GetParameterValue(unsigned long& value) const;
  // Parses `valueText` with "%lf" (decimal point '.', whatever the locale). 1 or 0.
  int GetParameterValue(double& value) const;
  // Sets `valueText` to "16#%lx" of the low 32 bits of `value` (lower-case digits).
  void SetParameterValue(unsigned long value);
};

}  // namespace zeldra
