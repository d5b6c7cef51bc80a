// The pages of the PLC part.
#include "transfer/plc/bootproject_page.h"
#include "transfer/plc/flash_page.h"
#include "transfer/plc/ident_page.h"

namespace transfer {
namespace {

const PageRegistrar kIdent{{PageId::Identification, nullptr,
                            [](PageContext c) { return std::make_unique<CIdentPage>(c); }}};
const PageRegistrar kBootproject{
    {PageId::Bootproject, [](const CGlobalSettings& s) { return !s.HidePageBootproject; },
     [](PageContext c) { return std::make_unique<CBootprojectPage>(c); }}};
const PageRegistrar kFlash{{PageId::FlashFiles,
                            [](const CGlobalSettings& s) { return !s.HidePageFlashfiles; },
                            [](PageContext c) { return std::make_unique<CFlashPage>(c); }}};

}  // namespace
}  // namespace transfer
