// The page views of the EtherCAT part.
#include "transfer/ethercat/ethercat_page.h"
#include "transfer/ui/qt/page_view.h"

namespace {

// The view of the "EtherCAT" page.
class CEtherCatView : public CPageView {
 public:
  CEtherCatView(transfer::CEtherCatPage& logic, transfer::CSession&, QWidget* parent)
      : CPageView(logic, parent) {}
};

const transfer::PageViewRegistrar<transfer::CEtherCatPage, CEtherCatView> kView{transfer::PageId::FieldBus};

}  // namespace
