/*
 * Looks a path up as written and, failing that, scans its folder for names equal but for ASCII
 * case. Only a single such entry is accepted.
 */
#include "transfer/common/file_resolver.h"

#include <dirent.h>

#include "transfer/common/files.h"
#include "transfer/common/text.h"

namespace transfer {

ResolvedFile ResolveFile(const std::string& nativePath) {
  ResolvedFile r;
  r.path = nativePath;
  if (nativePath.empty() || nativePath.back() == '/') return r;
  if (PathExists(nativePath)) {
    r.status = ResolveStatus::Exact;
    return r;
  }
  const size_t slash = nativePath.rfind('/');
  // A bare name is searched for in ".", but the prefix stays empty, so "a.lst" can resolve to
  // "A.LST" and not to "./A.LST".
  const std::string folder = slash == std::string::npos ? "." : nativePath.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : folder;
  const std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return r;
  int matches = 0;
  std::string match;
  while (const dirent* e = ::readdir(dir)) {
    if (EqualsNoCase(e->d_name, name)) {
      ++matches;
      match = e->d_name;
    }
  }
  ::closedir(dir);
  if (matches == 1) {
    r.status = ResolveStatus::NoCase;
    r.path = prefix + match;
  } else if (matches > 1) {
    // With several candidates none is picked, and the path stays as given.
    r.status = ResolveStatus::Ambiguous;
  }
  return r;
}

}  // namespace transfer
