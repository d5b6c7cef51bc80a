#include "test_support/qt/modal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <chrono>

namespace tarvo_test {

void OnNextModal(std::function<void(QWidget*)> act, QWidget* below) {
  auto* timer = new QTimer;
  const auto start = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), below, start]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != below && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    } else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window opened";
      if (modal != nullptr) modal->close();
    }
  });
  timer->start(10);
}

namespace {

// The box, recorded in `seen`; null (the test failed, the window closed) for another window.
QMessageBox* Record(QWidget* w, SeenBox* seen) {
  auto* box = qobject_cast<QMessageBox*>(w);
  if (box == nullptr) {
    ADD_FAILURE() << "a " << w->metaObject()->className() << " opened, no message box";
    w->close();
    return nullptr;
  }
  if (seen != nullptr) *seen = {true, box->windowTitle(), box->text(), box->icon()};
  return box;
}

}  // namespace

void AnswerNextBox(QMessageBox::StandardButton button, SeenBox* seen, QWidget* below) {
  OnNextModal(
      [button, seen](QWidget* w) {
        QMessageBox* box = Record(w, seen);
        if (box == nullptr) return;
        if (QAbstractButton* b = box->button(button)) {
          b->click();
        } else {
          ADD_FAILURE() << "the message box has no such button";
          box->reject();
        }
      },
      below);
}

void TakeNextBox(SeenBox& seen, QWidget* below) {
  OnNextModal(
      [&seen](QWidget* w) {
        if (QMessageBox* box = Record(w, &seen)) box->accept();
      },
      below);
}

void TypeFileName(QFileDialog* dialog, const QString& path) {
  // selectFile() leaves the name field alone while it has the focus, which it gets once the
  // window is active: the focus goes first, so the choice does not depend on that moment.
  if (QWidget* focus = dialog->focusWidget()) focus->clearFocus();
  dialog->selectFile(path);  // clears a selection in the list, when it takes the path
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  if (edit == nullptr) {
    ADD_FAILURE() << "the file dialog has no file name field";
    return;
  }
  edit->setText(path);
}

}  // namespace tarvo_test
