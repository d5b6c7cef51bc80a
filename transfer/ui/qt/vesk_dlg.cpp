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
#include <mutex>

#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {
// A function-local static is made on first use, so a chooser can be registered even from a static
// initialiser in another source file. Hold this mutex for each access to Chooser().
std::mutex& ChooserMutex() {
  static std::mutex m;
  return m;
}
PathChooser& Chooser() {
  static PathChooser chooser;
  return chooser;
}
}  // namespace

void RegisterPathChooser(PathChooser chooser) {
  std::lock_guard<std::mutex> guard(ChooserMutex());
  Chooser() = std::move(chooser);
}

CVeskDlg::CVeskDlg(CGlobalSettings& settings, StartupValues startup, zeldra::IClock* clock,
                   bool postStartupActions, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      clock_(clock != nullptr ? *clock : zeldra::SystemClock()),
      host_(this, &clock_),
      session_(std::make_unique<CSession>(host_, settings, std::move(startup), clock_)) {
  setObjectName("CVeskDlg");
  setWindowTitle(kDefaultCaption);
  // Calls posted from any thread are delivered on this window's thread as soon as its event
  // loop (or a running operation's pump) gets to them.
  session_->Loop().SetWakeHook([this] {
    QMetaObject::invokeMethod(
        this, [this] { session_->Loop().Deliver(); }, Qt::QueuedConnection);
  });
  session_->SetMainStateListener([this] { ShowMainState(); });

  BuildDeviceArea();
  const auto init = session_->Initialise();
  BuildWindow(init);
  session_->ShowIdleStatus();

  connect(exitButton_, &QPushButton::clicked, this, [this] { TryClose(); });
  connect(detailsButton_, &QPushButton::clicked, this, [this] { ToggleDetails(); });
  connect(connectButton_, &QPushButton::clicked, this, [this] {
    session_->MainState().pathText = PathText();
    session_->PostConnectButton();
  });
  connect(pathButton_, &QPushButton::clicked, this, [this] { ChoosePath(); });
  connect(pathCombo_, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { session_->MainState().pathText = ToCp1252(text); });
  connect(pathEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { session_->MainState().pathText = ToCp1252(text); });
  connect(&timer_, &QTimer::timeout, this, [this] { session_->Tick(); });
  timer_.start(kTimerPeriodMs);

  if (postStartupActions) session_->Post([this] { RunCommandLineActions(); });
}

// The timer and both callbacks go first, so that nothing calls into a window that is being taken
// down.
CVeskDlg::~CVeskDlg() {
  timer_.stop();
  session_->Loop().SetWakeHook(nullptr);
  session_->SetMainStateListener(nullptr);
  // Page views go before the session's page logic they show.
  for (CPageView* page : pages_) delete page;
  pages_.clear();
  // The session works on host_, so it is destroyed here while host_ still exists.
  session_.reset();
}

void CVeskDlg::BuildDeviceArea() {
  auto* layout = new QVBoxLayout(this);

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
  host_.RegisterStatusField(kStatusMain, status_);
}

void CVeskDlg::BuildWindow(const CSession::InitResult& init) {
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

  for (PageId id : init.pages) {
    CPageLogic* logic = session_->Page(id);
    if (logic == nullptr) continue;
    CPageView* page = CreatePageView(*logic, *session_, tabs_);
    if (page == nullptr) continue;
    pages_.push_back(page);
    tabs_->addTab(page, page->Caption());
    page->RegisterStatusFields(host_);
  }
  ShowMainState();

  adjustSize();
  fullHeight_ = height();
  compactHeight_ = std::max(fullHeight_ - logView_->height() - layout()->spacing(), 100);
  logView_->hide();
  detailsShown_ = false;
  detailsButton_->setText(kDetailsShow);
  resize(width(), compactHeight_);
}

void CVeskDlg::ShowMainState() {
  auto& state = session_->MainState();
  connectButton_->setText(FromCp1252(state.connectText));
  // No connect, disconnect or other path while an operation runs.
  const bool free = !session_->OperationRunning();
  connectButton_->setEnabled(state.connectEnabled && free);
  pathButton_->setEnabled(free);
  if (PathText() != state.pathText && !state.pathText.empty()) SetPathText(state.pathText);
  deviceInfoLabel_->setVisible(!state.deviceInfo.empty());
  deviceInfo_->setVisible(!state.deviceInfo.empty());
  if (!state.deviceInfo.empty()) deviceInfo_->setText(FromCp1252(state.deviceInfo));
  if (state.showDetails && !detailsShown_ && fullHeight_ > 0) ToggleDetails();
  state.showDetails = false;
  if (state.closeRequested) {
    state.closeRequested = false;
    // Closed from the window's own event loop, after the command that asked has returned.
    QTimer::singleShot(0, this, [this] { TryClose(); });
  }
  if (state.activePage) {
    if (CPageView* page = Page(*state.activePage)) tabs_->setCurrentWidget(page);
    state.activePage.reset();
  }
}

CPageView* CVeskDlg::Page(PageId id) const {
  for (CPageView* p : pages_) {
    if (p->Id() == id) return p;
  }
  return nullptr;
}

// isVisibleTo tells which selector was chosen even while the whole window is hidden; isVisible
// would then be false for both.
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

void CVeskDlg::ChoosePath() {
  PathChooser chooser;
  {
    std::lock_guard<std::mutex> guard(ChooserMutex());
    chooser = Chooser();
  }
  if (!chooser) return;
  if (auto path = chooser(*session_, this)) {
    SetPathText(*path);
    session_->MainState().pathText = *path;
  }
}

void CVeskDlg::RunCommandLineActions() { session_->RunCommandLineActions(); }

// Switches between the two heights measured in BuildWindow. A height the user dragged is replaced;
// the width is kept.
void CVeskDlg::ToggleDetails() {
  detailsShown_ = !detailsShown_;
  logView_->setVisible(detailsShown_);
  detailsButton_->setText(detailsShown_ ? kDetailsHide : kDetailsShow);
  resize(width(), detailsShown_ ? fullHeight_ : compactHeight_);
}

bool CVeskDlg::TryClose() {
  if (closing_ || closed_ || closePending_) return closed_;
  closing_ = true;
  const bool confirmed = session_->ConfirmClose([this](bool visible) { setVisible(visible); },
                                                [this] { timer_.stop(); });
  closing_ = false;
  if (!confirmed) return false;
  session_->DropCommands();
  if (host_.PumpDepth() > 0 || session_->OperationRunning()) {
    // An operation is running below us: let it end first.
    closePending_ = true;
    session_->Channel().RequestStop();
    host_.SetQuitRequested(true);
    closeTimer_.setInterval(0);
    closeTimer_.disconnect();
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
      if (host_.PumpDepth() == 0 && !session_->OperationRunning()) FinishClose();
    });
    closeTimer_.start();
    return false;
  }
  FinishClose();
  return true;
}

void CVeskDlg::FinishClose() {
  closeTimer_.stop();
  closing_ = true;
  session_->FinishClose();
  closing_ = false;
  closePending_ = false;
  closed_ = true;
  QDialog::done(QDialog::Accepted);
}

// Ignoring the event keeps the window open; it goes away only through FinishClose.
void CVeskDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  TryClose();
}

// Escape arrives here; the QDialog version would close without confirmation.
void CVeskDlg::reject() { TryClose(); }

void CVeskDlg::accept() { TryClose(); }

void CVeskDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction("&About...", this, [this] { ShowAbout(); });
  menu.exec(event->globalPos());
}

void CVeskDlg::ShowAbout() {
  // The version is joined to the text before it at compile time, so TARVO_VERSION has to be a
  // string literal.
  host_.Information(std::string(kDefaultCaption) + "\nVersion " TARVO_VERSION);
}

}  // namespace transfer
