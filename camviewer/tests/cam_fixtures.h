// Cam files for the viewer's tests, in the shared temporary folders.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "camviewer/sample/cam_file_writer.h"
#include "test_support/sanitizer.h"
#include "test_support/temp_folder.h"

namespace camviewer::testing {

using tarvo_test::TempFolder;

// Writes bytes to path and returns path.
inline std::string WriteBytes(const std::string& path, const std::string& bytes) {
  tarvo_test::WriteFile(path, bytes);
  return path;
}

inline std::string ReadBytes(const std::string& path) { return tarvo_test::ReadFile(path); }

using tarvo_test::kAddressSpaceLimitWorks;

// Runs body in a child process whose address space may grow by only extra_bytes beyond what
// it has now, so a larger allocation fails. Returns body's result (0 to 252), 253 when body
// threw, or -1 when the child did not end normally.
// (A fork, not the shared runner: the body is a function of this test, not a program.)
inline int RunWithAddressSpaceLimit(std::size_t extra_bytes, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto limit =
        static_cast<rlim_t>(pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + extra_bytes);
    const rlimit rl{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(254);
    // An exception must not reach the test framework, which would go on in the child.
    try {
      _exit(body() & 0xFF);
    } catch (...) {
      _exit(253);
    }
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Writes a set of one cam of points values, all equal to value, without holding the file in
// memory (so no freed heap block of that size is left for a later allocation to reuse).
inline std::string WriteLargeCam(const std::string& path, std::size_t points, std::uint32_t value) {
  sample::CamFile f = sample::MakeCamFile({{}});
  f.points_per_cam = static_cast<std::int32_t>(points);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string head = sample::Encode(f);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  std::string chunk;
  for (int i = 0; i < 4096; ++i) sample::AppendWord(chunk, value);
  for (std::size_t done = 0; done < points; done += 4096) {
    const std::size_t words = std::min<std::size_t>(4096, points - done);
    out.write(chunk.data(), static_cast<std::streamsize>(words * 4));
  }
  return path;
}

// Cams 1, 2 and 3 of P = 2: points 10 and 11, 20 and 21, 30 and 31; offsets 0x100, 0x200, 0x300.
inline sample::CamFile ThreeSmallCams() {
  sample::CamFile f = sample::MakeCamFile({{10, 11}, {20, 21}, {30, 31}});
  f.cam_offsets = {0x100, 0x200, 0x300};
  return f;
}

}  // namespace camviewer::testing
