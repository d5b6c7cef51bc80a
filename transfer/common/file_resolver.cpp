#include "transfer/common/file_resolver.h"

#include <filesystem>
#include <system_error>

#include "transfer/common/text.h"

namespace transfer {

std::optional<std::string> FindFile(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return (dir / name).string();
  std::optional<std::string> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!EqualsNoCase(it->path().filename().string(), name)) continue;
    if (found) return std::nullopt;  // ambiguous
    found = it->path().string();
  }
  return found;
}

}  // namespace transfer
