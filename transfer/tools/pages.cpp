// The pages of the tools part.
#include "transfer/tools/tools_page.h"

namespace transfer {
namespace {

const PageRegistrar kTools{{PageId::Tools,
                            [](const CGlobalSettings& s) { return !s.ExternalTools.empty(); },
                            [](PageContext c) { return std::make_unique<CToolsPage>(c); }}};

}  // namespace
}  // namespace transfer
