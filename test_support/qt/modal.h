#pragma once

// Answering the modal windows a widget test opens: the answer is scheduled before the call
// that opens the window and runs from the window's own event loop.

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>

namespace tarvo_test {

// What a scheduled answer saw.
struct SeenBox {
  bool shown = false;
  QString title;
  QString text;
};

// Waits (up to about 5 s) for the next modal window and lets `act` handle it.
void OnNextModal(std::function<void(QWidget*)> act);

// Answers the next message box with `button` and records its title and text in `seen`
// (may be null).
void AnswerNextBox(QMessageBox::StandardButton button, SeenBox* seen = nullptr);

}  // namespace tarvo_test
