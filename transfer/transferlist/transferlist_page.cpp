#include "transfer/transferlist/transferlist_page.h"

namespace transfer {

CTransferListPage::CTransferListPage(PageContext context)
    : CPageLogic(PageId::TransferList, context) {
  Session().SetTransferListService(this);
}

CTransferListPage::~CTransferListPage() {
  if (Session().TransferListService() == this) Session().SetTransferListService(nullptr);
}

void CTransferListPage::ApplySettings(const CGlobalSettings& s) {
  Controls c;
  c.listFile = controls_.listFile;
  c.editText = s.HideButtonEditTransferList ? "Show list details " : "Edit Transfer List ";
  c.reportsVisible = !s.HideButtonShowTransferListReports;
  c.stopOnErrorChecked = s.TransferListStopOnError;
  controls_ = c;
}

void CTransferListPage::Prepare(const std::string& file, bool close) {
  controls_.listFile = file;
  closeAfterRun = close;
  Changed();
}

int CTransferListPage::Start() {
  Host().Error("The transfer list run is not part of this build.");
  return 1;
}

}  // namespace transfer
