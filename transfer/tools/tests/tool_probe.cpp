// A small program the tools tests start: it writes its arguments, current folder and open
// descriptors to the file named by TOOL_PROBE_OUT (through a temporary file and a rename, so
// the test never reads half of it).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("TOOL_PROBE_OUT");
  if (out == nullptr) return 2;
  std::string text = "argc:" + std::to_string(argc) + "\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg:") + argv[i] + "\n";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) text += std::string("cwd:") + cwd + "\n";
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (std::atoi(e->d_name) == own) continue;
      text += std::string("fd:") + e->d_name + "\n";
    }
    closedir(d);
  }
  const std::string tmp = std::string(out) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return 3;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
