#include "transfer/mcp/drive_page_steps.h"

#include "transfer/session/session.h"

namespace transfer::mcp {

namespace {

// The status window's bar and activity line as the compact drive transfers drive them.
class StepProgressView : public IMcpProgressView {
 public:
  explicit StepProgressView(IStepProgress& progress) : progress_(progress) {}
  void SetRange(int upper) override { range_ = upper; }
  void SetPosition(int position) override { progress_.SetProgress(position, range_); }
  void SetText(const std::string& text) override { progress_.SetActivity(text); }

 private:
  IStepProgress& progress_;
  int range_ = 100;
};

}  // namespace

CDrivePageCompactSteps::CDrivePageCompactSteps(CSession& session)
    : session_(session), provided_(session.ProvideCompactDriveListSteps(*this)) {}

// The bar and label of the compact transfers shown in the page's progress window; an abort
// asked there becomes the transfers' cancel flag.
class CDrivePageCompactSteps::ProgressView : public IMcpProgressView {
 public:
  ProgressView(CProgressDialog& progress, bool& cancel) : progress_(progress), cancel_(cancel) {}
  void SetRange(int upper) override { progress_.BeginProgress(upper); }
  void SetPosition(int position) override {
    position_ = position;
    if (!progress_.StepProgress(position_, text_.c_str())) cancel_ = true;
  }
  // The text comes before its position: the step is shown once, with both.
  void SetText(const std::string& text) override { text_ = text; }

 private:
  CProgressDialog& progress_;
  bool& cancel_;
  int position_ = 0;
  std::string text_;
};

std::unique_ptr<CCompactDriveSteps> CDrivePageCompactSteps::Steps(Context& context,
                                                                  ProgressView& view) {
  CompactDriveInfo drive;
  drive.drivePresent = session_.Connection().drivePresent;
  drive.ident.controllerType = static_cast<uint16_t>(context.drive.controllerType);
  drive.ident.softwareType = static_cast<uint16_t>(context.drive.firmwareType);
  drive.ident.softwareId = static_cast<uint16_t>(context.drive.firmwareId);
  drive.ident.softwareVersion = static_cast<uint16_t>(context.drive.firmwareVersion);
  drive.ident.tableVersion = static_cast<uint16_t>(context.drive.tableVersion);
  // The window's cancel flag as the job left it: a cancel pressed during the parameter upload
  // also ends its follow-ups (the window's own BeginProgress below clears its flag).
  cancel_ = context.progress.AbortRequested();
  auto steps = std::make_unique<CCompactDriveSteps>(
      context.channel, session_.Settings(), session_.NoticeSink(), session_.Clock(),
      [this] { return session_.Host().PumpEvents(); }, session_.Token(), drive);
  steps->Bind(&view, &cancel_);
  steps->SetCallerHoldsToken(true);
  // The captions of the transfers in the page's window; the cam data upload keeps the
  // upload's own.
  CProgressDialog& progress = context.progress;
  steps->OnTransferStart([&progress](bool cam, bool download) {
    if (cam && download) progress.SetStage(" Cam Data Download");
    if (!cam)
      progress.SetStage(download ? " Download CANopen settings " : " Upload CANopen settings");
  });
  return steps;
}

void CDrivePageCompactSteps::BeforeDownload(Context& context) {
  ProgressView view(context.progress, cancel_);
  Steps(context, view)->CamDataBeforeDownload(context.tpxPath, context.tpdPath);
}

void CDrivePageCompactSteps::AfterDownload(Context& context, int& result, std::string& text) {
  ProgressView view(context.progress, cancel_);
  Steps(context, view)->CanOpenAfterDownload(context.tpxPath, context.tpdPath, result, text);
}

void CDrivePageCompactSteps::AfterUploadCamData(Context& context, int& result, std::string& text) {
  ProgressView view(context.progress, cancel_);
  Steps(context, view)->AfterUpload(context.tpxPath, context.tpdPath, result, text);
}

void CDrivePageCompactSteps::AfterUploadCanopen(Context&, int&, std::string&) {}

int CDrivePageCompactSteps::ListDownload(bool camData, const std::string& file,
                                         const std::string& tpx, IStepProgress& progress,
                                         bool* abort, std::string& text) {
  const ConnectionRecord& record = session_.Connection();
  CompactDriveInfo drive;
  drive.drivePresent = record.drivePresent;
  drive.ident.controllerType = static_cast<uint16_t>(record.controllerType);
  drive.ident.softwareType = static_cast<uint16_t>(record.firmwareType);
  drive.ident.softwareId = static_cast<uint16_t>(record.softwareIdentifier);
  drive.ident.softwareVersion = static_cast<uint16_t>(record.firmwareVersion);
  drive.ident.tableVersion = static_cast<uint16_t>(record.tableVersion);
  CCompactDriveSteps steps(
      session_.Channel(), session_.Settings(), session_.NoticeSink(), session_.Clock(),
      [this] { return session_.Host().PumpEvents(); }, session_.Token(), drive);
  StepProgressView view(progress);
  steps.Bind(&view, abort);
  // The list run holds the channel-in-use token for its whole run.
  steps.SetCallerHoldsToken(true);
  const CompactTransfer t =
      camData ? steps.ListCamDownload(tpx, file) : steps.ListCanOpenDownload(tpx, file);
  text = t.text;
  return t.result;
}

}  // namespace transfer::mcp
