// Feeds arbitrary bytes to the watch-list reader, then formats every entry's value and reads
// every line as a set input. The entries must keep their invariants.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transfer/watch/watch_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  transfer::CWatchList list;
  list.ReadText(text);
  (void)transfer::WatchTextNeedsDefinitions(text);
  uint32_t raw = 0;
  for (size_t i = 0; i < size && i < 4; ++i) raw = raw << 8 | data[i];
  for (auto& item : list.Items()) {
    // Readable entries lie inside the four areas and the 24-bit offsets.
    if ((item.flags & transfer::kWatchOutOfReading) == 0 && (item.address >> 24) > 3) std::abort();
    transfer::FormatWatchValue(item, raw);
    (void)item.Settable();
    (void)transfer::ParseWatchSetInput(item.description);
  }
  (void)transfer::ParseWatchSetInput(text);
  return 0;
}
