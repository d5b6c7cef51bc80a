#include "transfer/ethercat/qt/ethercat_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "transfer/session/session.h"
#include "transfer/tools/qt/selection_dialog.h"
#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

void ShowField(QLabel* label, const CEtherCatPage::Field& field) {
  label->setText(FromCp1252(field.text));
  label->setAutoFillBackground(true);
  label->setStyleSheet(QString("background-color: rgb(%1,%2,%3);")
                           .arg(ColourRed(field.colour))
                           .arg(ColourGreen(field.colour))
                           .arg(ColourBlue(field.colour)));
}

// ---- the selection window -----------------------------------------------------------------

bool CRowSelectDialog::SelectRows(const ethercat::RowSelection& selection) {
  CDialogListenAuswahl model;
  model.title = selection.title;
  for (const auto& c : selection.columns) {
    model.headings.push_back(c.heading);
    model.widths.push_back(c.width);
  }
  int item = 0;
  for (const auto& row : selection.rows) model.rows.push_back({row, item++, false});
  return RunSelectionDialog(host_, model, parent_);
}

// ---- the control window -------------------------------------------------------------------

CEcmControlDialog::CEcmControlDialog(CEtherCatPage& logic, CSession& session, QWidget* parent)
    : QDialog(parent), logic_(logic), session_(session) {
  setObjectName("ecmControl");
  auto* layout = new QVBoxLayout(this);
  busState = new QLabel(this);
  busState->setObjectName("controlBusState");
  layout->addWidget(busState);
  static const char* kNames[5] = {"RESET", "INIT", "PRE_OPERATIONAL", "SAFE_OPERATIONAL",
                                  "OPERATIONAL"};
  namespace emx2 = fieldbus::emx2;
  static const int kTargets[5] = {emx2::kBusReset, emx2::kBusInit, emx2::kBusPreOperational,
                                  emx2::kBusSafeOperational, emx2::kBusOperational};
  for (int i = 0; i < 5; ++i) {
    states[i] = new QPushButton(kNames[i], this);
    states[i]->setObjectName(kNames[i]);
    states[i]->setAutoDefault(false);
    layout->addWidget(states[i]);
    const int target = kTargets[i];
    connect(states[i], &QPushButton::clicked, this, [this, target] {
      session_.PostCommand([this, target] { logic_.ControlSetState(target); });
    });
  }
  close = new QPushButton("Close", this);
  close->setObjectName("close");
  layout->addWidget(close);
  connect(close, &QPushButton::clicked, this, &CEcmControlDialog::reject);
}

void CEcmControlDialog::Refresh() {
  const auto& c = logic_.View();
  setWindowTitle(FromCp1252(c.controlTitle));
  ShowField(busState, c.controlBusState);
  // Wide enough for its title (the window manager's buttons take room beside it).
  setMinimumWidth(std::max(260, fontMetrics().horizontalAdvance(windowTitle()) + 140));
}

void CEcmControlDialog::reject() {
  // The logic must learn of the closing, because the next CEtherCatView::Refresh would show the
  // window again if controlOpen were still set. That Refresh closes with hide(), which does not
  // pass through here.
  logic_.ControlClose();
  QDialog::reject();
}

// ---- the comparison window ----------------------------------------------------------------

CFbcCompareDialog::CFbcCompareDialog(CEtherCatPage& logic, CSession& session, QWidget* parent)
    : QDialog(parent), logic_(logic), session_(session) {
  setObjectName("fbcCompare");
  setWindowTitle(FromCp1252(ethercat::CFbcComparison::kTitle));
  auto* layout = new QVBoxLayout(this);
  file1 = new QLineEdit(this);
  file1->setObjectName("file1");
  file2 = new QLineEdit(this);
  file2->setObjectName("file2");
  layout->addWidget(file1);
  layout->addWidget(file2);
  auto check = [&](const char* name, const char* text) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    layout->addWidget(c);
    return c;
  };
  retainOnly = check("retainOnly", "Retain objects only");
  differencesOnly = check("differencesOnly", "Show differences only");
  fileOrder = check("fileOrder", "Same order as file 1 (otherwise ascending..)");
  warnDuplicates = check("warnDuplicates", "Warn duplicate objects from file 1");
  auto* row = new QHBoxLayout();
  save = new QPushButton("Save #1 to..", this);
  save->setObjectName("save");
  compareNow = new QPushButton("Compare now", this);
  compareNow->setObjectName("compareNow");
  close = new QPushButton("Close", this);
  close->setObjectName("close");
  for (auto* b : {save, compareNow, close}) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  layout->addLayout(row);
  connect(save, &QPushButton::clicked, this, [this] {
    Store();
    session_.PostCommand([this] { logic_.Comparison().SaveFirstFile(); });
  });
  connect(compareNow, &QPushButton::clicked, this, [this] {
    Store();
    session_.PostCommand([this] {
      auto& cmp = logic_.Comparison();
      if (cmp.CompareFiles() == 0) cmp.ShowComparison(logic_.RowSelector());
    });
  });
  connect(close, &QPushButton::clicked, this, &CFbcCompareDialog::reject);
}

// Overwrites whatever is in the widgets, so it is called only when the window is about to open.
void CFbcCompareDialog::Load() {
  const auto& cmp = logic_.Comparison();
  file1->setText(FromCp1252(cmp.file1));
  file2->setText(FromCp1252(cmp.file2));
  retainOnly->setChecked(cmp.retainOnly);
  differencesOnly->setChecked(cmp.differencesOnly);
  fileOrder->setChecked(cmp.fileOrder);
  warnDuplicates->setChecked(cmp.warnDuplicates);
}

// The counterpart of Load, run by "Save #1 to.." and "Compare now". Closing does not call it, so
// edits made since the last of these clicks do not reach the comparison.
void CFbcCompareDialog::Store() {
  auto& cmp = logic_.Comparison();
  cmp.file1 = ToCp1252(file1->text());
  cmp.file2 = ToCp1252(file2->text());
  cmp.retainOnly = retainOnly->isChecked();
  cmp.differencesOnly = differencesOnly->isChecked();
  cmp.fileOrder = fileOrder->isChecked();
  cmp.warnDuplicates = warnDuplicates->isChecked();
}

void CFbcCompareDialog::reject() {
  // As in the control window, the logic is told first; with compareOpen still set, Refresh would
  // open the window again.
  logic_.CompareClosed();
  QDialog::reject();
}

// ---- the page -----------------------------------------------------------------------------

CEtherCatView::CEtherCatView(CEtherCatPage& logic, CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic), session_(session), selector_(session.Host(), this) {
  slot = new QComboBox(this);
  slot->setObjectName("slot");
  for (const char* s : CEtherCatPage::kSlotTexts) slot->addItem(s);
  layout()->addWidget(slot);
  file = new QComboBox(this);
  file->setObjectName("file");
  file->setEditable(true);
  layout()->addWidget(file);
  browse = AddButton("browse", "...");
  checkMaster = AddButton("checkMaster", "Check Master");
  download = AddButton("download", "Download");
  upload = AddButton("upload", "Upload");
  control = AddButton("control", "Control");
  compare = AddButton("compare", "Compare");
  downloadStatus = AddLabel("downloadStatus", "Download Status");
  masterStatus = AddLabel("masterStatus", " - ? ? ? - ");
  busState = AddLabel("busState", QString());
  controlWindow = new CEcmControlDialog(logic, session, this);
  compareWindow = new CFbcCompareDialog(logic, session, this);
  logic_.SetRowSelector(&selector_);

  connect(slot, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!refreshing_) session_.PostCommand([this, index] { logic_.SelectSlot(index); });
  });
  connect(file, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (!refreshing_) logic_.SetFile(ToCp1252(text));
  });
  connect(browse, &QPushButton::clicked, this,
          [this] { session_.PostCommand([this] { logic_.Browse(); }); });
  connect(checkMaster, &QPushButton::clicked, this,
          [this] { session_.PostCommand([this] { logic_.CheckMasterButton(); }); });
  connect(download, &QPushButton::clicked, this,
          [this] { session_.PostCommand([this] { logic_.DownloadButton(); }); });
  connect(upload, &QPushButton::clicked, this,
          [this] { session_.PostCommand([this] { logic_.UploadButton(); }); });
  connect(control, &QPushButton::clicked, this,
          [this] { session_.PostCommand([this] { logic_.ControlButton(); }); });
  connect(compare, &QPushButton::clicked, this,
          [this] { session_.PostCommand([this] { logic_.CompareButton(); }); });
  Refresh();
}

// selector_ dies with the view, so the logic must drop its pointer first. The logic itself has to
// outlive the view.
CEtherCatView::~CEtherCatView() { logic_.SetRowSelector(nullptr); }

void CEtherCatView::showEvent(QShowEvent* event) {
  CPageView::showEvent(event);
  // The window system's own show events (a restored window) do not make the page active.
  if (event->spontaneous()) return;
  session_.PostCommand([this] { logic_.Activate(); });
}

void CEtherCatView::Refresh() {
  const auto& c = logic_.View();
  // Changing the combo boxes below emits the same signals as user input. Without this flag,
  // clear() would hand the logic an empty file name.
  refreshing_ = true;
  slot->setCurrentIndex(c.slot);
  QStringList files;
  for (const auto& f : c.files) files << FromCp1252(f);
  // The list is rebuilt only when the number of entries or one of the texts differs. The lambda
  // runs only for equal counts, which keeps its index valid in both lists.
  if (file->count() != files.size() || [&] {
        for (int i = 0; i < files.size(); ++i) {
          if (file->itemText(i) != files[i]) return true;
        }
        return false;
      }()) {
    file->clear();
    file->addItems(files);
  }
  // Set after the rebuild, since clear and addItems change the edit text as well.
  file->setEditText(FromCp1252(c.file));
  refreshing_ = false;
  download->setVisible(c.downloadShown);
  upload->setVisible(c.uploadShown);
  control->setVisible(c.controlShown);
  compare->setVisible(c.compareShown);
  download->setEnabled(c.downloadEnabled);
  upload->setEnabled(c.uploadEnabled);
  control->setEnabled(c.controlEnabled);
  ShowField(masterStatus, c.masterStatus);
  ShowField(busState, c.busState);
  if (c.controlOpen) {
    // Filled before it is shown, so the window never appears with an old state.
    controlWindow->Refresh();
    if (!controlWindow->isVisible()) controlWindow->show();
  } else if (controlWindow->isVisible()) {
    controlWindow->hide();
  }
  if (c.compareOpen && !compareWindow->isVisible()) {
    // Loaded only on opening: a Refresh while the window is up must not overwrite what the user is
    // typing.
    compareWindow->Load();
    compareWindow->show();
  } else if (!c.compareOpen && compareWindow->isVisible()) {
    compareWindow->hide();
  }
}

void CEtherCatView::RegisterStatusFields(CQtHost& host) {
  host.RegisterStatusField(kStatusFieldbus, downloadStatus);
}

}  // namespace transfer
