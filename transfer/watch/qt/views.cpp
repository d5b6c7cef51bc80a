// The page views of the watch part.
#include "transfer/watch/qt/watch_view.h"

namespace transfer {

namespace {

const PageViewRegistrar<CWatchListPage, CWatchListView> kView{PageId::WatchList};

}  // namespace

}  // namespace transfer
