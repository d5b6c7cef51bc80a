#include "transfer/plc/ident_page.h"

#include "transfer/plc/bootproject_page.h"
#include "transfer/session/session.h"

namespace transfer {
namespace {

CPlcConnection* ConnectionOf(CSession& session) {
  auto* page = session.PageAs<CIdentPage>(PageId::Identification);
  return page != nullptr ? &page->Connection() : nullptr;
}

}  // namespace

CIdentPage::CIdentPage(PageContext context)
    : CPageLogic(PageId::Identification, context),
      connection_(std::make_unique<CPlcConnection>(context.session)) {
  CSession& session = context.session;
  // A service set before the pages were made (a test's) stays in place.
  if (session.ConnectionService() == nullptr) session.SetConnectionService(connection_.get());
  // The handlers look the page up at each call: the session may make its pages again.
  session.AddPlcStateHandler([&session](int state) {
    if (CPlcConnection* c = ConnectionOf(session)) c->OnState(state);
  });
  session.AddTickHandler(
      [&session](const TickState& tick) {
        if (CPlcConnection* c = ConnectionOf(session)) c->Tick(tick);
      },
      false);
  connection_->stateChanged = [&session](int state, bool) {
    if (auto* boot = session.PageAs<CBootprojectPage>(PageId::Bootproject)) {
      boot->OnPlcState(state);
    }
  };
  connection_->linkLost = [&session] {
    if (auto* boot = session.PageAs<CBootprojectPage>(PageId::Bootproject)) boot->OnLinkLost();
    session.RefreshPages();
  };
}

CIdentPage::~CIdentPage() {
  if (Session().ConnectionService() == connection_.get()) Session().SetConnectionService(nullptr);
}

void CIdentPage::ApplySettings(const CGlobalSettings&) {
  controls_ = Controls{};
  connection_->Errors().Load(Session().Settings(), Host());
}

void CIdentPage::UpdateControls(const ConnectionRecord& record, bool) {
  if (!record.connected) {
    controls_.plcField.clear();
    controls_.driveField.clear();
    return;
  }
  controls_.plcField = connection_->Record().plcField;
  controls_.driveField = connection_->Record().driveField;
}

}  // namespace transfer
