#include "transfer/plc/ident_page.h"

namespace transfer {

void CIdentPage::ApplySettings(const CGlobalSettings&) { controls_ = Controls{}; }

}  // namespace transfer
