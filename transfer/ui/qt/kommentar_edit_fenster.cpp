#include "transfer/ui/qt/kommentar_edit_fenster.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "transfer/ui/qt/text_codec.h"

namespace transfer {

CKommentarEditFenster::CKommentarEditFenster(const std::string& title, const std::string& hint,
                                             const std::string& text, bool editable,
                                             QWidget* parent)
    : QDialog(parent) {
  setObjectName("CKommentarEditFenster");
  setWindowTitle(title.empty() ? QString(kOwnTitle) : FromCp1252(title));
  auto* layout = new QVBoxLayout(this);
  hint_ = new QLabel(FromCp1252(hint), this);
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName("text");
  QString shown = FromCp1252(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  edit_->setPlainText(shown);
  edit_->setReadOnly(!editable);
  // Tab leaves the text for the buttons (a TAB would land in the stored comment lines).
  edit_->setTabChangesFocus(true);
  edit_->setMinimumSize(480, 240);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(hint_);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  // From the text, Tab goes to OK first.
  setTabOrder(edit_, buttons->button(QDialogButtonBox::Ok));
  setTabOrder(buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
}

std::string CKommentarEditFenster::Text() const {
  // The raw text keeps every character (toPlainText would turn a no-break space into a
  // blank); only the block and line separators become line ends.
  QString t = edit_->document()->toRawText();
  t.replace(QChar::ParagraphSeparator, QChar('\n'));
  t.replace(QChar::LineSeparator, QChar('\n'));
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return ToCp1252(t);
}

std::optional<std::string> CKommentarEditFenster::Show(QWidget* parent, const std::string& title,
                                                       const std::string& hint,
                                                       const std::string& text, bool editable) {
  CKommentarEditFenster dlg(title, hint, text, editable, parent);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.Text();
}

}  // namespace transfer
