#pragma once

// Every device type of this build (drive controller, ...), for scenario files.

namespace tarvo::sim {

// Makes every device type built into tarvo_sim_devices known to scenario files. Idempotent:
// each type registers once however often it is called.
void RegisterDeviceTypes();

}  // namespace tarvo::sim
