// The snapshot action of the run without windows: -snapshot=DIR saves the connected device.
#include "transfer/session/actions.h"

#include "transfer/session/session.h"
#include "transfer/snapshot/snapshot.h"

namespace transfer {
namespace {

const ActionRegistrar kSnapshot{
    {"snapshot", 800, [](CSession& s, const std::string& value) {
       return snapshot::SaveConnectedDevice(s, value, false) == snapshot::kExitOk ? 0 : 1;
     }}};

}  // namespace
}  // namespace transfer
