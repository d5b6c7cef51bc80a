#include "test_support/qt/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <memory>

namespace tarvo_test {

void OnNextModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer();
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr || ++*tries > 500) {
      timer->stop();
      timer->deleteLater();
      if (modal != nullptr) act(modal);
    }
  });
  timer->start(10);
}

void AnswerNextBox(QMessageBox::StandardButton button, SeenBox* seen) {
  OnNextModal([button, seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) return;
    if (seen != nullptr) {
      seen->shown = true;
      seen->title = box->windowTitle();
      seen->text = box->text();
    }
    if (QAbstractButton* b = box->button(button)) b->click();
  });
}

}  // namespace tarvo_test
