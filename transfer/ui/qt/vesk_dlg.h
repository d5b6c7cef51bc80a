#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/session/session.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/qt/page_view.h"
#include "transfer/ui/qt/qt_host.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace transfer {

// The "#" button of the text-field path selector: the part that knows the connection
// selection window registers it; the chosen path, or nothing on Cancel.
using PathChooser = std::function<std::optional<std::string>(CSession& session, QWidget* parent)>;
void RegisterPathChooser(PathChooser chooser);

// The main window of transfer, a view of the session: device area, the property sheet with
// the views of the pages the settings show, the message log and the "Exit" button. Button
// presses become posted commands of the session; what the session tells the host is shown.
class CVeskDlg : public QDialog {
 public:
  static constexpr int kTimerPeriodMs = 600;
  static constexpr const char* kDetailsShow = ">> Details";
  static constexpr const char* kDetailsHide = "<< Details";

  // `clock` drives the channel, the busy display and the close wait (the system clock when
  // null). With `postStartupActions` the command-line actions run once the window's event
  // loop starts; without, the caller runs RunCommandLineActions().
  CVeskDlg(CGlobalSettings& settings, StartupValues startup, zeldra::IClock* clock = nullptr,
           bool postStartupActions = true, QWidget* parent = nullptr);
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

  CSession& Session() { return *session_; }
  CPcos& Channel() { return session_->Channel(); }
  CQtHost& Host() { return host_; }
  CGlobalSettings& Settings() { return settings_; }
  QTabWidget* Tabs() const { return tabs_; }
  CPageView* Page(PageId id) const;
  QComboBox* PathCombo() const { return pathCombo_; }
  QLineEdit* PathEdit() const { return pathEdit_; }
  QLabel* StatusLabel() const { return status_; }
  QLabel* DeviceInfo() const { return deviceInfo_; }
  QPlainTextEdit* LogView() const { return logView_; }
  QPushButton* DetailsButton() const { return detailsButton_; }
  QPushButton* ConnectButton() const { return connectButton_; }
  QTimer& Timer() { return timer_; }
  std::string PathText() const;
  void SetPathText(const std::string& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void accept() override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildDeviceArea();
  void BuildWindow(const CSession::InitResult& init);
  void ShowMainState();
  void ShowAbout();
  void ChoosePath();
  void FinishClose();

  CGlobalSettings& settings_;
  zeldra::IClock& clock_;
  CQtHost host_;
  std::unique_ptr<CSession> session_;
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
  std::vector<CPageView*> pages_;

  bool detailsShown_ = false;
  int fullHeight_ = 0;
  int compactHeight_ = 0;
  bool closing_ = false;
  bool closePending_ = false;
  QTimer closeTimer_;
  bool closed_ = false;
};

}  // namespace transfer
