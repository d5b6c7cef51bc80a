// The page views of the drive part.
#include "transfer/drive/qt/drive_view.h"

namespace transfer {

namespace {

const PageViewRegistrar<CDrivePage, CDriveView> kDrive{PageId::DriveParameter};

}  // namespace

}  // namespace transfer
