/*
 * Builds the window's rows from a cam data set and turns the checked rows into an export file or a
 * graph. The constructor adds one row per cam in set order, so a row number is also the cam's
 * index in the set. ExportChecked and ViewChecked both start from CheckedCams, and stop with a
 * message when it returns nothing. The window keeps only a reference to the set and reads it again
 * for each export or graph. Geometry is worked out by hand in LayOut, which the constructor and
 * each resize call.
 */
#include "camviewer/app/cam_list_window.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include "camviewer/app/cam_graph_window.h"
#include "camviewer/core/cam_texts.h"
#include "camviewer/core/export_text.h"

namespace camviewer {

namespace {
QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }
}  // namespace

void ShowMessage(QWidget* parent, const QString& text, bool error) {
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Warning, kAppTitle, text,
                  QMessageBox::Ok, parent);
  box.exec();
}

CamListWindow::CamListWindow(const CKurvenSatz& set, int radix, QWidget* parent)
    : QDialog(parent), set_(set), radix_(radix) {
  setWindowTitle(Local(ListTitle(set.path)));
  setSizeGripEnabled(true);
  setMinimumSize(kMinWidth, kMinHeight);

  prompt_ = new QLabel(kListPrompt, this);
  list_ = new QTreeWidget(this);
  list_->setColumnCount(2);
  list_->setHeaderLabels({"Cam", "Details"});
  // "Details" takes the rest of the window's width.
  list_->header()->setStretchLastSection(true);
  list_->setColumnWidth(0, kCamColumnWidth);
  list_->setColumnWidth(1, kDetailsColumnWidth);
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Row i must stay cam i, because CheckedCams returns row numbers as indexes into set.cams;
  // sorting or filtering the rows would export the wrong cams.
  for (const auto& cam : set.cams) {
    auto* item =
        new QTreeWidgetItem(list_, {Local(cam.name), Local(DetailsText(cam, set.PointCount()))});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // A tree item shows a check box only once it has a check state, so even the unchecked state is
    // set explicitly.
    item->setCheckState(0, Qt::Unchecked);
  }

  close_ = new QPushButton("Close", this);
  select_all_ = new QPushButton("Select all", this);
  export_ = new QPushButton("Export", this);
  view_ = new QPushButton("View them", this);
  // Enter accepts the window through keyPressEvent; no button is the default.
  for (QPushButton* b : {close_, select_all_, export_, view_}) {
    // Push buttons inside a QDialog are auto-default unless told otherwise, so clearing only the
    // default property would still let Enter click one.
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(select_all_, &QPushButton::clicked, this, &CamListWindow::ToggleAll);
  connect(export_, &QPushButton::clicked, this, &CamListWindow::ExportChecked);
  connect(view_, &QPushButton::clicked, this, &CamListWindow::ViewChecked);

  // An empty set has no first row to make current.
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
  list_->setFocus();
  // 2 * 10 + 160 + 340 + 20 gives a start width of 540 pixels.
  resize(kMargin * 2 + kCamColumnWidth + kDetailsColumnWidth + 20, 400);
  LayOut();
}

std::vector<std::size_t> CamListWindow::CheckedCams() const {
  std::vector<std::size_t> checked;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (list_->topLevelItem(i)->checkState(0) == Qt::Checked) {
      checked.push_back(static_cast<std::size_t>(i));
    }
  }
  return checked;
}

void CamListWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOut();
}

// Enter is handled here and not passed on; other keys go to QDialog, where Escape rejects the
// window just as "Close" does.
void CamListWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Works upwards from the bottom edge: the buttons sit in a row above the margin, and the list
// fills what is left between prompt and buttons. With a height of 400 and a tallest button of 25,
// button_top is 365, list_top is 40 and the list gets 365 - 10 - 40 = 315 pixels.
void CamListWindow::LayOut() {
  const int w = width();
  const int h = height();
  prompt_->setGeometry(kMargin, kMargin, w - 2 * kMargin, kPromptHeight);
  int x = kMargin;
  int button_top = h;
  for (QPushButton* b : {close_, select_all_, export_, view_}) {
    const QSize size = b->sizeHint();
    b->setGeometry(x, h - kMargin - size.height(), size.width(), size.height());
    x += size.width() + kMargin;
    button_top = std::min(button_top, h - kMargin - size.height());
  }
  const int list_top = kMargin + kPromptHeight + kMargin;
  list_->setGeometry(kMargin, list_top, w - 2 * kMargin, button_top - kMargin - list_top);
}

// The flag decides, not the rows: boxes the user has changed by hand do not alter what the next
// click does, and every row ends up in the same state.
void CamListWindow::ToggleAll() {
  all_checked_ = !all_checked_;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    list_->topLevelItem(i)->setCheckState(0, all_checked_ ? Qt::Checked : Qt::Unchecked);
  }
}

void CamListWindow::ExportChecked() {
  const std::vector<std::size_t> checked = CheckedCams();
  if (checked.empty()) {
    ShowMessage(this, kSelectToExport, false);
    return;
  }
  // Proposed beside the set, whatever the current folder is.
  const QString proposed = QFileInfo(Local(ProposedExportName(set_.path))).absoluteFilePath();
  QFileDialog dialog(this, kSaveDialogTitle, QFileInfo(proposed).absolutePath(),
                     "data files (*.csv);;all files (*.*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(kExportExtension);
  dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string target = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  ExportResult result;
  // Running out of memory while the text is built becomes an ExportResult too, so both kinds of
  // failure reach the one message box below.
  try {
    result = WriteExportFile(target, BuildExportText(set_, checked, radix_), set_.path);
  } catch (const std::bad_alloc& e) {
    result.code = kExportMemoryError;
    result.message = std::string("Memory error !\n") + e.what();
  }
  // A successful export ends without a message, and so does kExportNothingToWrite, which ok() also
  // accepts.
  if (!result.ok()) ShowMessage(this, Local(result.message), true);
}

void CamListWindow::ViewChecked() {
  const std::vector<std::size_t> checked = CheckedCams();
  if (checked.empty()) {
    ShowMessage(this, kSelectToView, false);
    return;
  }
  // exec() returns only when the graph is closed, so the graph can live on the stack and ends
  // before this window and the set it refers to.
  CamGraphWindow graph(set_, checked, this);
  graph.exec();
}

}  // namespace camviewer
