#pragma once
// Finds a file the settings or the installation name in a folder: the exact name first, then
// the one entry whose name equals it without regard to ASCII case.
#include <optional>
#include <string>

namespace transfer {

// Path of `name` in `folder` (folder with or without a trailing '/'): the exact name when it
// exists, else the only entry that matches it without regard to case; nothing when none or
// more than one match.
std::optional<std::string> FindFile(const std::string& folder, const std::string& name);

}  // namespace transfer
