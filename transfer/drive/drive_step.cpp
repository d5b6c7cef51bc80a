/*
 * Identifies the drive on the channel, copies its data to the connection record, the log and the
 * drive page, then picks a definition file for it. RunDriveStep is the entry and ends in
 * ChooseTpx, which gets the type and table version just read. Record and log are filled even
 * without a page; the file choice needs both a page and a non-empty AutoTpxFolder.
 */
#include "transfer/drive/drive_step.h"

#include "zeldra/updown/up_down.h"

namespace transfer {

TpxChoice ChooseTpx(IHost& host, const CGlobalSettings& settings, CDrivePage& page,
                    unsigned controllerType, unsigned tableVersion) {
  std::string folder = settings.AutoTpxFolder;
  settings.ExpandPathVariable(folder);
  std::string file;
  TpxChoice choice = TpxChoice::None;
  const std::string selected = page.TpxFile();
  // The selected file is tested first, so a fitting one is kept even when the folder holds other
  // matches. The expanded path serves only the test; the selector gets its own text back.
  if (!selected.empty() &&
      CheckTpxHeader(page.Expand(selected), controllerType, tableVersion) == kTpxFits) {
    file = selected;
    choice = TpxChoice::Kept;
  } else {
    file = FindTpxInFolder(settings.NativePath(folder), controllerType, tableVersion);
    if (!file.empty()) choice = TpxChoice::Found;
  }
  if (choice == TpxChoice::None) {
    page.SetTpxFile("*.tpx");
    page.SetTpxSelectable(true);
    host.AppendLine("No suitable TPX found for this device.");
    host.AppendLine("In folder: " + settings.AutoTpxFolder);
    return choice;
  }
  page.SetTpxFile(file);
  if (settings.DisableTpxSelectionWhenAutoTpxFound) page.SetTpxSelectable(false);
  host.AppendLine("First suitable TPX is: " + file);
  return choice;
}

TpxChoice RunDriveStep(CPcos& channel, IHost& host, const CGlobalSettings& settings,
                       CDrivePage* page, ConnectionRecord& record) {
  uint16_t type = 0, firmwareType = 0, id = 0, version = 0, table = 0;
  std::string powerUnit;
  const int r =
      CUpDown::TesteTarvoDrive(channel, type, firmwareType, id, version, table, powerUnit);
  // A zero type, identifier or table version counts as no drive even when the call succeeded. The
  // file choice relies on this, because a header without numbers reads as 0.
  if (r < 0 || type == 0 || id == 0 || table == 0) {
    record.drivePresent = false;
    record.descriptionLines = {kNoDriveField};
    record.driveSummary = kNoDriveSummary;
    return TpxChoice::NotRun;
  }
  record.drivePresent = true;
  record.controllerType = type;
  record.softwareIdentifier = id;
  record.firmwareType = firmwareType;
  record.firmwareVersion = version;
  record.tableVersion = table;
  record.powerUnit = powerUnit;
  record.compactDrive = type == 3000;
  if (type == 2000) record.plcPresent = false;
  // The version is held in hundredths: 308 is logged as 3.08.
  const double swVersion = version / 100.0;
  host.AppendLine(
      Printf("LC-Typ= %u\r\nSW-Typ= %u\r\nSW-ID = %u\r\nSW-Ver= %.2f\r\nParamTable= %u\r\n", type,
             firmwareType, id, swVersion, table) +
      "Power unit= " + powerUnit);
  record.driveSummary = DriveSummary(type, firmwareType, id, version, table);
  record.descriptionLines = {LongDriveDescription(version, id, type, firmwareType, table)};
  if (page == nullptr) return TpxChoice::NotRun;
  page->SetDrive(DriveIdentity{type, firmwareType, id, version, table}, powerUnit);
  if (settings.AutoTpxFolder.empty()) return TpxChoice::NotRun;
  return ChooseTpx(host, settings, *page, type, table);
}

}  // namespace transfer
