// The pages of the fieldbus part.
#include "transfer/fieldbus/ethercat_page.h"

namespace transfer {
namespace {

const PageRegistrar kEtherCat{
    {PageId::FieldBus, [](const CGlobalSettings& s) { return !s.HidePageFieldBus; },
     [](PageContext c) { return std::make_unique<CEtherCatPage>(c); }}};

}  // namespace
}  // namespace transfer
