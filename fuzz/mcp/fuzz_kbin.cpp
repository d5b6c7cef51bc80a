// Arbitrary KBIN files: a result code, never more points than the room or the file holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory_file.h"
#include "transfer/mcp/mcp_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  const char* path = file.Fill(data, size);
  for (std::size_t room : {std::size_t{0}, std::size_t{7}, std::size_t{512}}) {
    std::vector<uint32_t> points;
    std::size_t capacity = room;
    uint32_t offset = 0, largest = 0, smallest = 0;
    const int r = transfer::mcp::ReadKbinFile(path, points, capacity, offset, largest, smallest);
    if (r > 0 || r < -4) __builtin_trap();
    if (r == 0 && (points.size() > room || 28 + 4 * capacity > size)) __builtin_trap();
  }
  return 0;
}
