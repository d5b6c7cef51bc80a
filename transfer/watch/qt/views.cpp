// The page views of the watch part.
#include "transfer/watch/qt/watch_view.h"

namespace {

const transfer::PageViewRegistrar<transfer::CWatchListPage, CWatchListView> kView{
    transfer::PageId::WatchList};

}  // namespace
