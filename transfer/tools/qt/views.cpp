// The page views of the tools part.
#include "transfer/tools/qt/tools_view.h"

namespace {

const transfer::PageViewRegistrar<transfer::CToolsPage, CToolsView> kView{transfer::PageId::Tools};

}  // namespace
