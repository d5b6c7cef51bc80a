#pragma once

#include <string>

#include "transfer/session/page.h"

namespace transfer {

// CPropertyPageDrive: the "Drive Parameter Set" page.
class CDrivePage : public CPageLogic {
 public:
  struct Controls {
    std::string typeVersion = "LC-TYP=?? PT-VER=??";  // hidden
    bool uploadVisible = true;
    bool uploadEnabled = false;
    bool downloadEnabled = false;
    std::string defaultsText = "load defaults before download";
    bool defaultsVisible = false;
    bool defaultsChecked = false;
    std::string keepText = "keep unused data sets after download";
    bool keepVisible = false;
    bool keepChecked = false;
    bool compareVisible = false;
  };

  explicit CDrivePage(PageContext context) : CPageLogic(PageId::DriveParameter, context) {}

  void ApplySettings(const CGlobalSettings& settings) override;
  const Controls& State() const { return controls_; }

 private:
  Controls controls_;
};

}  // namespace transfer
