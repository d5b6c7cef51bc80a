#include "test_support/transfer_program.h"

#include <utility>

namespace tarvo_test {

std::vector<std::string> DisplaylessEnv(const TempFolder& dir,
                                        const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"HOME=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.Path(),
                                  "PATH=/usr/bin:/bin", "LANG=C"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

RunResult RunTransfer(const TempFolder& dir, const std::vector<std::string>& args,
                      RunOptions options) {
  if (!options.env) options.env = DisplaylessEnv(dir);
  return RunProgram(BuiltProgram("transfer"), args, options);
}

}  // namespace tarvo_test
