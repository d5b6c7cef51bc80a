// The page views of the transfer-list part, its status window and its editor window.
#include "transfer/transferlist/qt/dialog05_view.h"
#include "transfer/transferlist/qt/status_window_dialog.h"
#include "transfer/transferlist/qt/transferlist_view.h"

namespace {

const transfer::PageViewRegistrar<transfer::CTransferListPage, CTransferListView> kTransferList{
    transfer::PageId::TransferList};

const bool kWindows = [] {
  RegisterStatusWindowDialog();
  RegisterDialog05Runner();
  return true;
}();

}  // namespace
