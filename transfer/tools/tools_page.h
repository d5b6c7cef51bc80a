#pragma once

#include <string>
#include <vector>

#include "transfer/session/page.h"
#include "transfer/tools/external_tools.h"

namespace transfer {

// CPropertyPage8ToolList: the "Tools" page with the external programs of the settings.
class CToolsPage : public CPageLogic {
 public:
  struct Line {
    ExternalTool tool;
    std::string expandedPath;  // for the icon
  };
  struct Controls {
    std::vector<Line> lines;
    int selected = -1;  // the first line once there is one
  };

  explicit CToolsPage(PageContext context) : CPageLogic(PageId::Tools, context) {}

  void ApplySettings(const CGlobalSettings& settings) override;
  const Controls& State() const { return controls_; }
  void SetEnvironment(EnvironmentLookup env) { env_ = std::move(env); }

  // A double-click on line `index` (any index: outside the list nothing happens). Disconnects
  // first when the tool asks for it and the channel is connected. Answers the start's result
  // (0 started, -1 nothing to start, else the errno); the page itself reports nothing.
  int Start(int index);

 private:
  Controls controls_;
  EnvironmentLookup env_ = ProcessEnvironment();
};

}  // namespace transfer
