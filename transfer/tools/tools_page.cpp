/*
 * Turns the settings' tool lines into the page's list and starts the program behind a chosen line,
 * pressing the connect button first when the tool asks for it and the channel is logged in.
 */
#include "transfer/tools/tools_page.h"

#include "transfer/session/session.h"

namespace transfer {

void CToolsPage::ApplySettings(const CGlobalSettings& settings) {
  controls_.lines.clear();
  for (ExternalTool& tool : ToolsOfLines(settings.ExternalTools)) {
    Line line;
    // Must come before the move below, which empties tool; the line keeps the unexpanded path in
    // it as well.
    line.expandedPath = ExpandToolPath(tool.path, env_);
    line.tool = std::move(tool);
    controls_.lines.push_back(std::move(line));
  }
  controls_.selected = controls_.lines.empty() ? -1 : 0;
  Changed();
}

int CToolsPage::Start(int index) {
  // The sign is tested before the cast to size_t.
  if (index < 0 || static_cast<size_t>(index) >= controls_.lines.size()) return -1;
  const ExternalTool& tool = controls_.lines[static_cast<size_t>(index)].tool;
  if (tool.path.empty()) return -1;
  if (tool.Disconnects() && Session().Channel().IsLoggedIn() &&
      Session().ConnectionService() != nullptr)
    Session().ConnectionService()->ConnectButton(Session().MainState().pathText);
  return StartDetached(MakeStartRequest(tool, env_), env_);
}

}  // namespace transfer
