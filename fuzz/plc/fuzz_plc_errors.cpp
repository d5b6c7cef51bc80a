// The reader of "plcErrors.txt" and the filling of its placeholders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transfer/plc/plc_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  transfer::CPlcErrorList list;
  list.Parse(text);
  uint32_t code = 0;
  for (size_t i = 0; i < size && i < 4; ++i) code = (code << 8) | data[i];
  const std::string line = list.Line(code);
  if (line.rfind("PLC-Error 0x", 0) != 0) std::abort();
  for (uint32_t n : {0u, 0x25u, code & 0xFFFFu}) {
    if (const std::string* d = list.Find(n)) {
      if (d->rfind("/*", 0) != 0) std::abort();  // every description starts at its "/*"
      (void)transfer::FillPlaceholder(*d, code >> 16);
    }
  }
  return 0;
}
