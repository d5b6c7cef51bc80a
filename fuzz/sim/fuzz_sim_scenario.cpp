// Arbitrary scenario text: a clear error or a scenario, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/plc.h"
#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tarvo::sim::ScenarioResult r = tarvo::sim::ParseScenario(text, "/nonexistent");
  if (r.ok) {
    tarvo::sim::Plc plc(r.scenario);
    (void)plc.StatusRecord();
    (void)plc.FlashDirectory();
  } else if (r.error.empty()) {
    __builtin_trap();
  }
  return 0;
}
