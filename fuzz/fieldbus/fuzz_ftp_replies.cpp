// The FTP reply parser, fed in pieces as the receives deliver them.
#include <cstddef>
#include <cstdint>

#include "transfer/fieldbus/ftp_client.h"

// Cuts the input into pieces, checks the queued reply codes after each one, then gives the whole
// input to the address parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace transfer::fieldbus;
  CFtpReplyParser parser;
  size_t at = 0;
  while (at < size) {
    // The byte at the cut sets the length, 1 to 64: 0x41 is 65, giving 2. It is never 0, so the
    // loop always advances.
    const size_t piece = 1 + (data[at] % 64);
    const size_t n = piece < size - at ? piece : size - at;
    parser.Feed(reinterpret_cast<const char*>(data + at), n);
    at += n;
    for (int code : parser.Queue()) {
      if (code != 0 && (code < 0 || code > 999)) __builtin_trap();
    }
    parser.Take(227);
  }
  uint32_t address = 0;
  ParseModuleAddress(std::string(reinterpret_cast<const char*>(data), size), address);
  return 0;
}
