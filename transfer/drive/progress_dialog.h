#pragma once

#include <string>

#include "transfer/ui/host.h"
#include "zeldra/updown/up_down.h"

namespace transfer {

// CProgressDialog: the modal progress window of a drive transfer. It receives the library's
// progress, shows the caption (" Parameter Download"), the name of the current stage, the bar
// and the activity line through the host, and answers the library's reports with the user's
// abort request. The window itself is the host's; this is its state and behaviour.
class CProgressDialog : public CUpDown::CUpDownProgressCallback {
 public:
  CProgressDialog(IHost& host, std::string caption) : host_(host), caption_(std::move(caption)) {}
  ~CProgressDialog() override;

  // A run starts: the window is shown; its close button stays hidden until Finish().
  void Start();
  // The stage of the run (" Save Parameter to EEPROM"), shown as the caption.
  void SetStage(const std::string& stage);
  // The run ended: the result text is shown, the close button appears.
  void Finish(const std::string& result);
  // The run's outcome shown before a result box asks about it: the bar at its end and the
  // result text in place of the last activity.
  void ShowOutcome(const std::string& text);

  // The cancel button: appends "aborted by user." to the result text and asks the run to
  // stop; when no run is going on it closes the window.
  void Cancel();

  // CUpDownProgressCallback.
  void BeginProgress(int steps) override;
  bool StepProgress(int position, const char* text) override;
  void EndProgress() override {}

  const std::string& Caption() const { return caption_; }
  const std::string& Stage() const { return stage_; }
  const std::string& Activity() const { return activity_; }
  const std::string& Result() const { return result_; }
  int Range() const { return range_; }
  int Position() const { return position_; }
  bool Running() const { return running_; }
  bool AbortRequested() const { return abort_; }
  bool CloseButtonShown() const { return shown_ && !running_; }
  bool Closed() const { return !shown_; }

 private:
  void Close();

  IHost& host_;
  std::string caption_;
  std::string stage_;
  std::string activity_;
  std::string result_;
  int range_ = 0;
  int position_ = 0;
  bool running_ = false;
  bool shown_ = false;
  bool windowOpen_ = false;
  bool abort_ = false;
};

}  // namespace transfer
