#include "transfer/plc/qt/plc_views.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

using transfer::BootCommand;
using transfer::FromCp1252;

CIdentView::CIdentView(transfer::CIdentPage& logic, transfer::CSession&, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  deviceType = AddLabel("deviceType", QString());
}

void CIdentView::Refresh() { deviceType->setText(FromCp1252(logic_.State().deviceType)); }

CBootprojectView::CBootprojectView(transfer::CBootprojectPage& logic, transfer::CSession&,
                                   QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  download = AddButton("download", "Download");
  upload = AddButton("upload", "Upload");
  remove = AddButton("remove", QString());
  startStop = AddButton("startStop", "START/STOP");
  retain = AddCheck("retain", QString());
  retainMode = AddLabel("retainMode", QString());
  retainStart = AddField("retainStart", QString());
  retainEnd = AddField("retainEnd", QString());
  multiple = AddCheck("multiple", QString());
  status = AddLabel("status", QString());
  connect(download, &QPushButton::clicked, this, [this] { logic_.Post(BootCommand::Download); });
  connect(upload, &QPushButton::clicked, this, [this] { logic_.Post(BootCommand::Upload); });
  connect(remove, &QPushButton::clicked, this, [this] { logic_.Post(BootCommand::Remove); });
}

void CBootprojectView::Refresh() {
  const auto& s = logic_.State();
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
  retainStart->setEnabled(false);
  retainEnd->setEnabled(false);
  download->setVisible(s.downloadVisible);
  download->setEnabled(s.downloadEnabled);
  remove->setText(FromCp1252(s.removeText));
  remove->setVisible(s.removeVisible);
  remove->setEnabled(s.removeEnabled);
  multiple->setText(FromCp1252(s.multipleText));
  multiple->setVisible(s.multipleVisible);
  startStop->setVisible(s.startStopVisible);
}

void CBootprojectView::RegisterStatusFields(transfer::QtHost& host) {
  host.RegisterStatusField(transfer::kStatusBootproject, status);
}

CFlashView::CFlashView(transfer::CFlashPage& logic, transfer::CSession&, QWidget* parent)
    : CPageView(logic, parent) {}
