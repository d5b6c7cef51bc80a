#pragma once

#include <string>

#include "transfer/drive/drive_page.h"
#include "transfer/session/connection_record.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/host.h"
#include "zeldra/channel/pcos.h"

namespace transfer {

inline constexpr const char* kNoDriveField = " - no Drive controller -";
inline constexpr const char* kNoDriveSummary = "Drive controller:  not found";

// How the automatic choice of the definition file ended.
enum class TpxChoice {
  NotRun,  // no AutoTpxFolder, or no drive
  Kept,    // the selected file fits the drive
  Found,   // the folder search found one
  None,    // nothing fits: the selector shows "*.tpx"
};

// The drive step of a connection: identifies the drive behind the PLC, fills the drive fields
// of the record (a controller type of 2000 also marks "no PLC"), logs the identification,
// tells the page the drive it identified (the last drive stays when none is found) and, with
// AutoTpxFolder, chooses the definition file. `page` may be null (no drive page).
TpxChoice RunDriveStep(CPcos& channel, IHost& host, const CGlobalSettings& settings,
                       CDrivePage* page, ConnectionRecord& record);

// The automatic choice alone: keeps the page's file when its header fits, else searches the
// folder; logs the outcome and sets the selector.
TpxChoice ChooseTpx(IHost& host, const CGlobalSettings& settings, CDrivePage& page,
                    unsigned controllerType, unsigned tableVersion);

}  // namespace transfer
