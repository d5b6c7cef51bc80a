// The retain file reader: any text is read without harm, and the words it finds, written
// again, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/plc/retain_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using transfer::CRetainMemory;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const transfer::RetainFileContent read = CRetainMemory::Parse(text);
  if (!read.headOk) {
    if (!read.words.empty()) std::abort();
    return 0;
  }
  std::string again = CRetainMemory::Head(read.start, read.end);
  for (const transfer::RetainWord& w : read.words)
    again += CRetainMemory::WordLine(w.address, w.value);
  again += CRetainMemory::kTail;
  const transfer::RetainFileContent back = CRetainMemory::Parse(again);
  if (!back.headOk || back.words.size() != read.words.size()) std::abort();
  for (size_t i = 0; i < back.words.size(); ++i) {
    if (back.words[i].address != read.words[i].address ||
        back.words[i].value != read.words[i].value) {
      std::abort();
    }
  }
  return 0;
}
