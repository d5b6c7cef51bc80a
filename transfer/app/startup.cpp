/*
 * Connects the parsed command line to the rest of the start-up. One part applies root path and
 * aliases directly to the settings, while others copy options into plain structures for later use.
 * The guard around the program body turns standard exceptions into a message and a failure exit
 * code.
 */
#include "transfer/app/startup.h"

#include <cstdio>
#include <exception>
#include <new>

namespace transfer {

int RunGuarded(const std::function<int()>& body) {
  const char* failure = nullptr;
  // Declared outside the try block because `failure` may point into it after the exception is
  // gone.
  std::string text;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    text = e.what();
    failure = text.c_str();
  }
  std::fprintf(stderr, "transfer: %s\n", failure);
  std::fflush(stderr);
  return kExitFailure;
}

std::string ProductVersion() { return TARVO_VERSION; }

void ApplyCommandLine(const CMyCommandLineInfo& info, CGlobalSettings& settings) {
  if (!info.rootPath.empty()) settings.SetRootPath(info.rootPath);
  // All four slots are visited; SplitAlias rejects the unused, empty ones.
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
    // A variable that is set but empty does not count.
    if (v && !v->empty()) return true;
  }
  return false;
}

std::vector<ActionOption> MakeActionOptions(const CMyCommandLineInfo& info) {
  std::vector<ActionOption> options;
  for (const std::string& text : info.namedOptions) {
    ActionOption option;
    // Malformed options are dropped; the others keep their command-line order.
    if (SplitActionOption(text, option)) options.push_back(std::move(option));
  }
  return options;
}

}  // namespace transfer
