// The page views of the transfer-list part, its status window and its editor window.
#include "transfer/transferlist/qt/dialog05_view.h"
#include "transfer/transferlist/qt/status_window_dialog.h"
#include "transfer/transferlist/qt/transferlist_view.h"

namespace transfer {

namespace {

const PageViewRegistrar<CTransferListPage, CTransferListView> kTransferList{PageId::TransferList};

const bool kWindows = [] {
  RegisterStatusWindowDialog();
  RegisterDialog05Runner();
  return true;
}();

}  // namespace

}  // namespace transfer
