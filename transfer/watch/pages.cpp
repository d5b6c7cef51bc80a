// The pages of the watch-list part.
#include "transfer/watch/watch_page.h"

namespace transfer {
namespace {

const PageRegistrar kWatch{{PageId::WatchList,
                            [](const CGlobalSettings& s) { return !s.HidePageWatchList; },
                            [](PageContext c) { return std::make_unique<CWatchListPage>(c); }}};

}  // namespace
}  // namespace transfer
