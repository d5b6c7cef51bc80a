#pragma once

#include "transfer/session/page.h"

namespace transfer {

// CPropertyPage4: the "Flash Files" page.
class CFlashPage : public CPageLogic {
 public:
  explicit CFlashPage(PageContext context) : CPageLogic(PageId::FlashFiles, context) {}
};

}  // namespace transfer
