// The machine side of the settings: program folder, environment and current directory.

#include "transfer/settings/settings_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

SettingsEnvironment SettingsEnvironment::FromProcess() {
  SettingsEnvironment env;
  // This falls back to "./" if the executable's folder cannot be obtained, so programFolder is not
  // left empty.
  env.programFolder = ExecutableFolder();
  std::error_code ec;
  const fs::path start = fs::current_path(ec);
  // On failure startFolder stays empty rather than the call throwing, and the root path is then
  // taken against whatever directory is current when it is set.
  if (!ec) env.startFolder = start.string();
  env.getEnv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    // The value is copied because a later change to the environment may invalidate getenv's
    // pointer.
    return std::string(v);
  };
  env.changeDirectory = [](const std::string& folder) {
    std::error_code ignored;
    fs::current_path(folder, ignored);
  };
  return env;
}

std::optional<std::string> SettingsEnvironment::Env(const std::string& name) const {
  // Calling an empty std::function would throw, so a missing getEnv counts as an unset variable.
  if (!getEnv || name.empty()) return std::nullopt;
  return getEnv(name);
}

std::string SettingsEnvironment::ConfigFolder() const {
  std::string base;
  // A relative XDG_CONFIG_HOME such as "rel" is skipped, and HOME decides instead.
  if (auto xdg = Env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = Env("HOME"); home && !home->empty()) {
    base = *home;
    if (base.back() != '/') base += '/';
    base += ".config";
  } else {
    return {};
  }
  if (base.back() != '/') base += '/';
  return base + "TarvoTransfer/";
}

TempFolderResult PrivateTempFolder(const SettingsEnvironment& env) {
  return transfer::PrivateTempFolder(env.getEnv);
}

bool IsWritableFolder(const std::string& folder) {
  return !folder.empty() && transfer::FolderWritable(folder);
}
