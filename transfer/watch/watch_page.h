#pragma once

#include "transfer/session/page.h"

namespace transfer {

// CPropertyPageWatchList: the "Watch List" page.
class CWatchListPage : public CPageLogic {
 public:
  explicit CWatchListPage(PageContext context) : CPageLogic(PageId::WatchList, context) {}
};

}  // namespace transfer
