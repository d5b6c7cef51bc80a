#pragma once
// The PLC model of a firmware text.
#include <string>

namespace transfer {

// The PLC type number at the start of a firmware text (decimal, up to the first '.').
unsigned PlcTypeNumber(const std::string& firmware);
// The model name of a type number; "unknown PLC type" for any other.
const char* PlcModelName(unsigned typeNumber);

}  // namespace transfer
