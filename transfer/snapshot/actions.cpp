// The snapshot of the connected device: the action -snapshot=DIR of the run without windows and
// the Identification page's "Save snapshot...".
#include "transfer/session/actions.h"

#include "transfer/plc/ident_page.h"
#include "transfer/session/session.h"
#include "transfer/snapshot/snapshot.h"

namespace transfer {
namespace {

const ActionRegistrar kSnapshot{
    {.name = "snapshot", .run = [](CSession& s, const std::string& value) {
       return snapshot::SaveConnectedDevice(s, value, false) == snapshot::kExitOk ? 0 : 1;
     }}};

// The Identification page's "Save snapshot...".
const bool kPageEntry = [] {
  SetSnapshotSaver([](CSession& s, const std::string& dir, bool replace) {
    return snapshot::SaveConnectedDevice(s, dir, replace);
  });
  return true;
}();

}  // namespace
}  // namespace transfer
