#pragma once

// Running the program transfer from tests as a user without a display runs it: HOME and the
// configuration folder in the test's folder, the system's PATH and LANG=C, nothing else.

#include <string>
#include <vector>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"

namespace tarvo_test {

// That environment for `dir`, with the entries `extra` after it.
std::vector<std::string> DisplaylessEnv(const TempFolder& dir,
                                        const std::vector<std::string>& extra = {});

// transfer with `args` in DisplaylessEnv(dir); `options.env`, when set, is used instead.
RunResult RunTransfer(const TempFolder& dir, const std::vector<std::string>& args,
                      RunOptions options = {});

}  // namespace tarvo_test
