// The page views of the watch part.
#include "transfer/watch/watch_page.h"
#include "transfer/ui/qt/page_view.h"

namespace {

// The view of the "Watch List" page.
class CWatchListView : public CPageView {
 public:
  CWatchListView(transfer::CWatchListPage& logic, transfer::CSession&, QWidget* parent)
      : CPageView(logic, parent) {}
};

const transfer::PageViewRegistrar<transfer::CWatchListPage, CWatchListView> kView{transfer::PageId::WatchList};

}  // namespace
