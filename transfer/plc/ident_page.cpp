#include "transfer/plc/ident_page.h"

#include "transfer/common/files.h"
#include "transfer/session/session.h"

namespace transfer {
namespace {

SnapshotSaver& Saver() {
  static SnapshotSaver saver;
  return saver;
}

}  // namespace

void SetSnapshotSaver(SnapshotSaver saver) { Saver() = std::move(saver); }

CIdentPage::CIdentPage(PageContext context)
    : CPageLogic(PageId::Identification, context),
      connection_(std::make_unique<CPlcConnection>(context.session)) {
  CSession& session = context.session;
  // A service set before the pages were made (a test's) stays in place.
  if (session.ConnectionService() == nullptr) session.SetConnectionService(connection_.get());
  CPlcConnection* c = connection_.get();
  stateHandler_ = session.AddPlcStateHandler([c](int state) { c->OnState(state); });
  tickHandler_ = session.AddTickHandler([c](const TickState& tick) { c->Tick(tick); }, false);
  plcErrors_ = session.ProvidePlcErrors(c->Errors());
}

CIdentPage::~CIdentPage() {
  // The session is left with no pointer to connection_, which is destroyed right after this body.
  // A service that someone else set stays in place.
  if (Session().ConnectionService() == connection_.get()) Session().SetConnectionService(nullptr);
}

// Brings the page's fields back to their defaults and loads the connection's error list again from
// the settings.
void CIdentPage::ApplySettings(const CGlobalSettings&) {
  controls_ = Controls{};
  connection_->Errors().Load(Session().Settings(), Host());
}

void CIdentPage::UpdateControls(const ConnectionRecord& record, bool busy) {
  controls_.snapshotShown = static_cast<bool>(Saver());
  controls_.snapshotEnabled = controls_.snapshotShown && record.connected && !busy;
  if (!record.connected) {
    controls_.plcField.clear();
    controls_.driveField.clear();
    return;
  }
  controls_.plcField = connection_->Record().plcField;
  controls_.driveField = connection_->Record().driveField;
}

int CIdentPage::SaveSnapshotButton() {
  if (!Saver() || !Session().Connection().connected) return 1;
  FileRequest request;
  request.title = "Save snapshot";
  request.fileName = "snapshot";
  const std::optional<std::string> dir = Host().ChooseSaveFile(request);
  if (!dir || dir->empty()) return 1;
  bool replace = false;
  if (PathExists(*dir)) {
    if (!Host().AskYesNo("The snapshot folder\r\n" + *dir + "\r\nexists. Replace it?")) return 1;
    replace = true;
  }
  const int result = Saver()(Session(), *dir, replace);
  Session().RefreshPages();
  return result;
}

void CIdentPage::PostSaveSnapshot() {
  Session().PostCommand([this] { SaveSnapshotButton(); });
}

}  // namespace transfer
