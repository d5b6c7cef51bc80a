// Registers the device type "compact-drive" for scenario files; compiled into the programs that
// read scenarios (a static object in a static library would be dropped by the linker).
#include "sim/compact/compact_scenario.h"

namespace {
[[maybe_unused]] const bool kRegistered = (tarvo::sim::RegisterCompactDeviceType(), true);
}  // namespace
