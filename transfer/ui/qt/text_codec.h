#pragma once

#include <QString>
#include <string>

namespace transfer {

// The 8-bit texts of the system are Windows-1252 bytes; the Qt views convert at their edge
// with this fixed table. Bytes without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same value, so every byte survives a round trip.
QString FromCp1252(const std::string& bytes);
// Characters outside the code page become '?'.
std::string ToCp1252(const QString& text);

}  // namespace transfer
