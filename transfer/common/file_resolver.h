#pragma once

// Finding a file whose name was written on a system that ignores case: files named in
// transfer lists, settings and device answers are looked up by their exact name first, then
// by the one entry of the folder whose name differs only in ASCII case.

#include <string>

namespace transfer {

enum class ResolveStatus {
  Exact,      // the name exists as written
  NoCase,     // one entry matches without regard to case
  NotFound,   // no entry matches
  Ambiguous,  // several entries match without regard to case, none exactly
};

struct ResolvedFile {
  ResolveStatus status = ResolveStatus::NotFound;
  std::string path;  // the path to use when Exact or NoCase, else the path as given

  bool Found() const { return status == ResolveStatus::Exact || status == ResolveStatus::NoCase; }
};

// Resolves `nativePath`: the folder part is taken as written, the last component is matched
// against the folder's entries. A path ending in '/' is returned as given.
ResolvedFile ResolveFile(const std::string& nativePath);

}  // namespace transfer
