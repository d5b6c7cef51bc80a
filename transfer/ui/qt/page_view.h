#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "transfer/session/page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace transfer {

class CSession;
class CQtHost;

// The view of one page: widgets only. It shows its logic's control state whenever the logic
// reports a change and forwards button presses to the logic as posted commands.
class CPageView : public QWidget {
 public:
  CPageView(CPageLogic& logic, QWidget* parent);
  ~CPageView() override;

  PageId Id() const { return logic_.Id(); }
  QString Caption() const;
  // Shows the logic's control state.
  virtual void Refresh() {}
  // Status fields of the page, registered with the host under the page's id.
  virtual void RegisterStatusFields(CQtHost& /*host*/) {}

 protected:
  QPushButton* AddButton(const char* name, const QString& text);
  QCheckBox* AddCheck(const char* name, const QString& text);
  QLabel* AddLabel(const char* name, const QString& text);
  QLineEdit* AddField(const char* name, const QString& text);
  // An editable file selector (the recent files and the typed text) with its browse button
  // "..." on one row.
  QComboBox* AddSelector(const char* name, const char* browseName, QPushButton*& browse,
                         const QString& label = QString());
  // Fills a selector with `items` and shows `text` in its field.
  static void ShowItems(QComboBox* box, const std::vector<std::string>& items,
                        const std::string& text);

 private:
  CPageLogic& logic_;
};

using PageViewFactory =
    std::function<CPageView*(CPageLogic& logic, CSession& session, QWidget* parent)>;

// Adds the view of a page; an id registered again replaces the earlier one.
void RegisterPageView(PageId id, PageViewFactory factory);
// The view of `logic`'s page, or null when none is registered.
CPageView* CreatePageView(CPageLogic& logic, CSession& session, QWidget* parent);

// Registers the view class `View` for the logic class `Logic` of page `id`:
//   const PageViewRegistrar<CBootprojectPage, CBootprojectView>
//   kView{PageId::Bootproject};
// `View` is made as View(Logic&, CSession&, QWidget* parent).
template <class Logic, class View>
struct PageViewRegistrar {
  explicit PageViewRegistrar(PageId id) {
    RegisterPageView(id, [](CPageLogic& logic, CSession& session, QWidget* parent) -> CPageView* {
      auto* typed = dynamic_cast<Logic*>(&logic);
      return typed != nullptr ? new View(*typed, session, parent) : nullptr;
    });
  }
};

}  // namespace transfer
