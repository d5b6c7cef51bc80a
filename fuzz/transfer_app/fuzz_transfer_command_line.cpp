// Arbitrary command lines (arguments separated by NUL bytes) through the option parser, the
// alias split, the hand-over to the start-up values and the stored file-filter form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/app/command_line.h"
#include "transfer/app/startup.h"
#include "transfer/session/actions.h"
#include "transfer/session/main_window_model.h"
#include "transfer/ui/host.h"

// Splits the input at NUL bytes into arguments and parses them into one info object, from which
// the aliases, action options and start-up values are then derived. Traps on an alias count out of
// range and on accepted entries with empty names, texts or patterns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  // With <=, a trailing NUL still yields a last empty argument, and empty input yields one empty
  // argument. Without a further NUL, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }

  CMyCommandLineInfo info;
  info.Parse(args);
  if (info.aliasCount < 0 || info.aliasCount > CMyCommandLineInfo::kMaxAliases) __builtin_trap();
  for (const std::string& a : info.aliases) {
    AliasDefinition def;
    if (SplitAlias(a, def) && def.name.empty()) __builtin_trap();
  }
  for (const transfer::ActionOption& o : transfer::MakeActionOptions(info)) {
    if (o.name.empty()) __builtin_trap();
  }
  const transfer::StartupValues v = transfer::MakeStartupValues(info);
  (void)transfer::PlanAutoConnect(v.connectIndex, args);
  // The filter parser gets the whole input, NUL bytes included, not the split arguments.
  for (const transfer::FileFilterEntry& e : transfer::ParseFileFilter(text)) {
    if (e.text.empty() || e.patterns.empty()) __builtin_trap();
  }
  return 0;
}
