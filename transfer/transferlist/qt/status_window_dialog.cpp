#include "transfer/transferlist/qt/status_window_dialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

QColor ToQColor(Colour c) {
  return QColor(static_cast<int>(ColourRed(c)), static_cast<int>(ColourGreen(c)),
                static_cast<int>(ColourBlue(c)));
}

void Paint(QLabel* label, const std::string& text, Colour colour) {
  label->setText(FromCp1252(text));
  QPalette p = label->palette();
  p.setColor(QPalette::Window, ToQColor(colour));
  label->setPalette(p);
}

}  // namespace

CStatusWindowDialog::CStatusWindowDialog(CStatusWindowModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setModal(false);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  status = new QLabel(this);
  status->setObjectName("status");
  status->setAutoFillBackground(true);
  activity = new QLabel(this);
  activity->setObjectName("activity");
  activity->setAutoFillBackground(true);
  progress = new QProgressBar(this);
  table = new QTableWidget(0, 3, this);
  table->setHorizontalHeaderLabels({"Device", "File", "Status"});
  table->setColumnWidth(0, 120);
  table->setColumnWidth(1, 150);
  table->setColumnWidth(2, 300);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  cancel->setAutoDefault(false);
  for (QWidget* w : {static_cast<QWidget*>(status), static_cast<QWidget*>(activity),
                     static_cast<QWidget*>(progress), static_cast<QWidget*>(table),
                     static_cast<QWidget*>(cancel)}) {
    layout->addWidget(w);
  }
  connect(cancel, &QPushButton::clicked, this, [this] { model_.Cancel(); });
  if (auto* host = dynamic_cast<CQtHost*>(&model.Host())) {
    host->RegisterStatusField(kStatusTransferWindow, status);
    host_ = host;
  }
  resize(620, 320);
}

CStatusWindowDialog::~CStatusWindowDialog() {
  if (host_ != nullptr) host_->SetRunWindow(nullptr);
}

void CStatusWindowDialog::Changed() {
  const StatusWindowState& s = model_.State();
  setWindowTitle(FromCp1252(s.title));
  Paint(status, s.status, s.statusColour);
  Paint(activity, s.activity, s.activityColour);
  progress->setRange(0, s.progressRange);
  progress->setValue(s.progress);
  table->setRowCount(static_cast<int>(s.rows.size()));
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const auto& row = s.rows[i];
    const std::string cells[3] = {row.device, row.file, row.status};
    for (int c = 0; c < 3; ++c) {
      QTableWidgetItem* item = table->item(static_cast<int>(i), c);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(static_cast<int>(i), c, item);
      }
      item->setText(FromCp1252(cells[c]));
      item->setBackground(ToQColor(row.colour));
      item->setForeground(Qt::black);
    }
  }
  if (s.open && !isVisible()) {
    show();
    raise();
    activateWindow();
    if (host_ != nullptr) host_->SetRunWindow(this);
  }
}

void CStatusWindowDialog::Finished(bool keepOpen) {
  if (host_ != nullptr) host_->SetRunWindow(nullptr);
  if (!keepOpen) {
    hide();
    return;
  }
  // The run is over and the model goes: the window stays with its rows until the user closes
  // it, and then goes itself.
  cancel->disconnect(this);
  cancel->setText("Close");
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
  setAttribute(Qt::WA_DeleteOnClose);
  if (!isVisible()) show();
}

void RegisterStatusWindowDialog() {
  CStatusWindowModel::SetViewFactory([](CStatusWindowModel& model) {
    // Without windows (nogui) the model runs on its own.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
      return std::unique_ptr<IStatusWindowView>();
    }
    // A child of the main window: the main window runs modally, and a window of its own would
    // be blocked by that modality (behind it, its Cancel dead).
    auto* host = dynamic_cast<CQtHost*>(&model.Host());
    QWidget* parent = host != nullptr ? host->Parent() : nullptr;
    return std::unique_ptr<IStatusWindowView>(new CStatusWindowDialog(model, parent));
  });
}

}  // namespace transfer
