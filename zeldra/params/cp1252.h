#pragma once

// Windows-1252, the 8-bit code page of the suite's files and texts: the one table, shared by
// the library's converters and the program's views. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so every
// byte survives the way there and back.

#include <cstdint>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// The Unicode code point of a byte.
ZELDRA_EXPORT std::uint32_t Cp1252ToUnicode(unsigned char byte);

// The byte of a code point; '?' for a character the code page cannot hold.
ZELDRA_EXPORT unsigned char UnicodeToCp1252(std::uint32_t codePoint);

}  // namespace zeldra
