// Registers the device type "drive" for scenario files; compiled into the programs that read
// scenarios (a static object in a static library would be dropped by the linker).
#include "sim/drive/drive_scenario.h"

namespace {
[[maybe_unused]] const bool kRegistered = (tarvo::sim::RegisterDriveDeviceType(), true);
}  // namespace
