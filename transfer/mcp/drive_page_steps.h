#pragma once

// The compact drive's steps at their places in the jobs of the "Drive Parameter Set" page:
// the page's step interface carried out by the compact drive transfers.

#include <memory>

#include "transfer/drive/drive_page.h"
#include "transfer/mcp/compact_drive_steps.h"
#include "transfer/session/part_interfaces.h"
#include "transfer/session/subscription.h"

namespace transfer {
class CSession;
}

namespace transfer::mcp {

// Also the compact drive's transfer list steps, provided as long as the drive page lives.
class CDrivePageCompactSteps : public transfer::ICompactDriveSteps,
                               public transfer::ICompactDriveListSteps {
 public:
  explicit CDrivePageCompactSteps(CSession& session);

  void BeforeDownload(Context& context) override;
  void AfterDownload(Context& context, int& result, std::string& text) override;
  // The compact drive uploads its cam data and then its CANopen settings in one follow-up.
  void AfterUploadCamData(Context& context, int& result, std::string& text) override;
  void AfterUploadCanopen(Context& context, int& result, std::string& text) override;

  int ListDownload(bool camData, const std::string& file, const std::string& tpx,
                   IStepProgress& progress, bool* abort, std::string& text) override;

 private:
  class ProgressView;
  // The transfers for one job, bound to its progress window; the page's job holds the token.
  std::unique_ptr<CCompactDriveSteps> Steps(Context& context, ProgressView& view);

  CSession& session_;
  bool cancel_ = false;
  CSubscription provided_;
};

}  // namespace transfer::mcp
