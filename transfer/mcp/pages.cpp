// The compact drive's steps in the program's "Drive Parameter Set" page.
#include "transfer/drive/compact_steps_hook.h"
#include "transfer/mcp/drive_page_steps.h"

namespace transfer::mcp {
namespace {

const CompactDriveStepsRegistrar kDrivePageSteps{
    [](CSession& session) -> std::unique_ptr<transfer::ICompactDriveSteps> {
      return std::make_unique<CDrivePageCompactSteps>(session);
    }};

}  // namespace
}  // namespace transfer::mcp
