// Link driver modules: the key-to-file mapping, the folder search, dlopen and dlsym.
#include "zeldra/channel/driver_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace zeldra::channel {
namespace {

// The size test comes first because the subtraction would wrap around for a text shorter than the
// tail.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A symbol of this library, so dladdr tells where libzeldra.so lies.
void LibraryAnchor() {}

// Resolves symbolic links, so the result is the folder of the real library file rather than of a
// link to it. Any failure gives an empty text, which DriverFolders takes as no library folder.
std::string LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryAnchor), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  char* real = ::realpath(info.dli_fname, nullptr);
  if (real == nullptr) {
    return {};
  }
  // realpath allocated the buffer, so it is copied and freed before any further return.
  std::string path = real;
  std::free(real);
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || path.front() != '/') {
    return {};
  }
  return path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string DriverFileForKey(const std::string& key) {
  const auto cut = key.find_last_of("/\\");
  std::string base = cut == std::string::npos ? key : key.substr(cut + 1);
  for (char& c : base) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The base is in upper case by now, so one comparison covers every spelling of the ending. Only
  // one ending is removed: "A.DLL.SO" becomes "A.DLL", whose dot is refused below.
  if (EndsWith(base, ".DLL")) {
    base.resize(base.size() - 4);
  } else if (EndsWith(base, ".SO")) {
    base.resize(base.size() - 3);
  }
  if (base.empty()) {
    return {};
  }
  for (char& c : base) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-') {
      return {};
    }
    c = static_cast<char>(std::tolower(u));
  }
  return base + ".so";
}

std::vector<std::string> DriverFolders() {
  std::vector<std::string> folders;
  const std::string lib = LibraryFolder();
  if (!lib.empty()) {
    folders.push_back(lib + "/" TARVO_DRIVER_SUBDIR);
  }
  if (const char* env = std::getenv("TARVO_DRIVER_PATH")) {
    std::string list = env;
    std::size_t start = 0;
    // `<=` together with `end + 1` ends the loop after the last piece, even an empty one.
    // "/a/:b:/c" yields "/a" and "/c".
    while (start <= list.size()) {
      auto end = list.find(':', start);
      if (end == std::string::npos) {
        end = list.size();
      }
      std::string folder = list.substr(start, end - start);
      // Empty and relative entries would mean the current folder: skipped.
      if (!folder.empty() && folder.front() == '/') {
        // Trailing slashes go, but a lone "/" stays.
        while (folder.size() > 1 && folder.back() == '/') {
          folder.pop_back();
        }
        folders.push_back(folder);
      }
      start = end + 1;
    }
  }
  return folders;
}

void* LoadDriverModule(const std::string& key) {
  const std::string file = DriverFileForKey(key);
  if (file.empty()) {
    return nullptr;
  }
  for (const auto& folder : DriverFolders()) {
    const std::string path = folder + "/" + file;
    if (!IsRegularFile(path)) {
      continue;
    }
    // RTLD_NOW makes a module with unresolved symbols fail here, where the next folder can still
    // be tried, instead of at a later call. RTLD_LOCAL keeps its symbols from serving modules
    // loaded later.
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return module;
    }
  }
  return nullptr;
}

// The null test matters because glibc reads a null handle as RTLD_DEFAULT and would search the
// whole program.
void* DriverSymbol(void* module, const char* name) {
  return module == nullptr ? nullptr : ::dlsym(module, name);
}

// Pointers obtained through DriverSymbol must not be used once the module is unloaded.
void UnloadDriverModule(void* module) {
  if (module != nullptr) {
    ::dlclose(module);
  }
}

}  // namespace zeldra::channel
