// Arbitrary CANopen settings texts: a 1300-byte image whose text reads back to the same image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/mcp/mcp_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace transfer::mcp;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string image = CosTextToImageBytes(text, {3000, 1, 1363, 100, 1});
  if (image.size() != kCosImageSize) __builtin_trap();
  std::string back;
  if (CosImageBytesToText(image, back) != COS_OK) __builtin_trap();
  if (CosTextToImageBytes("-\r\n" + back, {3000, 1, 1363, 100, 1}) != image) __builtin_trap();
  return 0;
}
