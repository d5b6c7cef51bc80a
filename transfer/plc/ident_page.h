#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/plc/plc_connection.h"
#include "transfer/session/page.h"

namespace transfer {

// The whole-machine snapshot of the connected device into a folder, provided by the snapshot
// part: 0 saved; `replace` lets it replace an existing snapshot folder.
using SnapshotSaver = std::function<int(CSession& session, const std::string& dir, bool replace)>;
void SetSnapshotSaver(SnapshotSaver saver);

// CPropertyPageIdent: the "Identification" page, showing what the connection found. It owns
// the connection of the device area (CPlcConnection) and offers it to the session.
class CIdentPage : public CPageLogic {
 public:
  struct Controls {
    std::string deviceType = "unknown ..";
    std::vector<std::string> plcField;  // the PLC field's lines
    std::string driveField;
    bool snapshotShown = false;    // "Save snapshot...": a snapshot part is built in
    bool snapshotEnabled = false;  // connected and idle
  };

  explicit CIdentPage(PageContext context);
  ~CIdentPage() override;

  void ApplySettings(const CGlobalSettings& settings) override;
  void UpdateControls(const ConnectionRecord& record, bool busy) override;
  const Controls& State() const { return controls_; }
  CPlcConnection& Connection() { return *connection_; }

  // "Save snapshot...": asks for the folder (a save dialog), asks before it replaces an
  // existing one and saves every item of the device through the host's progress window. The
  // saver's result, 1 when the user cancelled or no saver is built in.
  int SaveSnapshotButton();
  // Posts SaveSnapshotButton as a command of the session.
  void PostSaveSnapshot();

 private:
  Controls controls_;
  std::unique_ptr<CPlcConnection> connection_;
  // After the connection: the handlers go before it.
  CSubscription stateHandler_;
  CSubscription tickHandler_;
  CSubscription plcErrors_;
};

}  // namespace transfer
