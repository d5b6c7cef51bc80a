// The pages of the drive part and its actions of the run without windows.
#include "transfer/drive/compact_steps_hook.h"
#include "transfer/drive/drive_page.h"
#include "transfer/session/session.h"

namespace transfer {
namespace {

// The page with the compact drive's steps (those registered) at their places in its jobs.
class CDrivePageOfProgram : public CDrivePage {
 public:
  explicit CDrivePageOfProgram(PageContext c)
      : CDrivePage(c), compact_(MakeCompactDriveSteps(c.session)) {
    SetCompactDriveSteps(compact_.get());
  }

 private:
  std::unique_ptr<ICompactDriveSteps> compact_;
};

const PageRegistrar kDrive{
    {PageId::DriveParameter, [](const CGlobalSettings& s) { return !s.HidePageDriveParameter; },
     [](PageContext c) { return std::make_unique<CDrivePageOfProgram>(c); }}};

// The drive target of the session; an error when the program does without it.
IDriveTarget* DrivePage(CSession& s) {
  IDriveTarget* page = s.DriveTarget();
  if (page == nullptr) s.Host().Error("no drive parameter page: it is not part of this program");
  return page;
}

// "tpx=FILE" and "tpd=FILE" put the file into the page's selector.
const ActionRegistrar kTpx{{.name = "tpx", .run = [](CSession& s, const std::string& value) {
                              IDriveTarget* page = DrivePage(s);
                              if (page == nullptr) return 1;
                              page->SetTpxFile(value);
                              return 0;
                            }}};
const ActionRegistrar kTpd{{.name = "tpd", .run = [](CSession& s, const std::string& value) {
                              IDriveTarget* page = DrivePage(s);
                              if (page == nullptr) return 1;
                              page->SetTpdFile(value);
                              return 0;
                            }}};
// "tpdupload=1" and "tpddownload=1" run the page's buttons; a job that did not run or did not
// end with 0 fails the run.
const ActionRegistrar kUpload{
    {.name = "tpdupload", .run = [](CSession& s, const std::string& value) {
       if (value != "1") return 0;
       IDriveTarget* page = DrivePage(s);
       return page != nullptr && page->Upload(true) == 0 ? 0 : 1;
     }}};
const ActionRegistrar kDownload{
    {.name = "tpddownload", .run = [](CSession& s, const std::string& value) {
       if (value != "1") return 0;
       IDriveTarget* page = DrivePage(s);
       return page != nullptr && page->Download() == 0 ? 0 : 1;
     }}};

}  // namespace
}  // namespace transfer
