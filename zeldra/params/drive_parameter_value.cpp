/*
 * Converts the value text of one TPD line to and from numbers; the text is the stored form, and
 * each getter parses it anew.
 */
#include "zeldra/params/drive_parameter_value.h"

#include <cstdio>

#include "zeldra/params/c_scan.h"

namespace zeldra {

using params_detail::Scan;
using params_detail::ScanValue;

std::int32_t CDriveParameterValue::DataSet() const {
  const auto ds = static_cast<std::int32_t>(keyWord >> 24);
  // 0x02001234 gives 2, 0xFF001234 gives -1.
  return ds == 0xFF ? -1 : ds;
}

int CDriveParameterValue::GetParameterValue(unsigned long& value) const {
  ScanValue v;
  // The prefixed forms go first, since "%lu" would read "16#1F" as 16.
  if (Scan(valueText, "16#%lx", &v) == 1 || Scan(valueText, "0x%lx", &v) == 1) {
    value = v.u;
    return 1;
  }
  if (Scan(valueText, "-0x%lx", &v) == 1) {
    // "-0x10" gives 0xFFFFFFF0, without sign extension where long has 64 bits.
    value = static_cast<std::uint32_t>(0u - v.u);
    return 1;
  }
  if (Scan(valueText, "%lu", &v) == 1 || Scan(valueText, "%li", &v) == 1) {
    value = v.u;
    return 1;
  }
  return 0;
}

int CDriveParameterValue::GetParameterValue(double& value) const {
  return params_detail::ScanReal(valueText, "%lf", value) ? 1 : 0;
}

void CDriveParameterValue::SetParameterValue(unsigned long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "16#%lx", static_cast<unsigned long>(value & 0xFFFFFFFFul));
  valueText = buf;
}

}  // namespace zeldra
