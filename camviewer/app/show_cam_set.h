// Loads a cam data set and shows it in the cam list window; needs a QApplication.
#pragma once

#include <string>

namespace camviewer {

// Returns the exit code: 0 accepted, 1 closed, -1 no such file (after "File not existing."),
// 3 a failed load (after its message).
int ShowCamSet(const std::string& path, int radix);

}  // namespace camviewer
