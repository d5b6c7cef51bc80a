#pragma once

#include <cstddef>
#include <cstdint>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// Register value after the three fixed frame bytes 0xCC 0x01 0x00.
inline constexpr uint16_t kCrcAfterFixedBytes = 0xB6E1;

// CRC-16/KERMIT (reflected polynomial 0x1021, initial value `init`, no final inversion), the
// check word of the PLC frames; "123456789" gives 0x2189. Table-driven.
ZELDRA_EXPORT uint16_t Crc16Kermit(const uint8_t* bytes, std::size_t count, uint16_t init = 0);

}  // namespace zeldra
