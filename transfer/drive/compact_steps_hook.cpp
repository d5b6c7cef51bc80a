/*
 * Keeps the maker in a function-local static, built on first use, so registrars that run during
 * static initialisation find it ready.
 */
#include "transfer/drive/compact_steps_hook.h"

namespace transfer {
namespace {

CompactDriveStepsMaker& Maker() {
  static CompactDriveStepsMaker maker;
  return maker;
}

}  // namespace

void RegisterCompactDriveSteps(CompactDriveStepsMaker make) { Maker() = std::move(make); }

std::unique_ptr<ICompactDriveSteps> MakeCompactDriveSteps(CSession& session) {
  return Maker() ? Maker()(session) : nullptr;
}

}  // namespace transfer
