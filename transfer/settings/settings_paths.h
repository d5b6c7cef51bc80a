#pragma once

// Where the settings meet the machine: the program folder, the process environment, the start
// folder and the current directory; the private temporary folder and the writability probe of
// the root path. The file helpers themselves are transfer/common's (files.h, file_writer.h).

#include <functional>
#include <optional>
#include <string>

#include "transfer/common/file_writer.h"
#include "transfer/common/files.h"

// Where the settings meet the machine: the program's folder, the process environment and the
// current directory. Tests build one that points into a temporary folder.
struct SettingsEnvironment {
  // Folder of the executable with a trailing '/'; "./" when it cannot be obtained. The value of
  // the path variable "HOME" and the base folder when it is writable and no root path is set.
  std::string programFolder = "./";

  // Reads an environment variable; nullopt when it is not set. Empty = no environment at all.
  std::function<std::optional<std::string>(const std::string& name)> getEnv;

  // The current directory when the program started, absolute; a relative root path is taken
  // against it. Empty = the current directory at the time the root path is set.
  std::string startFolder;

  // Makes a folder the process's current directory, so relative paths used later by the pages
  // resolve against the base folder. Empty = leave the current directory alone (tests). The
  // settings themselves always resolve relative paths against the base folder explicitly.
  std::function<void(const std::string& folder)> changeDirectory;

  // The real process: program folder from /proc/self/exe, getenv, chdir.
  static SettingsEnvironment FromProcess();

  // Value of an environment variable through getEnv (nullopt when unset or getEnv is empty).
  std::optional<std::string> Env(const std::string& name) const;

  // The user's configuration folder "$XDG_CONFIG_HOME/TarvoTransfer/" (default
  // "$HOME/.config/TarvoTransfer/"), with a trailing '/'; not created here.
  std::string ConfigFolder() const;
};

// The file helpers of transfer/common, under the names the settings' users know.
using transfer::ExecutableFolder;
using transfer::IsPathSeparator;
using transfer::TempFolderResult;
using transfer::ToNativeSeparators;

// The private temporary folder (transfer::PrivateTempFolder) with the variables of `env`.
TempFolderResult PrivateTempFolder(const SettingsEnvironment& env);

// A writable folder in the sense of the root path: a file can be created in it. The probe
// creates and removes a file of its own and never opens an existing one (an old "ttt.txt", a
// pipe or a link of that name stays as it is). `folder` is a native path.
bool IsWritableFolder(const std::string& folder);
