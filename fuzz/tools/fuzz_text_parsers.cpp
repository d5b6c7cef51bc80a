// Texts typed by users or stored in lists: link parameters, communication paths, IEC
// addresses and values. Every parser must answer with a result or an error, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/common/link_options.h"
#include "tools/tarvoctl/plc_address.h"
#include "transfer/common/comm_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;

  std::vector<tarvo::link::Option> options;
  if (!tarvo::link::ParseOptions(text, {"-ip", "-p", "-TO", "-r", "-dev", "-COM"}, options,
                                 error) &&
      error.empty()) {
    __builtin_trap();
  }
  uint32_t number = 0;
  (void)tarvo::link::ParseNumber(text, 1, 600000, number);

  (void)transfer::ParseCommPath(text);

  if (const auto parsed = tarvoctl::ParseIecAddress(text)) {
    const tarvoctl::IecAddress& address = parsed.value;
    if (address.size != 1 && address.size != 2 && address.size != 4) __builtin_trap();
    if (address.offset >= 0xFFFFFF) __builtin_trap();
  } else if (parsed.text.empty()) {
    __builtin_trap();
  }
  for (uint32_t s : {1u, 2u, 4u}) (void)tarvoctl::ParseIecValue(text, s, false);
  (void)tarvoctl::ParseIecValue(text, 1, true);
  return 0;
}
