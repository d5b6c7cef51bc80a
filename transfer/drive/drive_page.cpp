#include "transfer/drive/drive_page.h"

namespace transfer {

void CDrivePage::ApplySettings(const CGlobalSettings& s) {
  Controls c;
  c.uploadVisible = !s.HideButtonTpdUpload;
  c.defaultsVisible = !s.HideButtonDefaultsCheckbox;
  c.defaultsChecked = s.LoadDefaultsBeforeDownload;
  c.keepVisible = !s.HideCheckboxKeepUnusedDatasets;
  c.keepChecked = s.KeepDatasetsOnTpdDownload;
  c.compareVisible = !s.HideButtonTpdCompare;
  controls_ = c;
}

}  // namespace transfer
