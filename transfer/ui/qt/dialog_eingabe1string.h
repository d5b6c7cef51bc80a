#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace transfer {

// The one-line input window: a prompt above an edit field holding the initial text. OK
// returns the edited text, Cancel nothing.
class CDialogEingabe1String : public QDialog {
 public:
  CDialogEingabe1String(const std::string& title, const std::string& prompt,
                        const std::string& text, QWidget* parent = nullptr);

  std::string Text() const;
  QLineEdit* Edit() const { return edit_; }

  // Runs the window modally.
  static std::optional<std::string> Ask(QWidget* parent, const std::string& title,
                                        const std::string& prompt, const std::string& text);

 private:
  QLabel* prompt_;
  QLineEdit* edit_;
};

}  // namespace transfer
