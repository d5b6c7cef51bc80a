// The transfer list readers (run and editor) on any bytes: no crash, no read past the text,
// and an editor row written back reads again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/transferlist/text_file.h"
#include "transfer/transferlist/transfer_list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = transfer::JoinLinesCrLf(bytes);
  std::vector<transfer::CDezodirez> rows;
  std::string message;
  transfer::ParseTransferList(text, rows, message);
  std::vector<transfer::CZeilenDaten> editor;
  if (transfer::ParseTransferListForEditor(text, editor, message) == 0) {
    std::string written;
    if (transfer::ComposeTransferList(editor, written) == 0) {
      std::vector<transfer::CDezodirez> again;
      if (transfer::ParseTransferList(transfer::JoinLinesCrLf(written), again, message) != 0) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
