#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "transfer/ui/host.h"
#include "zeldra/clock.h"

class QProgressDialog;
class QWidget;

namespace transfer {

// Style sheet colour "#RRGGBB" of a stored 0xBBGGRR colour.
std::string ColourToStyle(Colour colour);

// Converts a stored filter "text|pattern|...||" into Qt's name filters "text (p1 p2)".
std::string ToQtNameFilters(const std::string& filter);

// The host of the windowed program: the log is a text field, status fields are labels the
// window registers, and every question is a real modal window over `parent`.
class CQtHost : public IHost {
 public:
  // Progress windows repaint at most this often (and at their end); the steps in between only
  // keep the events flowing.
  static constexpr zeldra::IClock::Duration kProgressRepaint{100};

  // `clock` paces the progress repaints (the system clock when null).
  explicit CQtHost(QWidget* parent, zeldra::IClock* clock = nullptr);
  ~CQtHost() override;

  void SetLogView(QPlainTextEdit* view) { logView_ = view; }
  void RegisterStatusField(std::string_view field, QLabel* label);
  QLabel* StatusField(std::string_view field) const;
  // PumpEvents answers false once a quit was requested.
  void SetQuitRequested(bool quit) { quit_ = quit; }
  bool QuitRequested() const { return quit_; }
  // How deep the program is inside PumpEvents or StepProgress: above 0 while an operation
  // that dispatches events between its steps is running further down the stack.
  int PumpDepth() const { return pumpDepth_; }
  // The window the host's windows open over (the main window).
  QWidget* Parent() const { return parent_; }
  // The status window of a running list or multi-device download, while it is shown. Progress
  // windows opened meanwhile stand in front of it without blocking it, so that its Cancel
  // stays usable; null when no such window is shown.
  void SetRunWindow(QWidget* window) { runWindow_ = window; }

  void Append(const std::string& text) override;
  void ClearLog() override;
  std::string LogText() const override { return log_; }
  void SetStatus(std::string_view field, const std::string& text, Colour colour) override;
  using IHost::Message;
  Answer Message(const std::string& text, MessageButtons buttons, MessageIcon icon) override;
  Answer CaptionedMessage(const std::string& caption, const std::string& text,
                          MessageButtons buttons, MessageIcon icon) override;
  std::optional<std::string> ChooseOpenFile(const FileRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const FileRequest& request) override;
  std::optional<std::string> InputString(const std::string& title, const std::string& prompt,
                                         const std::string& text) override;
  std::optional<std::string> EditComment(const std::string& title, const std::string& hint,
                                         const std::string& text, bool editable) override;
  void BeginProgress(const std::string& title, int steps) override;
  bool StepProgress(int position, const std::string& activity) override;
  void EndProgress() override;
  // The stage is the progress window's caption while it runs; the result its last text.
  void SetProgressStage(const std::string& stage) override;
  void SetProgressResult(const std::string& text) override;
  bool PumpEvents() override;
  void WaitEvents(std::chrono::milliseconds limit) override;
  void SetApplicationName(const std::string& name) override;
  std::string ApplicationName() const override { return appName_; }

 private:
  std::optional<std::string> ChooseFile(const FileRequest& request, bool save);
  // The window questions open over: the modal window in front, else the main window.
  QWidget* Over() const;

  QWidget* parent_;
  zeldra::IClock& clock_;
  QPointer<QWidget> runWindow_;
  std::optional<zeldra::IClock::TimePoint> lastRepaint_;
  QPointer<QPlainTextEdit> logView_;
  std::map<std::string, QPointer<QLabel>, std::less<>> status_;
  std::unique_ptr<QProgressDialog> progress_;
  std::string log_;
  std::string appName_ = "Tarvo Transfer";
  bool quit_ = false;
  int pumpDepth_ = 0;
};

}  // namespace transfer
