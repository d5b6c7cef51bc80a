// The XML readers: master-object file, download list and object definition file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/fieldbus/ecm_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace transfer::fieldbus;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CCANopenObjectList list;
  if (ParseEcmText(list, text) == 0) {
    // What was read is written and read again unchanged.
    const std::string written = BuildEcmText(list, "comment");
    CCANopenObjectList again;
    if (ParseEcmText(again, written) != 0 || again.Count() != list.Count()) __builtin_trap();
    // Sizes come from the text; images beyond a few MiB only measure the allocator.
    if (BinaryImageLength(list) < (64u << 20)) BuildBinaryImage(list);
  }
  ParseDownloadListText(list, text);
  ParseDefinitionText(list, text);
  return 0;
}
