// The pages of the drive part.
#include "transfer/drive/drive_page.h"

namespace transfer {
namespace {

const PageRegistrar kDrive{{PageId::DriveParameter,
                            [](const CGlobalSettings& s) { return !s.HidePageDriveParameter; },
                            [](PageContext c) { return std::make_unique<CDrivePage>(c); }}};

}  // namespace
}  // namespace transfer
