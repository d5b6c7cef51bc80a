#pragma once

#include <string>

#include "transfer/session/page.h"

namespace transfer {

// The commands of the "PLC Bootproject" page, as the main window runs them (the former
// WM_USER+4 codes): 1 remove, 5 upload, 6 stop the PLC, 7 cold start, anything else download.
enum class BootCommand { Download = 0, Remove = 1, Upload = 5, Stop = 6, ColdStart = 7 };
BootCommand BootCommandFromCode(int code);

// CPropertyPageBootpro: the "PLC Bootproject" page with the retain memory controls.
class CBootprojectPage : public CPageLogic {
 public:
  struct Controls {
    bool uploadVisible = false;
    bool uploadEnabled = false;
    std::string retainText = "remanent memory   %MD";
    bool retainVisible = false;
    bool retainChecked = false;
    bool retainEnabled = true;
    std::string retainModeText;  // empty: label hidden
    std::string retainStart;
    std::string retainEnd;
    bool downloadVisible = true;
    bool downloadEnabled = false;
    std::string removeText = "Remove Bootproject";
    bool removeVisible = false;
    bool removeEnabled = false;
    std::string multipleText = "multiple devices";
    bool multipleVisible = false;
    bool startStopVisible = false;
  };

  explicit CBootprojectPage(PageContext context) : CPageLogic(PageId::Bootproject, context) {}

  // Derives the controls from the settings. A retain restriction other than 0 forces
  // SetUpDownloadRetainData on, as the page then always transfers retain data.
  void ApplySettings(const CGlobalSettings& settings) override;
  const Controls& State() const { return controls_; }
  // The derivation on its own, for the settings the page was given.
  static Controls ControlsFor(CGlobalSettings& settings);

  // Queues a page command; it runs once the running handler has returned.
  void Post(BootCommand command);
  // Runs a page command (the operations come with the boot project transfer).
  virtual void Run(BootCommand command);

 private:
  Controls controls_;
};

}  // namespace transfer
