// The page views of the tools part.
#include "transfer/tools/tools_page.h"
#include "transfer/ui/qt/page_view.h"

namespace {

// The view of the "Tools" page.
class CToolsView : public CPageView {
 public:
  CToolsView(transfer::CToolsPage& logic, transfer::CSession&, QWidget* parent)
      : CPageView(logic, parent) {}
};

const transfer::PageViewRegistrar<transfer::CToolsPage, CToolsView> kView{transfer::PageId::Tools};

}  // namespace
