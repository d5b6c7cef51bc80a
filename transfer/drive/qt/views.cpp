// The page views of the drive part.
#include "transfer/drive/qt/drive_view.h"

namespace {

const transfer::PageViewRegistrar<transfer::CDrivePage, CDriveView> kDrive{
    transfer::PageId::DriveParameter};

}  // namespace
