#pragma once

// The transfer status window of list runs and multi-device downloads, apart from any widget:
// a title, a status and an activity field, a progress bar, a cancel button and a table of
// rows (device, file, status) each drawn in its own text colour.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/ui/host.h"

namespace transfer {

// Row colours of the status window (0xBBGGRR).
inline constexpr Colour kRowNeutral = 0xFFFFFF;
inline constexpr Colour kRowActivity = 0x64C8FF;
inline constexpr Colour kRowSuccess = 0x00FF00;
inline constexpr Colour kRowFailure = 0x0000FF;
// The "Transfer List" page's own field.
inline constexpr Colour kPageOk = 0x01FF01;
inline constexpr Colour kPageFailure = 0x0101FF;

// The host status field the status window's status label is registered under while open, so
// that the busy display can turn in it.
inline constexpr std::string_view kStatusTransferWindow = "transferwindow";

class IStatusWindow {
 public:
  virtual ~IStatusWindow() = default;
  virtual void SetStatus(const std::string& text, Colour colour) = 0;
  virtual void SetActivity(const std::string& text, Colour colour) = 0;
  virtual void SetProgress(int position, int range) = 0;
  // Adds a row; answers its number for UpdateRow.
  virtual int AddRow(const std::string& device, const std::string& file, const std::string& status,
                     Colour colour) = 0;
  virtual void UpdateRow(int row, const std::string& status, Colour colour) = 0;
  // The cancel button was pressed (or the run was asked to stop).
  virtual bool Cancelled() const = 0;
};

// What a view of the status window shows; kept by CStatusWindowModel.
struct StatusWindowState {
  struct Row {
    std::string device;
    std::string file;
    std::string status;
    Colour colour = kRowNeutral;
  };
  std::string title;
  std::string status = " --- ";
  Colour statusColour = kRowNeutral;
  std::string activity = " --- ";
  Colour activityColour = kRowNeutral;
  int progress = 0;
  int progressRange = 100;
  bool cancelled = false;
  bool open = false;
  std::vector<Row> rows;
};

// A view of the model (the Qt dialog). The model tells it every change.
class IStatusWindowView {
 public:
  virtual ~IStatusWindowView() = default;
  virtual void Changed() = 0;
  // The run has finished. With `keepOpen` the view stays open until the user closes it, on its
  // own: the model lets go of it and never calls it again.
  virtual void Finished(bool keepOpen) = 0;
};

// The status window's logic. Status texts go to the host's kStatusTransferWindow field too.
// A registered view factory (the Qt part registers one) makes a view when the window opens.
class CStatusWindowModel : public IStatusWindow {
 public:
  using ViewFactory = std::function<std::unique_ptr<IStatusWindowView>(CStatusWindowModel&)>;
  static void SetViewFactory(ViewFactory factory);

  explicit CStatusWindowModel(IHost& host);
  ~CStatusWindowModel() override;

  void Open(const std::string& title);
  // Ends the run's use of the window: the view closes, or stays (on its own, outliving the
  // model) when `keepOpen`.
  void Close(bool keepOpen = false);

  void SetStatus(const std::string& text, Colour colour) override;
  void SetActivity(const std::string& text, Colour colour) override;
  void SetProgress(int position, int range) override;
  int AddRow(const std::string& device, const std::string& file, const std::string& status,
             Colour colour) override;
  void UpdateRow(int row, const std::string& status, Colour colour) override;
  bool Cancelled() const override;

  // The cancel button: sets the cancel flag, calls the abort hook and shows
  // "aborting, please wait..".
  void Cancel();
  void SetAbortHook(std::function<void()> hook) { abortHook_ = std::move(hook); }

  const StatusWindowState& State() const { return state_; }
  IHost& Host() { return host_; }

  // A process-wide stop request (the first SIGINT or SIGTERM of an unattended run) that every
  // open window reads as its cancel button.
  static void RequestStopAll() { stopAll_.store(true); }
  static void ClearStopAll() { stopAll_.store(false); }

 private:
  void Notify();

  IHost& host_;
  StatusWindowState state_;
  std::unique_ptr<IStatusWindowView> view_;
  std::function<void()> abortHook_;
  static std::atomic<bool> stopAll_;
};

}  // namespace transfer
