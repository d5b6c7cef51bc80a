// The binary master-object file: the structure check and the record reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/fieldbus/ecm_files.h"

// Traps when the structure check and the record reader disagree about the same bytes, or when the
// list read from them cannot be built into an image that the check accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace transfer::fieldbus;
  const int records = CheckBinaryImage(data, size);
  CCANopenObjectList definitions;
  CCANopenObject d;
  d.Index = 0x3801;
  d.SubIndex = 1;
  d.Name = "Slave xxxx";
  definitions.Append(d);
  CCANopenObjectList list;
  const int r = ParseBinaryImage(list, data, size, definitions);
  if (records >= 0 && (r != 0 || static_cast<int>(list.Count()) != records)) __builtin_trap();
  // Result -5 also goes on to the rebuild, so whatever the list holds at that point must still
  // give a valid image.
  if (r == 0 || r == -5) {
    const auto image = BuildBinaryImage(list);
    if (!image ||
        CheckBinaryImage(reinterpret_cast<const uint8_t*>(image->data()), image->size()) < 0) {
      __builtin_trap();
    }
  }
  return 0;
}
