// Arbitrary compact-drive entries of a scenario: a clear error or a configuration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/compact/compact_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tarvo::sim::CompactConfigResult r = tarvo::sim::ParseCompactConfig(text, "/nonexistent");
  if (!r.ok && r.error.empty()) __builtin_trap();
  if (r.ok && r.config.mcp.cam.size() > 512) __builtin_trap();
  return 0;
}
