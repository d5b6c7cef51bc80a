#pragma once

// Settings environments for tests: the program folder in a test's own folder, chosen
// variables, no change of the current directory. Header-only; the user links transfer_settings.

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

#include "test_support/temp_folder.h"
#include "transfer/settings/global_settings.h"

namespace tarvo_test {

// An environment with the program folder `programFolder` (trailing '/'), exactly the
// variables `vars` and the start folder `programFolder`.
inline SettingsEnvironment EnvIn(const std::string& programFolder,
                                 std::map<std::string, std::string> vars = {}) {
  SettingsEnvironment env;
  env.programFolder = programFolder;
  env.startFolder = programFolder;
  env.getEnv = [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

inline SettingsEnvironment EnvIn(const TempFolder& folder,
                                 std::map<std::string, std::string> vars = {}) {
  return EnvIn(folder.Path(), std::move(vars));
}

// The same with a private temporary folder (TMPDIR) inside `folder`.
inline SettingsEnvironment EnvWithTmp(const TempFolder& folder) {
  const std::string tmp = folder.File("tmp");
  ::mkdir(tmp.c_str(), 0700);
  return EnvIn(folder, {{"TMPDIR", tmp}});
}

}  // namespace tarvo_test
