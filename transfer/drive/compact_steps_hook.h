#pragma once

// The compact drive's steps in the drive pages the program makes. The part that carries them
// out registers its maker here (with a static CompactDriveStepsRegistrar in its registration
// file), so the drive part does not depend on it.

#include <functional>
#include <memory>
#include <utility>

#include "transfer/drive/drive_page.h"

namespace transfer {

class CSession;

using CompactDriveStepsMaker = std::function<std::unique_ptr<ICompactDriveSteps>(CSession&)>;

// Sets the maker; a later registration replaces the earlier one.
void RegisterCompactDriveSteps(CompactDriveStepsMaker make);
// The steps for a new drive page of `session`; null when no maker is registered.
std::unique_ptr<ICompactDriveSteps> MakeCompactDriveSteps(CSession& session);

struct CompactDriveStepsRegistrar {
  explicit CompactDriveStepsRegistrar(CompactDriveStepsMaker make) {
    RegisterCompactDriveSteps(std::move(make));
  }
};

}  // namespace transfer
