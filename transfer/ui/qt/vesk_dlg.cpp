#include "transfer/ui/qt/vesk_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "transfer/ui/qt/property_pages.h"
#include "transfer/ui/qt/text_codec.h"

using transfer::FromCp1252;
using transfer::ToCp1252;

CVeskDlg::CVeskDlg(CGlobalSettings& settings, transfer::StartupValues startup,
                   zeldra::IClock* clock, bool postStartupActions, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      clock_(clock != nullptr ? *clock : zeldra::SystemClock()),
      host_(this),
      logic_(host_, settings, std::move(startup)),
      busy_(host_, clock_),
      noticeSink_(host_, [this](std::function<void()> call) { PostCall(std::move(call)); }),
      channel_(&clock_) {
  setObjectName("CVeskDlg");
  setWindowTitle(kDefaultCaption);
  transfer::SetProcessHost(&host_,
                           [this](std::function<void()> call) { PostCall(std::move(call)); });
  zeldra::SetNoticeSink(&noticeSink_);

  channel_.SetNotificationSink([this](unsigned message, uintptr_t wParam, intptr_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { OnChannelNotification(message, wParam, lParam); },
        Qt::QueuedConnection);
  });
  channel_.SetEventPump([this] { return host_.PumpEvents(); });
  channel_.SetProgressCallback(*this);

  auto* layout = new QVBoxLayout(this);

  // Device area.
  auto* device = new QHBoxLayout();
  pathCombo_ = new QComboBox(this);
  pathCombo_->setObjectName("pathCombo");
  pathCombo_->setEditable(true);
  pathCombo_->setMinimumWidth(380);
  pathEdit_ = new QLineEdit(this);
  pathEdit_->setObjectName("pathEdit");
  pathEdit_->setMinimumWidth(380);
  pathButton_ = new QPushButton("#", this);
  pathButton_->setObjectName("pathButton");
  pathButton_->setAutoDefault(false);
  pathButton_->setFixedWidth(pathButton_->fontMetrics().horizontalAdvance("##") + 16);
  connectButton_ = new QPushButton("Connect", this);
  connectButton_->setObjectName("connectButton");
  connectButton_->setAutoDefault(false);
  auto* statusBox = new QGroupBox("Device Status", this);
  auto* statusLayout = new QHBoxLayout(statusBox);
  status_ = new QLabel(statusBox);
  status_->setObjectName("status");
  status_->setMinimumWidth(220);
  statusLayout->addWidget(status_);
  detailsButton_ = new QPushButton(kDetailsShow, this);
  detailsButton_->setObjectName("detailsButton");
  detailsButton_->setAutoDefault(false);
  device->addWidget(pathCombo_, 1);
  device->addWidget(pathEdit_, 1);
  device->addWidget(pathButton_);
  device->addWidget(connectButton_);
  device->addWidget(statusBox);
  device->addWidget(detailsButton_);
  layout->addLayout(device);

  auto* info = new QHBoxLayout();
  deviceInfoLabel_ = new QLabel("Device Info", this);
  deviceInfo_ = new QLabel("??", this);
  deviceInfo_->setObjectName("deviceInfo");
  info->addWidget(deviceInfoLabel_);
  info->addWidget(deviceInfo_, 1);
  layout->addLayout(info);
  deviceInfoLabel_->hide();
  deviceInfo_->hide();

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("sheet");
  tabs_->setUsesScrollButtons(true);
  tabs_->tabBar()->setExpanding(false);
  layout->addWidget(tabs_, 1);

  logView_ = new QPlainTextEdit(this);
  logView_->setObjectName("log");
  logView_->setReadOnly(true);
  logView_->setMinimumHeight(160);
  layout->addWidget(logView_, 1);

  auto* bottom = new QHBoxLayout();
  exitButton_ = new QPushButton("Exit", this);
  exitButton_->setObjectName("exitButton");
  exitButton_->setDefault(true);
  bottom->addStretch(1);
  bottom->addWidget(exitButton_);
  layout->addLayout(bottom);

  host_.SetLogView(logView_);
  host_.RegisterStatusField(transfer::kStatusMain, status_);

  const auto init = logic_.Initialise();
  BuildWindow(init);
  logic_.ShowIdleStatus();

  connect(exitButton_, &QPushButton::clicked, this, [this] { TryClose(); });
  connect(detailsButton_, &QPushButton::clicked, this, [this] { ToggleDetails(); });
  connect(connectButton_, &QPushButton::clicked, this, [this] {
    if (onConnect) onConnect();
  });
  connect(pathButton_, &QPushButton::clicked, this, [this] {
    if (onPathButton) onPathButton();
  });
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  timer_.start(kTimerPeriodMs);

  if (postStartupActions) PostCall([this] { RunCommandLineActions(); });
}

CVeskDlg::~CVeskDlg() {
  timer_.stop();
  channel_.SetEventPump(nullptr);
  channel_.ClearProgressCallback();
  // The worker may still be inside the sink with a copy of it: the channel is closed (and its
  // worker joined) before the sink goes, so nothing is posted to a window being destroyed.
  channel_.CloseChannel();
  channel_.SetNotificationSink(nullptr);
  zeldra::SetNoticeSink(nullptr);
  if (transfer::ProcessHost() == &host_) transfer::SetProcessHost(nullptr);
}

void CVeskDlg::BuildWindow(const transfer::CMainWindowLogic::InitResult& init) {
  setWindowTitle(FromCp1252(init.caption));

  const bool textField = init.selector.textField;
  pathCombo_->setVisible(!textField);
  pathEdit_->setVisible(textField);
  pathButton_->setVisible(textField);
  for (const std::string& entry : init.selector.entries) pathCombo_->addItem(FromCp1252(entry));
  if (textField) {
    pathEdit_->setText(FromCp1252(init.selector.text));
    pathEdit_->setCursorPosition(0);
  } else if (pathCombo_->count() > 0) {
    pathCombo_->setCurrentIndex(0);
    pathCombo_->lineEdit()->setCursorPosition(0);
  }

  for (transfer::PageId id : init.pages) {
    CPropertyPageBase* page = CreatePropertyPage(id, tabs_);
    page->SetMainWindow(this);
    if (auto* boot = dynamic_cast<CPropertyPageBootpro*>(page)) {
      boot->postCommand = [this](int code) { PostBootprojectCommand(code); };
    }
    pages_.push_back(page);
    tabs_->addTab(page, page->Caption());
    page->RegisterStatusFields(host_);
    page->ApplyControls(init.controls);
  }
  connectButton_->setText(FromCp1252(init.controls.connectText));

  adjustSize();
  fullHeight_ = height();
  compactHeight_ = std::max(fullHeight_ - logView_->height() - layout()->spacing(), 100);
  logView_->hide();
  detailsShown_ = false;
  detailsButton_->setText(kDetailsShow);
  resize(width(), compactHeight_);
}

CPropertyPageBase* CVeskDlg::Page(transfer::PageId id) const {
  for (CPropertyPageBase* p : pages_) {
    if (p->Id() == id) return p;
  }
  return nullptr;
}

std::string CVeskDlg::PathText() const {
  return ToCp1252(pathEdit_->isVisibleTo(this) ? pathEdit_->text() : pathCombo_->currentText());
}

void CVeskDlg::SetPathText(const std::string& path) {
  if (pathEdit_->isVisibleTo(this)) {
    pathEdit_->setText(FromCp1252(path));
  } else {
    pathCombo_->setEditText(FromCp1252(path));
  }
}

void CVeskDlg::PostCall(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CVeskDlg::PostCommand(std::function<void()> command) {
  commands_.push_back(std::move(command));
  if (commands_.size() == 1) PostCall([this] { RunNextCommand(); });
}

void CVeskDlg::RunNextCommand() {
  while (!commands_.empty()) {
    if (closed_ || closePending_) {
      commands_.clear();
      return;
    }
    if (commandRunning_ || host_.PumpDepth() > 0) {
      // Called from the event pump of a running operation: wait until it has returned.
      QTimer::singleShot(kCommandRetryMs, this, [this] { RunNextCommand(); });
      return;
    }
    std::function<void()> command = std::move(commands_.front());
    commands_.pop_front();
    commandRunning_ = true;
    command();
    commandRunning_ = false;
  }
}

void CVeskDlg::RunCommandLineActions() {
  if (auto plan = logic_.AutoConnect()) {
    if (plan->connect) SetPathText(plan->path);
    host_.Information(plan->message);
    if (plan->connect) {
      PostCommand([this] {
        if (onConnect) onConnect();
      });
    }
  }
  if (auto list = logic_.TransferList()) {
    auto* page = static_cast<CPropertyPageTransferList*>(Page(transfer::PageId::TransferList));
    if (page != nullptr) {
      tabs_->setCurrentWidget(page);
      page->listFile->setText(FromCp1252(list->file));
      page->closeAfterRun = list->closeAfterRun;
      if (list->start) {
        PostCommand([this] {
          if (onTransferListStart) onTransferListStart();
        });
      }
    }
  }
}

void CVeskDlg::ToggleDetails() {
  detailsShown_ = !detailsShown_;
  logView_->setVisible(detailsShown_);
  detailsButton_->setText(detailsShown_ ? kDetailsHide : kDetailsShow);
  resize(width(), detailsShown_ ? fullHeight_ : compactHeight_);
}

void CVeskDlg::PostBootprojectCommand(int code) {
  PostCommand([this, code] {
    if (onBootprojectCommand) onBootprojectCommand(code);
  });
}

void CVeskDlg::BeginProgress(int) { busy_.Reset(); }

bool CVeskDlg::StepProgress(int, const char* activity) {
  busy_.Step(activity != nullptr ? activity : "");
  return true;
}

void CVeskDlg::EndProgress() {}

void CVeskDlg::OnChannelNotification(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message != kChannelNotification || wParam != 1) return;
  lastPlcState_ = static_cast<int>(lParam);
  if (onPlcState) onPlcState(lastPlcState_);
}

void CVeskDlg::OnTimer() { logic_.Tick(); }

transfer::CloseHooks CVeskDlg::MakeCloseHooks() {
  transfer::CloseHooks hooks;
  hooks.channelBusy = [this] { return busyProbe ? busyProbe() : channel_.IsBusy() != 0; };
  hooks.requestStop = [this] { channel_.RequestStop(); };
  hooks.setVisible = [this](bool visible) { setVisible(visible); };
  hooks.closeChannel = [this] { channel_.CloseChannel(); };
  hooks.stopTimer = [this] { timer_.stop(); };
  return hooks;
}

bool CVeskDlg::TryClose() {
  if (closing_ || closed_ || closePending_) return closed_;
  closing_ = true;
  auto check = std::make_unique<transfer::CCloseCheck>(host_, settings_, clock_, MakeCloseHooks());
  const bool confirmed = check->Confirm(logic_.bootDownloadInProgress);
  closing_ = false;
  if (!confirmed) return false;
  if (host_.PumpDepth() > 0) {
    // An operation is running below us: let it end first.
    closePending_ = true;
    pendingClose_ = std::move(check);
    channel_.RequestStop();
    host_.SetQuitRequested(true);
    closeTimer_.setInterval(0);
    closeTimer_.disconnect();
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
      if (host_.PumpDepth() == 0) FinishClose();
    });
    closeTimer_.start();
    return false;
  }
  pendingClose_ = std::move(check);
  FinishClose();
  return true;
}

void CVeskDlg::FinishClose() {
  closeTimer_.stop();
  closing_ = true;
  pendingClose_->Finish();
  pendingClose_.reset();
  closing_ = false;
  closePending_ = false;
  closed_ = true;
  QDialog::done(QDialog::Accepted);
}

void CVeskDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  TryClose();
}

void CVeskDlg::reject() { TryClose(); }

void CVeskDlg::accept() { TryClose(); }

void CVeskDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction("&About...", this, [this] { ShowAbout(); });
  menu.exec(event->globalPos());
}

void CVeskDlg::ShowAbout() {
  host_.Information(std::string(kDefaultCaption) + "\nVersion " TARVO_VERSION);
}
