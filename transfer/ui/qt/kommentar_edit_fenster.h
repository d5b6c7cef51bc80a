#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace transfer {

// The comment window: a hint line above a multi-line text, editable unless told otherwise.
// An empty title keeps the window's own title. OK returns the (edited) text; the other button
// reads "Cancel".
class CKommentarEditFenster : public QDialog {
 public:
  static constexpr const char* kOwnTitle = "Comment";

  CKommentarEditFenster(const std::string& title, const std::string& hint, const std::string& text,
                        bool editable = true, QWidget* parent = nullptr);

  // The text with CR LF line ends, as the system stores multi-line texts.
  std::string Text() const;
  QPlainTextEdit* Edit() const { return edit_; }

  static std::optional<std::string> Show(QWidget* parent, const std::string& title,
                                         const std::string& hint, const std::string& text,
                                         bool editable = true);

 private:
  QLabel* hint_;
  QPlainTextEdit* edit_;
};

}  // namespace transfer
