/*
 * Shows the watch-list page, the window with the live values and the small window for setting one
 * value. The page's buttons copy the two file fields into the page logic and then post a command
 * to the session; the logic opens the watch window through a runner which the view installs. While
 * that window is open, its timer calls Beat, which advances the CWatchWindow and copies its rows
 * into the table. Checks in the first column go to the trend, double-clicks to the set window. The
 * values themselves stay in the logic and the CWatchWindow; the widgets only display them.
 */
#include "transfer/watch/qt/watch_view.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "transfer/session/session.h"
#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"
#include "transfer/watch/qt/trend_view.h"

namespace transfer {

namespace {

QString StyleFor(Colour c) {
  return QString("background-color: rgb(%1,%2,%3);")
      .arg(ColourRed(c))
      .arg(ColourGreen(c))
      .arg(ColourBlue(c));
}

// Passes right-button double-clicks of the table to the window.
class RightDoubleClickFilter : public QObject {
 public:
  // The table is the parent, so Qt deletes the filter together with it and nobody has to keep the
  // pointer.
  RightDoubleClickFilter(QTableWidget* table, std::function<void(int, int)> onClick)
      : QObject(table), table_(table), onClick_(std::move(onClick)) {}
  // Right double-clicks are consumed even below the last row, so they do not also open the set
  // window. All other events return false and reach the table as usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton) return false;
    const QModelIndex index = table_->indexAt(mouse->position().toPoint());
    if (index.isValid()) onClick_(index.row(), index.column());
    return true;
  }

 private:
  QTableWidget* table_;
  std::function<void(int, int)> onClick_;
};

}  // namespace

// ---- the page ------------------------------------------------------------------------------

CWatchListView::CWatchListView(CWatchListPage& logic, CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  auto* grid = new QGridLayout();
  watchFile = new QComboBox(this);
  watchFile->setObjectName("watchFile");
  watchFile->setEditable(true);
  browseWatch = new QPushButton("...", this);
  browseWatch->setObjectName("browseWatch");
  tpxFile = new QComboBox(this);
  tpxFile->setObjectName("tpxFile");
  tpxFile->setEditable(true);
  browseTpx = new QPushButton("...", this);
  browseTpx->setObjectName("browseTpx");
  grid->addWidget(new QLabel("watch list", this), 0, 0);
  grid->addWidget(watchFile, 0, 1);
  grid->addWidget(browseWatch, 0, 2);
  grid->addWidget(new QLabel("parameter definition", this), 1, 0);
  grid->addWidget(tpxFile, 1, 1);
  grid->addWidget(browseTpx, 1, 2);
  // The cast relies on the base class having installed a vertical box layout.
  static_cast<QVBoxLayout*>(layout())->addLayout(grid);
  show = AddButton("show", "Show");
  status = AddLabel("status", kIdleStatusText);

  // The lambdas live longer than this constructor, so they hold the session's address. The session
  // must exist as long as the buttons can be clicked.
  auto* s = &session;
  // The fields are taken at the click, before the command is posted, so the command finds the
  // texts in the logic whenever the session runs it.
  connect(browseWatch, &QPushButton::clicked, this, [this, s] {
    TakeFields();
    s->PostCommand([this] { logic_.BrowseWatchList(); });
  });
  connect(browseTpx, &QPushButton::clicked, this, [this, s] {
    TakeFields();
    s->PostCommand([this] { logic_.BrowseDefinition(); });
  });
  connect(show, &QPushButton::clicked, this, [this, s] {
    TakeFields();
    s->PostCommand([this] { logic_.Show(); });
  });
  // exec returns only when the window is closed, so the dialog can live on the stack and use the
  // window it was given by reference.
  logic_.SetWindowRunner([this](CWatchWindow& window) {
    CWatchListDialog dialog(window, this);
    dialog.exec();
  });
  Refresh();
}

// The runner refers to this view, while the logic is only borrowed and lives on; without the reset
// it could open a dialog from a deleted view.
CWatchListView::~CWatchListView() { logic_.SetWindowRunner(nullptr); }

// The logic works with Windows-1252 text, the widgets with QString; the conversion is made here
// and reversed in Refresh.
void CWatchListView::TakeFields() {
  logic_.SetWatchText(ToCp1252(watchFile->currentText()));
  logic_.SetTpxText(ToCp1252(tpxFile->currentText()));
}

void CWatchListView::Refresh() {
  const auto& c = logic_.State();
  auto fill = [](QComboBox* box, const std::vector<std::string>& entries, const std::string& text) {
    // Clearing an editable box and adding its first entry both change the edit text, so the wanted
    // text is set last. It need not be one of the entries.
    box->clear();
    for (const auto& e : entries) box->addItem(FromCp1252(e));
    box->setCurrentText(FromCp1252(text));
  };
  fill(watchFile, c.watchFiles, c.watchText);
  fill(tpxFile, c.tpxFiles, c.tpxText);
  for (QPushButton* b : {browseWatch, browseTpx, show}) b->setEnabled(!c.busy);
}

void CWatchListView::RegisterStatusFields(CQtHost& host) {
  host.RegisterStatusField(kStatusWatchList, status);
}

// Show events come each time the page becomes visible again, so Activated is called repeatedly,
// not just once.
void CWatchListView::showEvent(QShowEvent* event) {
  CPageView::showEvent(event);
  logic_.Activated();
}

// ---- the watch-list window -----------------------------------------------------------------

CWatchListDialog::CWatchListDialog(CWatchWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
  setObjectName("watchListWindow");
  setWindowTitle(FromCp1252(window.Title()));
  setMinimumSize(400, 200);
  table = new QTableWidget(0, 3, this);
  table->setObjectName("table");
  table->setHorizontalHeaderLabels({"Value", "Address", "Description"});
  table->setColumnWidth(0, 120);
  table->setColumnWidth(1, 90);
  table->setColumnWidth(2, 300);
  // Values are not edited in the table itself; a change goes through DoubleClicked and the set
  // window.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
  status = new QLabel(this);
  status->setObjectName("status");
  status->setAutoFillBackground(true);
  close = new QPushButton("Close", this);
  close->setObjectName("close");
  trend = new QPushButton("Trend", this);
  trend->setObjectName("trend");
  trend->setCheckable(true);
  trend->setAutoDefault(false);
  trendView = new CTrendView(window.Trend(), this);
  trendView->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(table, 1);
  layout->addWidget(trendView, 1);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(status);
  bottom->addStretch();
  bottom->addWidget(trend);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  resize(560, 360);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Beat leaves a hidden trend alone, so the view is brought up to date as soon as it appears. The
  // window grows to a height of 560 if it is lower and does not shrink again when the trend is
  // hidden.
  connect(trend, &QPushButton::toggled, this, [this](bool on) {
    trendView->setVisible(on);
    if (on) {
      trendView->Refresh();
      if (height() < 560) resize(width(), 560);
    }
  });
  connect(table, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { CheckChanged(item); });
  connect(table, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { DoubleClicked(row); });
  table->viewport()->installEventFilter(new RightDoubleClickFilter(
      table, [this](int row, int column) { window_.ShowCellNumbers(row, column); }));
  // Fills the table at once instead of leaving it empty until the first timer beat.
  ShowRows();
  timer = new QTimer(this);
  timer->setInterval(CWatchWindow::kTickMilliseconds);
  connect(timer, &QTimer::timeout, this, &CWatchListDialog::Beat);
  // Stops the beat when the dialog ends, even if the dialog object exists for longer.
  connect(this, &QDialog::finished, timer, &QTimer::stop);
  timer->start();
}

// Tick comes first so that the rows, the trend and the status line all show the state after the
// same step.
void CWatchListDialog::Beat() {
  window_.Tick();
  ShowRows();
  if (trend->isChecked()) trendView->Refresh();
  status->setText(FromCp1252(window_.StatusText()));
  status->setStyleSheet(StyleFor(window_.StatusColour()));
}

// Runs on each beat, so cells are created once and then reused. Replacing them would lose the
// user's check marks.
void CWatchListDialog::ShowRows() {
  const auto rows = window_.Rows();
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[static_cast<size_t>(r)];
    const std::string* cells[3] = {&row.value, &row.address, &row.description};
    for (int c = 0; c < 3; ++c) {
      QTableWidgetItem* item = table->item(r, c);
      if (item == nullptr) {
        item = new QTableWidgetItem();
        // A numeric row can be checked for the trend, no other.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        // Rows and List().Items() are read with the same index, so both must hold the entries in
        // the same order.
        if (c == 0 && CWatchTrend::Plottable(window_.List().Items()[static_cast<size_t>(r)])) {
          item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
          // The flag alone draws no box; Qt shows it only once a check state has been set.
          item->setCheckState(Qt::Unchecked);
        }
        // Inserting a cell would otherwise be reported as itemChanged and run CheckChanged during
        // the setup.
        const QSignalBlocker block(table);
        table->setItem(r, c, item);
      }
      const QString text = FromCp1252(*cells[c]);
      // setText also raises itemChanged and a repaint, so unchanged cells are left alone on each
      // beat.
      if (item->text() != text) item->setText(text);
    }
  }
}

// itemChanged does not say what changed, and a new value text in the first column arrives here
// too. Comparing the check mark with the trend's own state sorts those calls out.
void CWatchListDialog::CheckChanged(QTableWidgetItem* item) {
  if (item == nullptr || item->column() != 0 || !(item->flags() & Qt::ItemIsUserCheckable)) return;
  const bool on = item->checkState() == Qt::Checked;
  const auto row = static_cast<size_t>(item->row());
  if (on == window_.Trend().IsChecked(row)) return;
  // The trend refuses a row beyond its limit. The mark is then taken back with signals blocked, so
  // that this handler is not entered again.
  if (!window_.Trend().SetChecked(window_.List(), row, on)) {
    const QSignalBlocker block(table);
    item->setCheckState(Qt::Unchecked);
    QMessageBox::information(
        this, windowTitle(),
        QString("At most %1 rows can be shown in the trend.").arg(CWatchTrend::kMaxSeries));
    return;
  }
  trendView->Refresh();
}

void CWatchListDialog::DoubleClicked(int row) {
  // Entries that cannot be set are ignored without a message.
  if (row < 0 || !window_.CanSet(static_cast<size_t>(row))) return;
  const auto& item = window_.List().Items()[static_cast<size_t>(row)];
  // The beat goes on while the set window is open, but the texts are converted before exec, so the
  // window keeps the value it was opened with. For entries that are not strings the limit of 32767
  // is the usual one of QLineEdit.
  CWatchSetDialog dialog(FromCp1252(window_.SetTitle(static_cast<size_t>(row))),
                         FromCp1252(item.description), FromCp1252(item.valueText),
                         item.IsStringEntry() ? static_cast<int>(kWatchStringMaxText) : 32767,
                         this);
  // The new text reaches the watch window only after OK; Cancel and Escape drop it.
  if (dialog.exec() == QDialog::Accepted)
    window_.Set(static_cast<size_t>(row), ToCp1252(dialog.edit->text()));
}

// ---- the set window ------------------------------------------------------------------------

CWatchSetDialog::CWatchSetDialog(const QString& title, const QString& descriptionText,
                                 const QString& value, int maxLength, QWidget* parent)
    : QDialog(parent) {
  setObjectName("watchSetWindow");
  setWindowTitle(title);
  description = new QLabel(descriptionText, this);
  description->setObjectName("description");
  // The old value stays visible as a label while the edit field, which starts with the same text,
  // is being changed.
  reference = new QLabel(value, this);
  reference->setObjectName("reference");
  edit = new QLineEdit(value, this);
  edit->setObjectName("edit");
  // Set after the text, this limit also cuts a starting value that is longer.
  edit->setMaxLength(maxLength);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(description);
  layout->addWidget(reference);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace transfer
