#include "transfer/ui/qt/dialog_eingabe1string.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "transfer/ui/qt/text_codec.h"

namespace transfer {

CDialogEingabe1String::CDialogEingabe1String(const std::string& title, const std::string& prompt,
                                             const std::string& text, QWidget* parent)
    : QDialog(parent) {
  setObjectName("CDialogEingabe1String");
  setWindowTitle(FromCp1252(title));
  auto* layout = new QVBoxLayout(this);
  prompt_ = new QLabel(FromCp1252(prompt), this);
  edit_ = new QLineEdit(FromCp1252(text), this);
  edit_->setObjectName("edit");
  edit_->setMinimumWidth(320);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(prompt_);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
}

std::string CDialogEingabe1String::Text() const { return ToCp1252(edit_->text()); }

std::optional<std::string> CDialogEingabe1String::Ask(QWidget* parent, const std::string& title,
                                                      const std::string& prompt,
                                                      const std::string& text) {
  CDialogEingabe1String dlg(title, prompt, text, parent);
  // Escape or closing the window also ends here with no value. An empty field confirmed with OK
  // returns an empty string instead, so callers can tell the two apart.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.Text();
}

}  // namespace transfer
