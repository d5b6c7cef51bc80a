#include "transfer/plc/qt/plc_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "transfer/session/session.h"
#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

// The break goes before each line once there is text, so there is none at the end; an empty list
// gives an empty label.
QString Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return FromCp1252(text);
}

}  // namespace

CIdentView::CIdentView(CIdentPage& logic, CSession&, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  deviceType = AddLabel("deviceType", QString());
  plcField = AddLabel("plcField", QString());
  driveField = AddLabel("driveField", QString());
  saveSnapshot = AddButton("saveSnapshot", QStringLiteral("Save snapshot..."));
  connect(saveSnapshot, &QPushButton::clicked, this, [this] { logic_.PostSaveSnapshot(); });
}

void CIdentView::Refresh() {
  const auto& s = logic_.State();
  deviceType->setText(FromCp1252(s.deviceType));
  plcField->setText(Lines(s.plcField));
  driveField->setText(FromCp1252(s.driveField));
  saveSnapshot->setVisible(s.snapshotShown);
  saveSnapshot->setEnabled(s.snapshotEnabled);
}

CBootprojectView::CBootprojectView(CBootprojectPage& logic, CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  bootFile = AddSelector("bootFile", "bootFileBrowse", bootFileBrowse);
  download = AddButton("download", QString());
  upload = AddButton("upload", QString());
  remove = AddButton("remove", QString());
  startStop = AddButton("startStop", QString());
  retain = AddCheck("retain", QString());
  retainMode = AddLabel("retainMode", QString());
  retainStartLabel = AddLabel("retainStartLabel", "start address");
  retainStart = AddField("retainStart", QString());
  retainStartLabel->setBuddy(retainStart);
  retainEndLabel = AddLabel("retainEndLabel", "end address");
  retainEnd = AddField("retainEnd", QString());
  retainEndLabel->setBuddy(retainEnd);
  multiple = AddCheck("multiple", QString());
  statusTitle = AddLabel("statusTitle", QString());
  status = AddLabel("status", QString());
  // A chosen entry or the typed text (when the field is left) becomes the page's file.
  auto take = [this] {
    if (!refreshing_) logic_.SetBootFile(ToCp1252(bootFile->currentText()));
  };
  connect(bootFile, &QComboBox::textActivated, this, take);
  connect(bootFile->lineEdit(), &QLineEdit::editingFinished, this, take);
  connect(bootFileBrowse, &QPushButton::clicked, this, [this, &session] {
    logic_.SetBootFile(ToCp1252(bootFile->currentText()));
    session.PostCommand([this] { logic_.BrowseBootFile(); });
  });
  connect(download, &QPushButton::clicked, this, [this] { logic_.Post(BootCommand::Download); });
  connect(upload, &QPushButton::clicked, this, [this] { logic_.Post(BootCommand::Upload); });
  connect(remove, &QPushButton::clicked, this, [this] { logic_.Post(BootCommand::Remove); });
  connect(startStop, &QPushButton::clicked, this, [this] { logic_.PostStartStop(); });
  connect(retain, &QCheckBox::toggled, this, [this](bool on) {
    if (on != logic_.State().retainChecked) logic_.SetRetain(on);
  });
  auto range = [this] {
    logic_.SetRetainRange(ToCp1252(retainStart->text()), ToCp1252(retainEnd->text()));
  };
  connect(retainStart, &QLineEdit::editingFinished, this, range);
  connect(retainEnd, &QLineEdit::editingFinished, this, range);
  connect(multiple, &QCheckBox::toggled, this, [this](bool on) {
    if (on != logic_.State().multipleChecked) logic_.SetMultiple(on);
  });
}

void CBootprojectView::Refresh() {
  const auto& s = logic_.State();
  if (!bootFile->hasFocus()) {
    refreshing_ = true;
    ShowItems(bootFile, s.bootFiles.empty() ? std::vector<std::string>{"*.pro"} : s.bootFiles,
              s.bootFile);
    refreshing_ = false;
  }
  upload->setText(FromCp1252(s.uploadText));
  upload->setVisible(s.uploadVisible);
  upload->setEnabled(s.uploadEnabled);
  retain->setText(FromCp1252(s.retainText));
  retain->setVisible(s.retainVisible);
  retain->setChecked(s.retainChecked);
  retain->setEnabled(s.retainEnabled);
  retainMode->setText(FromCp1252(s.retainModeText));
  retainMode->setVisible(!s.retainModeText.empty());
  retainStart->setText(FromCp1252(s.retainStart));
  retainEnd->setText(FromCp1252(s.retainEnd));
  for (QWidget* w :
       {static_cast<QWidget*>(retainStart), static_cast<QWidget*>(retainEnd),
        static_cast<QWidget*>(retainStartLabel), static_cast<QWidget*>(retainEndLabel)}) {
    w->setVisible(s.retainVisible);
  }
  retainStart->setEnabled(s.retainChecked && s.retainEnabled);
  retainEnd->setEnabled(s.retainChecked && s.retainEnabled);
  download->setText(FromCp1252(s.downloadText));
  download->setVisible(s.downloadVisible);
  download->setEnabled(s.downloadEnabled);
  remove->setText(FromCp1252(s.removeText));
  remove->setVisible(s.removeVisible);
  remove->setEnabled(s.removeEnabled);
  multiple->setText(FromCp1252(s.multipleText));
  multiple->setVisible(s.multipleVisible);
  multiple->setChecked(s.multipleChecked);
  startStop->setText(FromCp1252(s.startStopText));
  startStop->setVisible(s.startStopVisible);
  startStop->setEnabled(s.startStopEnabled);
  statusTitle->setText(FromCp1252(s.statusTitle));
}

void CBootprojectView::showEvent(QShowEvent* event) {
  CPageView::showEvent(event);
  logic_.Activated();
}

void CBootprojectView::RegisterStatusFields(CQtHost& host) {
  host.RegisterStatusField(kStatusBootproject, status);
}

CFlashView::CFlashView(CFlashPage& logic, CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  dir = AddButton("dir", "dir");
  download = AddButton("download", "download");
  upload = AddButton("upload", "upload");
  erase = AddButton("erase", "erase all");
  files = new QListWidget(this);
  files->setObjectName("files");
  if (layout() != nullptr) layout()->addWidget(files);
  summary = AddLabel("summary", QString());
  selected = AddLabel("selected", QString());
  status = AddLabel("status", QString());
  // Every flash command runs through the session's command queue.
  connect(dir, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.ReadDirectory(); }); });
  connect(download, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.Download(); }); });
  connect(upload, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.Upload(); }); });
  connect(erase, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.EraseAll(); }); });
  connect(files, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!filling_) logic_.Select(row);
  });
}

void CFlashView::Refresh() {
  const auto& s = logic_.State();
  dir->setEnabled(s.dirEnabled);
  download->setEnabled(s.downloadEnabled);
  upload->setEnabled(s.uploadEnabled);
  erase->setEnabled(s.eraseEnabled);
  // Clearing and refilling move the current row, so the flag must stay set until the state's
  // selection is back in place. A selected value of -1 leaves no row current.
  filling_ = true;
  files->clear();
  for (const auto& e : s.files) files->addItem(FromCp1252(e.name));
  files->setCurrentRow(s.selected);
  filling_ = false;
  summary->setText(FromCp1252(s.summary));
  selected->setText(FromCp1252(s.selectedText));
}

void CFlashView::RegisterStatusFields(CQtHost& host) {
  host.RegisterStatusField(kStatusFlashFiles, status);
}

}  // namespace transfer
