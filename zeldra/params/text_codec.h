#pragma once

// Windows-1252 (zeldra/params/cp1252.h), the 8-bit code page of the files and texts of the
// library, and UTF-8, which the XML parser works in.

#include <string>
#include <string_view>

namespace zeldra::params_detail {

std::string Cp1252ToUtf8(std::string_view text);
// Characters 1252 cannot hold become '?'; bytes that are not valid UTF-8 pass unchanged.
std::string Utf8ToCp1252(std::string_view text);
// True when `text` has no byte above 0x7F (the same in both encodings).
bool IsAscii(std::string_view text);

}  // namespace zeldra::params_detail
