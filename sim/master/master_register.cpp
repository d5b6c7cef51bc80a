// Registers the device type "master" for scenario files; compiled into the programs that read
// scenarios (a static object in a static library would be dropped by the linker).
#include "sim/master/master_device.h"

namespace {
[[maybe_unused]] const bool kRegistered = (tarvo::sim::RegisterMasterDeviceType(), true);
}  // namespace
