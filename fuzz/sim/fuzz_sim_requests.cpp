// Arbitrary bytes from a client: the frame reader, the sequence checks and every service's
// request parser must take them without a crash, an overrun or a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/responder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::sim::Scenario scenario;
  scenario.segment_size = size > 0 ? 5 + data[0] % 252 : 256;
  scenario.frame_log_limit = 64;
  tarvo::sim::Plc plc(scenario);
  tarvo::sim::Responder responder(plc);
  responder.NewConnection();
  std::vector<tarvo::sim::Responder::Action> actions;
  // Fed in two pieces so frames also arrive split.
  const size_t half = size / 2;
  responder.Process(std::span<const uint8_t>(data, half), actions);
  responder.Process(std::span<const uint8_t>(data + half, size - half), actions);
  return 0;
}
