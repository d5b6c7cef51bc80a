/*
 * Builds the widgets of the page and keeps them in step with the page logic in both directions.
 * Typing, picking an entry and ticking the box write straight into the editable state, while
 * button clicks are posted to the session as commands. Refresh goes the other way and copies the
 * state into the widgets without triggering the handlers that would write it back. Text is CP1252
 * in the logic and QString in the widgets, so it is converted at each crossing.
 */
#include "transfer/transferlist/qt/transferlist_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

CTransferListView::CTransferListView(CTransferListPage& logic, CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic) {
  listBox = new QComboBox(this);
  listBox->setObjectName("listBox");
  listBox->setEditable(true);
  // The entries come from the logic's state, so pressing Enter in the field must not add one of
  // its own.
  listBox->setInsertPolicy(QComboBox::NoInsert);
  layout()->addWidget(listBox);
  listFile = listBox->lineEdit();
  listFile->setObjectName("listFile");
  choose = AddButton("choose", "...");
  start = AddButton("start", QString());
  edit = AddButton("edit", QString());
  reports = AddButton("reports", QString());
  stopOnErrors = AddCheck("stopOnErrors", "Stop on Errors");
  status = AddLabel("status", QString());
  // textEdited fires for user typing but not for setText, so Refresh can fill the field without
  // writing to the state.
  connect(listFile, &QLineEdit::textEdited, this,
          [this](const QString& text) { logic_.Edit().listFile = ToCp1252(text); });
  connect(listBox, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { logic_.Edit().listFile = ToCp1252(listBox->itemText(index)); });
  connect(stopOnErrors, &QCheckBox::toggled, this,
          [this](bool on) { logic_.Edit().stopOnErrorChecked = on; });
  connect(choose, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.ChooseList(); }); });
  connect(start, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.Start(); }); });
  connect(edit, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.OpenEditor(); }); });
  connect(reports, &QPushButton::clicked, this,
          [this, &session] { session.PostCommand([this] { logic_.ShowReports(); }); });
}

void CTransferListView::showEvent(QShowEvent* event) {
  CPageView::showEvent(event);
  logic_.Activate();
}

void CTransferListView::Refresh() {
  const auto& s = logic_.State();
  QStringList entries;
  for (const auto& e : s.listEntries) entries << FromCp1252(e);
  QStringList shown;
  for (int i = 0; i < listBox->count(); ++i) shown << listBox->itemText(i);
  // Rebuild the list just when it differs, since clear() also empties the edit field; that is why
  // the field is set after this block.
  if (shown != entries) {
    const QSignalBlocker block(listBox);
    listBox->clear();
    listBox->addItems(entries);
  }
  // setText moves the cursor to the end, so an unchanged text is left alone while the user types.
  if (listFile->text() != FromCp1252(s.listFile)) listFile->setText(FromCp1252(s.listFile));
  start->setText(FromCp1252(s.startText));
  start->setEnabled(s.startEnabled && !s.busy);
  for (QPushButton* b : {choose, edit, reports}) b->setEnabled(!s.busy);
  edit->setText(FromCp1252(s.editText));
  reports->setText(FromCp1252(s.reportsText));
  reports->setVisible(s.reportsVisible);
  // setChecked would emit toggled and write the value back through Edit().
  const QSignalBlocker block(stopOnErrors);
  stopOnErrors->setChecked(s.stopOnErrorChecked);
}

void CTransferListView::RegisterStatusFields(CQtHost& host) {
  host.RegisterStatusField(kStatusTransferList, status);
}

}  // namespace transfer
