#include "transfer/plc/ident_page.h"

#include "transfer/common/files.h"
#include "transfer/drive/drive_step.h"
#include "transfer/plc/bootproject_page.h"
#include "transfer/session/session.h"
#include "transfer/watch/watch_list.h"
#include "zeldra/updown/up_down.h"

namespace transfer {
namespace {

SnapshotSaver& Saver() {
  static SnapshotSaver saver;
  return saver;
}

CPlcConnection* ConnectionOf(CSession& session) {
  auto* page = session.PageAs<CIdentPage>(PageId::Identification);
  return page != nullptr ? &page->Connection() : nullptr;
}

}  // namespace

void SetSnapshotSaver(SnapshotSaver saver) { Saver() = std::move(saver); }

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
  // The drive behind the PLC: identified through its parameters; the drive page then knows
  // the drive and, with AutoTpxFolder, chooses its definition file.
  connection_->identifyDrive = [](CPcos& channel) {
    DriveIdentification d;
    uint16_t type = 0, firmwareType = 0, id = 0, version = 0, table = 0;
    d.result =
        CUpDown::TesteTarvoDrive(channel, type, firmwareType, id, version, table, d.powerUnit);
    d.lcType = type;
    d.swType = firmwareType;
    d.swId = id;
    d.swVersion100 = version;
    d.paramTable = table;
    return d;
  };
  connection_->driveIdentified = [&session](const DriveIdentification& d) {
    auto* drive = session.PageAs<CDrivePage>(PageId::DriveParameter);
    if (drive == nullptr) return;
    drive->SetDrive(DriveIdentity{d.lcType, d.swType, d.swId, d.swVersion100, d.paramTable},
                    d.powerUnit);
    if (!session.Settings().AutoTpxFolder.empty()) {
      ChooseTpx(session.Host(), session.Settings(), *drive, d.lcType, d.paramTable);
    }
  };
  // The information lists of a connection: one reading pass of a watch list, logged.
  connection_->readInfoList = [&session](const std::string& listFile, const std::string& tpxFile) {
    std::string list = listFile;
    std::string tpx = tpxFile;
    session.Settings().ExpandPathVariable(list);
    session.Settings().ExpandPathVariable(tpx);
    WatchCallbacks callbacks;
    callbacks.pump = [&session] { return session.Host().PumpEvents(); };
    callbacks.log = [&session](const std::string& text) { session.Host().AppendLine(text); };
    if (CPlcConnection* c = ConnectionOf(session)) {
      callbacks.errorLine = [c](uint32_t code) { return c->Errors().Line(code); };
    }
    std::string result;
    const std::string tpxPath = tpx.empty() ? std::string() : session.Settings().NativePath(tpx);
    if (ReadInformationList(&session.Channel(), session.Settings().NativePath(list), tpxPath,
                            result, callbacks) == 0) {
      session.Host().AppendLine(result);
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
