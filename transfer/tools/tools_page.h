#pragma once

#include "transfer/session/page.h"

namespace transfer {

// CPropertyPage8ToolList: the "Tools" page with the external programs of the settings.
class CToolsPage : public CPageLogic {
 public:
  explicit CToolsPage(PageContext context) : CPageLogic(PageId::Tools, context) {}
};

}  // namespace transfer
