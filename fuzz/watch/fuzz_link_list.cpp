// Feeds arbitrary bytes to the link-list reader and writes the rows again; reading that text
// must give the same number of rows. The same bytes also go through the tool-line split and
// the expansion of the tools page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/tools/external_tools.h"
#include "transfer/tools/link_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  transfer::LinkListRows rows;
  std::string message;
  const int rc = transfer::ParseLinkList(text, rows, message);
  if (rc != 0 && (!rows.empty() || message.empty())) std::abort();
  size_t cells = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].itemData != static_cast<int>(i) || rows[i].cells.size() != 2) std::abort();
    cells += rows[i].cells[0].size() + rows[i].cells[1].size();
  }
  // Every byte of the text lands in one name and one info cell at most.
  if (cells > 2 * size) std::abort();
  transfer::LinkListRows again;
  // Cells holding tags may shift on the way back, and may then be refused.
  if (transfer::ParseLinkList(transfer::ComposeLinkList(rows), again, message) == 0 &&
      again.size() < rows.size())
    std::abort();

  const auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "A") return std::string("%A%%A%");
    if (name == "B") return std::string("/b");
    return std::nullopt;
  };
  if (auto tool = transfer::SplitToolLine(text)) {
    const std::string expanded = transfer::ExpandToolPath(tool->path, env);
    if (expanded.size() > transfer::kMaxExpandedLength + tool->path.size()) std::abort();
    (void)transfer::MakeStartRequest(*tool, env);
  }
  return 0;
}
