// The pages of the transfer-list part.
#include "transfer/transferlist/transferlist_page.h"

namespace transfer {
namespace {

const PageRegistrar kTransferList{
    {PageId::TransferList, [](const CGlobalSettings& s) { return !s.HidePageTransferList; },
     [](PageContext c) { return std::make_unique<CTransferListPage>(c); }}};

}  // namespace
}  // namespace transfer
