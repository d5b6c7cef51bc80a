#include "transfer/transferlist/qt/transferlist_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

using transfer::FromCp1252;

CTransferListView::CTransferListView(transfer::CTransferListPage& logic,
                                     transfer::CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  listFile = AddField("listFile", QString());
  start = AddButton("start", QString());
  edit = AddButton("edit", QString());
  reports = AddButton("reports", QString());
  stopOnErrors = AddCheck("stopOnErrors", "Stop on Errors");
  status = AddLabel("status", QString());
  connect(listFile, &QLineEdit::textEdited, this,
          [this](const QString& text) { logic_.Edit().listFile = transfer::ToCp1252(text); });
  connect(start, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.Start(); }); });
}

void CTransferListView::Refresh() {
  const auto& s = logic_.State();
  if (listFile->text() != FromCp1252(s.listFile)) listFile->setText(FromCp1252(s.listFile));
  start->setText(FromCp1252(s.startText));
  edit->setText(FromCp1252(s.editText));
  reports->setText(FromCp1252(s.reportsText));
  reports->setVisible(s.reportsVisible);
  stopOnErrors->setChecked(s.stopOnErrorChecked);
}

void CTransferListView::RegisterStatusFields(transfer::QtHost& host) {
  host.RegisterStatusField(transfer::kStatusTransferList, status);
}
