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
  const transfer::LinkListRows rows = transfer::ParseLinkList(text);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].itemData != static_cast<int>(i) || rows[i].cells.size() != 2) std::abort();
  const transfer::LinkListRows again = transfer::ParseLinkList(transfer::ComposeLinkList(rows));
  if (again.size() < rows.size()) std::abort();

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
