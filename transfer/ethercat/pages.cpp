// The pages of the EtherCAT part.
#include "transfer/ethercat/ethercat_page.h"

namespace transfer {
namespace {

const PageRegistrar kEtherCat{
    {PageId::FieldBus, [](const CGlobalSettings& s) { return !s.HidePageFieldBus; },
     [](PageContext c) { return std::make_unique<CEtherCatPage>(c); }}};

}  // namespace
}  // namespace transfer
