#include "transfer/drive/progress_dialog.h"

namespace transfer {

CProgressDialog::~CProgressDialog() { Close(); }

void CProgressDialog::Start() {
  shown_ = true;
  running_ = true;
  abort_ = false;
  result_.clear();
  if (!windowOpen_) {
    host_.BeginProgress(caption_, 0);
    windowOpen_ = true;
  }
}

void CProgressDialog::SetStage(const std::string& stage) {
  stage_ = stage;
  host_.SetProgressStage(stage);
}

void CProgressDialog::Finish(const std::string& result) {
  running_ = false;
  // Appending keeps the abort note from Cancel() in front of the final text.
  result_ += result;
  host_.SetProgressResult(result_);
  Close();
}

void CProgressDialog::ShowOutcome(const std::string& text) {
  activity_ = text;
  position_ = range_;
  host_.SetProgressResult(text);
}

void CProgressDialog::Cancel() {
  if (!running_) {
    Close();
    shown_ = false;
    return;
  }
  result_ += "aborted by user.";
  // This only sets a flag; the library learns of it when StepProgress() returns false.
  abort_ = true;
}

void CProgressDialog::BeginProgress(int steps) {
  abort_ = false;
  range_ = steps;
  position_ = 0;
  if (windowOpen_) host_.EndProgress();
  // The library's positions are a step count that wraps at `steps`, no share of the work: the
  // window shows a busy bar while it runs and the full bar at its end (ShowOutcome).
  host_.BeginProgress(stage_.empty() ? caption_ : stage_, 0);
  windowOpen_ = true;
  if (!stage_.empty()) host_.SetProgressStage(stage_);
}

bool CProgressDialog::StepProgress(int position, const char* text) {
  position_ = position;
  activity_ = text != nullptr ? text : "";
  // The host processes the pending window messages; false is the user's cancel.
  if (!host_.StepProgress(position, activity_) && !abort_) Cancel();
  return !abort_;
}

void CProgressDialog::Close() {
  if (windowOpen_) host_.EndProgress();
  windowOpen_ = false;
}

}  // namespace transfer
