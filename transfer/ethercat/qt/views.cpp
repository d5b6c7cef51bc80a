// The page views of the EtherCAT part.
#include "transfer/ethercat/qt/ethercat_view.h"

namespace transfer {

namespace {

const PageViewRegistrar<CEtherCatPage, CEtherCatView> kView{PageId::FieldBus};

}  // namespace

}  // namespace transfer
