// The transfer list readers (run and editor) on any bytes: no crash, no read past the text, no
// more value bytes than the text holds for each kind, and an editor row written back reads
// again (or is refused).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/common/text_file.h"
#include "transfer/transferlist/transfer_list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = transfer::JoinLinesCrLf(bytes);
  std::vector<transfer::CDezodirez> rows;
  std::string message;
  transfer::ParseTransferList(text, rows, message);
  // Blocks do not overlap: each kind of value takes a byte of the text once at most.
  size_t names = 0;
  size_t projects = 0;
  for (const auto& r : rows) {
    names += r.name.size();
    projects += r.bootProject.size();
  }
  if (names > text.size() || projects > text.size()) __builtin_trap();
  std::vector<transfer::CZeilenDaten> editor;
  if (transfer::ParseTransferListForEditor(text, editor, message) == 0) {
    std::string written;
    if (transfer::ComposeTransferList(editor, written) == 0) {
      std::vector<transfer::CDezodirez> again;
      // Values holding tags may shift on the way back; they may then be refused, nothing else.
      const int rc = transfer::ParseTransferList(transfer::JoinLinesCrLf(written), again, message);
      if (rc != 0 && rc != transfer::kListRefusedValue) __builtin_trap();
    }
  }
  return 0;
}
