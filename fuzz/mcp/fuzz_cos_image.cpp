// Arbitrary memory images: a result code and, for a CANopen section, a text; nothing read
// outside the image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/mcp/mcp_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace transfer::mcp;
  std::string text;
  const int r = CosImageBytesToText(std::string(reinterpret_cast<const char*>(data), size), text);
  if (r != COS_OK && r != COS_NOT_H && r != COS_BAD_VERSION && r != 10 && r != 11) {
    __builtin_trap();
  }
  if ((r == COS_OK) == text.empty()) __builtin_trap();
  return 0;
}
