// The page views of the PLC part.
#include "transfer/plc/qt/plc_views.h"

namespace {

using transfer::PageId;
const transfer::PageViewRegistrar<transfer::CIdentPage, CIdentView> kIdent{PageId::Identification};
const transfer::PageViewRegistrar<transfer::CBootprojectPage, CBootprojectView> kBootproject{
    PageId::Bootproject};
const transfer::PageViewRegistrar<transfer::CFlashPage, CFlashView> kFlash{PageId::FlashFiles};

}  // namespace
