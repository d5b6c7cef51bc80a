#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "transfer/ui/main_window_logic.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CVeskDlg;

namespace transfer {
class QtHost;
}

// A page of the main window's property sheet: its caption and the controls the start-up
// settings govern. What the controls do comes with each page's own work.
class CPropertyPageBase : public QWidget {
 public:
  CPropertyPageBase(transfer::PageId id, QWidget* parent);
  transfer::PageId Id() const { return id_; }
  // The main window that hosts the page (its channel, host and settings); set when the page
  // is added to the sheet.
  void SetMainWindow(CVeskDlg* window) { mainWindow_ = window; }
  CVeskDlg* MainWindow() const { return mainWindow_; }
  QString Caption() const;
  // Applies the page's part of the start-up settings.
  virtual void ApplyControls(const transfer::PageControlState& state) = 0;
  // Status fields of the page, registered with the host under the page's id.
  virtual void RegisterStatusFields(transfer::QtHost& /*host*/) {}

 protected:
  QPushButton* AddButton(const char* name, const QString& text);
  QCheckBox* AddCheck(const char* name, const QString& text);
  QLabel* AddLabel(const char* name, const QString& text);
  QLineEdit* AddField(const char* name, const QString& text);

 private:
  transfer::PageId id_;
  CVeskDlg* mainWindow_ = nullptr;
};

class CPropertyPageIdent : public CPropertyPageBase {
 public:
  explicit CPropertyPageIdent(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState& state) override;
  QLabel* deviceType;
};

class CPropertyPageDrive : public CPropertyPageBase {
 public:
  explicit CPropertyPageDrive(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState& state) override;
  void RegisterStatusFields(transfer::QtHost& host) override;
  QLabel* typeVersion;
  QPushButton* download;
  QPushButton* upload;
  QPushButton* compare;
  QCheckBox* loadDefaults;
  QCheckBox* keepDatasets;
  QLabel* status;
};

class CPropertyPageBootpro : public CPropertyPageBase {
 public:
  explicit CPropertyPageBootpro(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState& state) override;
  void RegisterStatusFields(transfer::QtHost& host) override;
  QPushButton* download;
  QPushButton* upload;
  QPushButton* remove;
  QPushButton* startStop;
  QCheckBox* retain;
  QLabel* retainMode;
  QLineEdit* retainStart;
  QLineEdit* retainEnd;
  QCheckBox* multiple;
  QLabel* status;
  // Asks the main window to run a boot project command (1 remove, 5 upload, 6 stop, 7 cold
  // start, else download) once the page's own handler has returned.
  std::function<void(int code)> postCommand;
};

class CPropertyPage7FBC : public CPropertyPageBase {
 public:
  explicit CPropertyPage7FBC(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState&) override {}
};

class CPropertyPage4 : public CPropertyPageBase {
 public:
  explicit CPropertyPage4(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState&) override {}
};

class CPropertyPageWatchList : public CPropertyPageBase {
 public:
  explicit CPropertyPageWatchList(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState&) override {}
};

class CPropertyPageTransferList : public CPropertyPageBase {
 public:
  explicit CPropertyPageTransferList(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState& state) override;
  void RegisterStatusFields(transfer::QtHost& host) override;
  QLineEdit* listFile;
  QPushButton* start;
  QPushButton* edit;
  QPushButton* reports;
  QCheckBox* stopOnErrors;
  QLabel* status;
  // Close the program when the list has run (the "txlclose=1" option).
  bool closeAfterRun = false;
};

class CPropertyPage8ToolList : public CPropertyPageBase {
 public:
  explicit CPropertyPage8ToolList(QWidget* parent = nullptr);
  void ApplyControls(const transfer::PageControlState&) override {}
};

// Makes the page object of a page id.
CPropertyPageBase* CreatePropertyPage(transfer::PageId id, QWidget* parent);
