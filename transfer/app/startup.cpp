#include "transfer/app/startup.h"

namespace transfer {

std::string ProductVersion() { return TARVO_VERSION; }

void ApplyCommandLine(const CMyCommandLineInfo& info, CGlobalSettings& settings) {
  if (!info.rootPath.empty()) settings.SetRootPath(info.rootPath);
  for (const std::string& text : info.aliases) {
    AliasDefinition alias;
    if (SplitAlias(text, alias)) settings.SetCommandLineAlias(alias.name, alias.value);
  }
}

StartupValues MakeStartupValues(const CMyCommandLineInfo& info) {
  StartupValues v;
  v.connectIndex = info.connectIndex;
  v.txlFile = info.txlFile;
  v.txlStart = info.txlStart;
  v.txlClose = info.txlClose;
  v.iniPath = info.iniPath;
  v.setPath = info.setPath;
  return v;
}

bool DisplayAvailable(const std::function<std::optional<std::string>(const std::string&)>& getEnv) {
  if (!getEnv) return false;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    auto v = getEnv(name);
    if (v && !v->empty()) return true;
  }
  return false;
}

int RunWithoutWindow(CMainWindowLogic& logic, ConsoleHost& host, zeldra::IClock& clock,
                     const CloseHooks& hooks,
                     const std::function<void(const std::string&)>& connect) {
  logic.Initialise();
  logic.ShowIdleStatus();
  if (auto plan = logic.AutoConnect()) {
    host.Information(plan->message);
    if (plan->connect && connect) connect(plan->path);
  }
  // Questions answer No on the console: the close check then only waits for the channel.
  bool downloading = false;
  CCloseCheck close(host, logic.Settings(), clock, hooks);
  if (!close.Run(downloading)) {
    CloseHooks forced = hooks;
    forced.channelBusy = nullptr;
    CCloseCheck(host, logic.Settings(), clock, forced).Run(downloading);
  }
  host.Finish();
  return kExitOk;
}

}  // namespace transfer
