// Arbitrary drive entries of a scenario: a clear error or a configuration, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/drive/drive_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tarvo::sim::DriveConfigResult r = tarvo::sim::ParseDriveConfig(text, "/nonexistent");
  if (r.ok ? r.config.tpx.empty() : r.error.empty()) __builtin_trap();
  return 0;
}
