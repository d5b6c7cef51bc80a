#pragma once

// Answering the modal windows a widget test opens: the answer is scheduled before the call
// that opens the window and runs from the window's own event loop. When no window comes the
// test fails and whatever is modal is closed, so a test fails instead of hanging.

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>

namespace tarvo_test {

// What a scheduled answer saw of a message box.
struct SeenBox {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Calls `act` with the first visible modal window other than `below` that opens within 10 s.
void OnNextModal(std::function<void(QWidget*)> act, QWidget* below = nullptr);

// Answers the next message box with `button` and records what it showed in `seen` (may be
// null). A modal window that is no message box fails the test and is closed.
void AnswerNextBox(QMessageBox::StandardButton button, SeenBox* seen = nullptr,
                   QWidget* below = nullptr);

// Records the next message box in `seen` and closes it as accepted.
void TakeNextBox(SeenBox& seen, QWidget* below = nullptr);

// Selects `path` in a Qt file dialog and types it into the file name field, as a user would
// before pressing the accept button; whatever had the focus in the dialog loses it first.
// (QFileDialog::selectFile alone is ignored for a folder the dialog's model has not loaded yet,
// which makes tests that use it depend on timing.)
void TypeFileName(QFileDialog* dialog, const QString& path);

}  // namespace tarvo_test
