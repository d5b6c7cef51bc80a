#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transfer/plc/plc_connection.h"
#include "transfer/session/page.h"

namespace transfer {

// CPropertyPageIdent: the "Identification" page, showing what the connection found. It owns
// the connection of the device area (CPlcConnection) and offers it to the session.
class CIdentPage : public CPageLogic {
 public:
  struct Controls {
    std::string deviceType = "unknown ..";
    std::vector<std::string> plcField;  // the PLC field's lines
    std::string driveField;
  };

  explicit CIdentPage(PageContext context);
  ~CIdentPage() override;

  void ApplySettings(const CGlobalSettings& settings) override;
  void UpdateControls(const ConnectionRecord& record, bool busy) override;
  const Controls& State() const { return controls_; }
  CPlcConnection& Connection() { return *connection_; }

 private:
  Controls controls_;
  std::unique_ptr<CPlcConnection> connection_;
};

}  // namespace transfer
