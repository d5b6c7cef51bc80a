// The page views of the EtherCAT part.
#include "transfer/ethercat/qt/ethercat_view.h"

namespace {

const transfer::PageViewRegistrar<transfer::CEtherCatPage, CEtherCatView> kView{
    transfer::PageId::FieldBus};

}  // namespace
