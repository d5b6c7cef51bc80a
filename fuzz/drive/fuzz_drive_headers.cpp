// The parameter text file reader on arbitrary text: the TPT text names the parameters of a
// small definition table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "transfer/drive/drive_texts.h"
#include "transfer/drive/tpd_compare.h"

namespace {

zeldra::CDriveParaDef* g_definitions = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/fuzz-drive-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  std::ofstream(path, std::ios::binary)
      << "ParamTableVersion: 12 \r\nFirmwareVersion: 3.08\r\nControllerType: 3\r\nVAR_GLOBAL\r\n"
         "    First AT %MD3.65536 : UDINT; (* P1201: one *) (* F:23 Ds:-1 Min:0 Max:9 Def:0 U: "
         "K:1201 *)\r\n"
         "    Second AT %MD3.65540 : UDINT; (* P1202: two *) (* F:23 Ds:0 Min:0 Max:9 Def:0 U: "
         "K:1202 *)\r\nEND_VAR\r\n";
  g_definitions = new zeldra::CDriveParaDef;
  g_definitions->ReadDefFile(path);
  unlink(path);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte is kept for the corpus' sake; the header check is the definition reader's
  // (fuzzed by fuzz_tpx_text and fuzz_tpx_xml).
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  zeldra::CDriveParaDef def = *g_definitions;
  const size_t longest = transfer::ApplyTptText(text, def);
  if (longest > text.size()) std::abort();
  return 0;
}
