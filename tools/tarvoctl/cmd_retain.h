#pragma once
// tarvoctl's retain memory commands and the error listing with readable texts.
#include <string>
#include <vector>

#include "transfer/plc/plc_model.h"  // the model line of "status"

namespace tarvoctl {

// "errors --texts FILE": reads and clears the pending errors and prints each with its text
// from an error text file in the form of "plcErrors.txt".
int CmdErrorsWithTexts(const std::vector<std::string>& args, const std::string& path);

}  // namespace tarvoctl
