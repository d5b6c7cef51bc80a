#pragma once

// A private folder per test and an environment that points into it (test_support), so no test
// touches the user's home or the real program folder; the fixtures of the settings files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/settings/global_settings.h"

namespace settings_test {

namespace fs = std::filesystem;

using tarvo_test::EnvIn;
using tarvo_test::ReadFile;
using tarvo_test::TempFolder;
using tarvo_test::WriteFile;

// Text with "\n" line ends turned into "\r\n".
inline std::string CrLf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("TARVO_SETTINGS_FIXTURES");
  return std::string(dir != nullptr ? dir : "fixtures") + "/" + name;
}

}  // namespace settings_test
