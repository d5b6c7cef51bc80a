#include "transfer/drive/qt/drive_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "transfer/drive/qt/compare_window.h"
#include "transfer/session/session.h"
#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

CDriveView::CDriveView(CDrivePage& logic, CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic), session_(session) {
  typeVersion = AddLabel("typeVersion", QString());
  powerUnit = AddLabel("powerUnit", QString());
  tpx = AddSelector("tpx", "tpxBrowse", tpxBrowse, "TPX file");
  tpd = AddSelector("tpd", "tpdBrowse", tpdBrowse, "TPD file");
  download = AddButton("download", "Download");
  upload = AddButton("upload", "Upload");
  compare = AddButton("compare", "Compare");
  loadDefaults = AddCheck("loadDefaults", QString());
  keepDatasets = AddCheck("keepDatasets", QString());
  status = AddLabel("status", QString());

  // Every button hands the selectors' texts to the logic first.
  auto post = [this](auto op) {
    return [this, op] {
      logic_.SetTpxText(ToCp1252(tpx->currentText()));
      logic_.SetTpdText(ToCp1252(tpd->currentText()));
      logic_.SetDefaultsChecked(loadDefaults->isChecked());
      logic_.SetKeepChecked(keepDatasets->isChecked());
      session_.PostCommand([this, op] { op(logic_); });
    };
  };
  connect(download, &QPushButton::clicked, this, post([](CDrivePage& l) { l.Download(); }));
  connect(upload, &QPushButton::clicked, this, post([](CDrivePage& l) { l.Upload(); }));
  connect(tpxBrowse, &QPushButton::clicked, this, post([](CDrivePage& l) { l.BrowseTpx(); }));
  connect(tpdBrowse, &QPushButton::clicked, this, post([](CDrivePage& l) { l.BrowseTpd(); }));
  connect(compare, &QPushButton::clicked, this, [this] { OpenCompare(); });
  logic_.SetCompareOpener([this] { OpenCompare(); });
}

// The logic must still exist here, so it has to outlive the view.
CDriveView::~CDriveView() { logic_.SetCompareOpener(nullptr); }

void CDriveView::showEvent(QShowEvent* event) {
  CPageView::showEvent(event);
  // Runs at each show event, so the logic is told again whenever the page comes back into view.
  logic_.Shown();
}

// Builds a new window each time, so nothing carries over from the last comparison; the assignment
// deletes the previous one. show() returns at once, and modality blocks input to the application's
// other windows meanwhile.
void CDriveView::OpenCompare() {
  compareWindow_ = std::make_unique<CCompareWindow>(session_, logic_, this);
  compareWindow_->setModal(true);
  compareWindow_->show();
}

void CDriveView::Refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  const auto& s = logic_.State();
  typeVersion->setText(FromCp1252(s.typeVersion));
  typeVersion->setVisible(s.typeVersionVisible);
  powerUnit->setText(FromCp1252(s.powerUnit));
  ShowItems(tpx, s.tpxItems, s.tpxText);
  ShowItems(tpd, s.tpdItems, s.tpdText);
  tpx->setEnabled(s.tpxEnabled);
  tpxBrowse->setEnabled(s.tpxEnabled);
  upload->setVisible(s.uploadVisible);
  upload->setEnabled(s.uploadEnabled);
  download->setEnabled(s.downloadEnabled);
  loadDefaults->setText(FromCp1252(s.defaultsText));
  loadDefaults->setVisible(s.defaultsVisible);
  loadDefaults->setChecked(s.defaultsChecked);
  keepDatasets->setText(FromCp1252(s.keepText));
  keepDatasets->setVisible(s.keepVisible);
  keepDatasets->setChecked(s.keepChecked);
  compare->setVisible(s.compareVisible);
  compare->setEnabled(s.compareEnabled);
  status->setText(FromCp1252(s.statusText));
  status->setStyleSheet(
      QString::fromStdString("background-color: " + ColourToStyle(s.statusColour)));
  refreshing_ = false;
}

void CDriveView::RegisterStatusFields(CQtHost& host) {
  host.RegisterStatusField(kStatusDriveParameter, status);
}

}  // namespace transfer
