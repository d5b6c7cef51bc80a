#pragma once

#include <string>

#include "transfer/session/page.h"

namespace transfer {

// CPropertyPageIdent: the "Identification" page, showing what the connection found.
class CIdentPage : public CPageLogic {
 public:
  struct Controls {
    std::string deviceType = "unknown ..";
  };

  explicit CIdentPage(PageContext context) : CPageLogic(PageId::Identification, context) {}

  void ApplySettings(const CGlobalSettings& settings) override;
  const Controls& State() const { return controls_; }

 private:
  Controls controls_;
};

}  // namespace transfer
