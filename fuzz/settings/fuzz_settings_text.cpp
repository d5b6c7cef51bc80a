// Feeds arbitrary bytes to the settings reader as a settings file or a user file, then writes
// the result and reads it again, and runs expansion and the relative form on every line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/settings/global_settings.h"

namespace {

SettingsEnvironment FuzzEnv() {
  SettingsEnvironment env;
  env.programFolder = "/nonexistent/tarvo-fuzz/";
  env.getEnv = [](const std::string& name) -> std::optional<std::string> {
    if (name == "FUZZVAR") return std::string("/fuzz/var");
    return std::nullopt;
  };
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool userFile = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  CGlobalSettings settings(FuzzEnv());
  settings.SetCommandLineAlias("ALI", "/fuzz/alias");
  settings.ReadText(text, userFile);
  const std::string written = settings.ComposeText(userFile);

  CGlobalSettings again(FuzzEnv());
  again.ReadText(written, userFile);
  (void)again.ComposeText(userFile);

  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    std::string copy = line;
    settings.ExpandPathVariable(copy);
    settings.ExpandCommandLineAlias(line);
    settings.MakeRelative(line);
  }
  return 0;
}
