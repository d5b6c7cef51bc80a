// The page views of the transfer-list part.
#include "transfer/transferlist/qt/transferlist_view.h"

namespace {

const transfer::PageViewRegistrar<transfer::CTransferListPage, CTransferListView> kTransferList{
    transfer::PageId::TransferList};

}  // namespace
