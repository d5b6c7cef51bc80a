#include "transfer/plc/bootproject_page.h"

#include "transfer/session/session.h"

namespace transfer {

BootCommand BootCommandFromCode(int code) {
  switch (code) {
    case 1:
      return BootCommand::Remove;
    case 5:
      return BootCommand::Upload;
    case 6:
      return BootCommand::Stop;
    case 7:
      return BootCommand::ColdStart;
    default:
      return BootCommand::Download;
  }
}

CBootprojectPage::Controls CBootprojectPage::ControlsFor(CGlobalSettings& s) {
  Controls c;
  c.uploadVisible = !s.HideButtonUploadBootproject;
  c.retainVisible = !s.HideUpDownloadRetainData;
  c.retainChecked = s.SetUpDownloadRetainData;
  if (s.RestrictUpDownloadRetainData != 0) {
    c.retainChecked = true;
    c.retainEnabled = false;
    s.SetUpDownloadRetainData = true;
  }
  switch (s.RestrictUpDownloadRetainData) {
    case 1:
      c.retainModeText = "on download only";
      break;
    case 2:
      c.retainModeText = "on upload only";
      break;
    case 3:
      c.retainModeText = "upload + download";
      break;
    default:
      break;
  }
  c.retainStart = std::to_string(static_cast<uint32_t>(s.UpDownloadRetainDataStartAddr));
  c.retainEnd = s.UpDownloadRetainDataEndAddr == 0
                    ? std::string("- end -")
                    : std::to_string(static_cast<uint32_t>(s.UpDownloadRetainDataEndAddr));
  c.downloadVisible = !s.HideButtonDownloadBootproject;
  c.removeVisible = !s.HideButtonRemoveBootproject;
  c.multipleVisible = !s.HideBootfileDownloadMultiple;
  c.startStopVisible = !s.HideButtonStartStopPLC;
  return c;
}

void CBootprojectPage::ApplySettings(const CGlobalSettings&) {
  // The retain restriction also sets the settings' own flag.
  controls_ = ControlsFor(Session().Settings());
}

void CBootprojectPage::Post(BootCommand command) {
  Session().PostCommand([this, command] { Run(command); });
}

void CBootprojectPage::Run(BootCommand) {}

}  // namespace transfer
