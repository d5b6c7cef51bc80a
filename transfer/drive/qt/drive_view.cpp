#include "transfer/drive/qt/drive_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

using transfer::FromCp1252;

CDriveView::CDriveView(transfer::CDrivePage& logic, transfer::CSession&, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  typeVersion = AddLabel("typeVersion", QString());
  download = AddButton("download", "Download");
  upload = AddButton("upload", "Upload");
  compare = AddButton("compare", "Compare");
  loadDefaults = AddCheck("loadDefaults", QString());
  keepDatasets = AddCheck("keepDatasets", QString());
  status = AddLabel("status", QString());
}

void CDriveView::Refresh() {
  const auto& s = logic_.State();
  typeVersion->setText(FromCp1252(s.typeVersion));
  typeVersion->setVisible(false);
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
  compare->setEnabled(s.compareVisible);
}

void CDriveView::RegisterStatusFields(transfer::QtHost& host) {
  host.RegisterStatusField(transfer::kStatusDriveParameter, status);
}
