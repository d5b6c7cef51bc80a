/*
 * Loads the set into a local object, reports a failure in a message box, or runs the list window
 * over the set.
 */
#include "camviewer/app/show_cam_set.h"

#include "camviewer/app/cam_list_window.h"
#include "camviewer/core/cam_texts.h"
#include "camviewer/core/command_line.h"
#include "camviewer/core/kurvensatz.h"

namespace camviewer {

int ShowCamSet(const std::string& path, int radix) {
  CKurvenSatz set;
  if (set.Load(path) == kLoadFileMissing) {
    ShowMessage(nullptr, kFileNotExisting, true);
    return kExitFileMissing;
  }
  if (set.GetLoadError() != kLoadErrorNone) {
    ShowMessage(nullptr, set.GetLoadErrorText(), true);
    return kExitLoadFailed;
  }
  // Needed before the window exists: its constructor formats minimum, maximum and offset once.
  set.ComputeStatistics();
  CamListWindow window(set, radix);
  return window.exec() == QDialog::Accepted ? kExitAccepted : kExitClosed;
}

}  // namespace camviewer
