#pragma once

#include <QDialog>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/settings/global_settings.h"
#include "transfer/ui/busy_display.h"
#include "transfer/ui/close_check.h"
#include "transfer/ui/main_window_logic.h"
#include "transfer/ui/notice_sink.h"
#include "transfer/ui/qt/qt_host.h"
#include "zeldra/channel/pcos.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class CPropertyPageBase;

// The main window of transfer: device area, the property sheet with the pages the settings
// show, the message log and the "Exit" button. It owns the one channel for the life of the
// program and is the channel's progress callback (the busy display).
class CVeskDlg : public QDialog, public CPcos::CProgressCallback {
 public:
  // Notification number the channel is opened with (the former WM_USER+2).
  static constexpr unsigned kChannelNotification = 1026;
  // Period of the status timer.
  static constexpr int kTimerPeriodMs = 600;
  static constexpr const char* kDetailsShow = ">> Details";
  static constexpr const char* kDetailsHide = "<< Details";
  // How long a queued command waits before it looks again whether an operation still runs.
  static constexpr int kCommandRetryMs = 20;

  // `clock` drives the channel, the busy display and the close wait (the system clock when
  // null). With `postStartupActions` the command-line actions run once the window's event
  // loop starts; without, the caller runs RunCommandLineActions().
  CVeskDlg(CGlobalSettings& settings, transfer::StartupValues startup,
           zeldra::IClock* clock = nullptr, bool postStartupActions = true,
           QWidget* parent = nullptr);
  ~CVeskDlg() override;

  // The automatic connection message and the transfer-list hand-over of the command line.
  void RunCommandLineActions();

  // Runs the close checks; closes the window when they pass. Returns whether it closed. Asked
  // while an operation dispatches events between its steps, the window asks its questions,
  // makes the operation stop (the event pump answers false) and closes once the operation has
  // returned; it then returns false, and ClosePending() is true until it has closed.
  bool TryClose();
  bool ClosePending() const { return closePending_; }

  // Toggles the log area.
  void ToggleDetails();
  bool DetailsShown() const { return detailsShown_; }

  // Queues a command of the "PLC Bootproject" page (the former WM_USER+4): 1 remove,
  // 5 upload, 6 stop, 7 cold start, else download.
  void PostBootprojectCommand(int code);

  // CPcos::CProgressCallback: the busy display in the main status field.
  void BeginProgress(int steps) override;
  bool StepProgress(int position, const char* activity) override;
  void EndProgress() override;

  // Parts of the window others build on.
  CPcos& Channel() { return channel_; }
  transfer::QtHost& Host() { return host_; }
  transfer::CMainWindowLogic& Logic() { return logic_; }
  transfer::CBusyDisplay& Busy() { return busy_; }
  CGlobalSettings& Settings() { return settings_; }
  QTabWidget* Tabs() const { return tabs_; }
  CPropertyPageBase* Page(transfer::PageId id) const;
  QComboBox* PathCombo() const { return pathCombo_; }
  QLineEdit* PathEdit() const { return pathEdit_; }
  QLabel* StatusLabel() const { return status_; }
  QPlainTextEdit* LogView() const { return logView_; }
  QPushButton* DetailsButton() const { return detailsButton_; }
  QPushButton* ConnectButton() const { return connectButton_; }
  QTimer& Timer() { return timer_; }
  std::string PathText() const;
  void SetPathText(const std::string& path);

  // Hooks filled by the connection and page work: the connect button (also the automatic
  // connection), each PLC state notification, the boot project commands. Timer ticks go to
  // Logic().AddTickHandler.
  std::function<void()> onConnect;
  // The "#" button of the text-field selector (the connection selection dialog).
  std::function<void()> onPathButton;
  std::function<void(int state)> onPlcState;
  std::function<void(int code)> onBootprojectCommand;
  // Start command of the "Transfer List" page (posted by "txlstart=1").
  std::function<void()> onTransferListStart;
  // Replaces CPcos::IsBusy in the close checks (tests).
  std::function<bool()> busyProbe;

  int LastPlcState() const { return lastPlcState_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void accept() override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildWindow(const transfer::CMainWindowLogic::InitResult& init);
  void OnChannelNotification(unsigned message, uintptr_t wParam, intptr_t lParam);
  void OnTimer();
  void ShowAbout();
  // Queues a call onto the window's thread (notifications, notices, log lines).
  void PostCall(std::function<void()> call);
  // Queues a command (connect, transfer-list start, boot project command): commands run one
  // at a time, in the order posted, and never inside the event pump of a running operation.
  void PostCommand(std::function<void()> command);
  void RunNextCommand();
  transfer::CloseHooks MakeCloseHooks();
  void FinishClose();

  CGlobalSettings& settings_;
  zeldra::IClock& clock_;
  transfer::QtHost host_;
  transfer::CMainWindowLogic logic_;
  transfer::CBusyDisplay busy_;
  transfer::CHostNoticeSink noticeSink_;
  CPcos channel_;
  QTimer timer_;

  QComboBox* pathCombo_ = nullptr;
  QLineEdit* pathEdit_ = nullptr;
  QPushButton* pathButton_ = nullptr;
  QPushButton* connectButton_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* deviceInfoLabel_ = nullptr;
  QLabel* deviceInfo_ = nullptr;
  QPushButton* detailsButton_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QPlainTextEdit* logView_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  std::vector<CPropertyPageBase*> pages_;

  bool detailsShown_ = false;
  int fullHeight_ = 0;
  int compactHeight_ = 0;
  int lastPlcState_ = 0;
  bool closing_ = false;
  bool closePending_ = false;
  std::unique_ptr<transfer::CCloseCheck> pendingClose_;
  std::deque<std::function<void()>> commands_;
  bool commandRunning_ = false;
  QTimer closeTimer_;
  bool closed_ = false;
};
