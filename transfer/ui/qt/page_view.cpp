#include "transfer/ui/qt/page_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>
#include <mutex>

#include "transfer/ui/qt/text_codec.h"

namespace transfer {

CPageView::CPageView(CPageLogic& logic, QWidget* parent) : QWidget(parent), logic_(logic) {
  setObjectName(QString("page_") + logic.Caption());
  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignTop);
  logic_.SetChangeListener([this] { Refresh(); });
}

// The listener captures this, so it is removed before the view goes; the logic must therefore
// outlive the view.
CPageView::~CPageView() { logic_.SetChangeListener(nullptr); }

QString CPageView::Caption() const { return logic_.Caption(); }

QPushButton* CPageView::AddButton(const char* name, const QString& text) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(name);
  // In a dialog, push buttons are auto-default, and Enter in a field could press one.
  b->setAutoDefault(false);
  layout()->addWidget(b);
  return b;
}

QCheckBox* CPageView::AddCheck(const char* name, const QString& text) {
  auto* c = new QCheckBox(text, this);
  c->setObjectName(name);
  layout()->addWidget(c);
  return c;
}

QLabel* CPageView::AddLabel(const char* name, const QString& text) {
  auto* l = new QLabel(text, this);
  l->setObjectName(name);
  layout()->addWidget(l);
  return l;
}

QLineEdit* CPageView::AddField(const char* name, const QString& text) {
  auto* f = new QLineEdit(text, this);
  f->setObjectName(name);
  layout()->addWidget(f);
  return f;
}

QComboBox* CPageView::AddSelector(const char* name, const char* browseName, QPushButton*& browse,
                                  const QString& label) {
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* box = new QComboBox(row);
  if (!label.isEmpty()) {
    auto* caption = new QLabel(label, row);
    caption->setObjectName(QString(name) + "Label");
    caption->setBuddy(box);
    line->addWidget(caption);
  }
  box->setObjectName(name);
  box->setEditable(true);
  browse = new QPushButton("...", row);
  browse->setObjectName(browseName);
  browse->setAutoDefault(false);
  line->addWidget(box, 1);
  line->addWidget(browse);
  layout()->addWidget(row);
  return box;
}

void CPageView::ShowItems(QComboBox* box, const std::vector<std::string>& items,
                          const std::string& text) {
  box->clear();
  for (const auto& i : items) box->addItem(FromCp1252(i));
  box->setEditText(FromCp1252(text));
}

namespace {

std::mutex& ViewMutex() {
  // Created on first use, so registration also works during static initialisation.
  static std::mutex m;
  return m;
}

std::map<PageId, PageViewFactory>& Views() {
  static std::map<PageId, PageViewFactory> views;
  return views;
}

}  // namespace

void RegisterPageView(PageId id, PageViewFactory factory) {
  std::lock_guard<std::mutex> guard(ViewMutex());
  // A second registration for the same id replaces the first.
  Views()[id] = std::move(factory);
}

CPageView* CreatePageView(CPageLogic& logic, CSession& session, QWidget* parent) {
  PageViewFactory factory;
  {
    std::lock_guard<std::mutex> guard(ViewMutex());
    auto it = Views().find(logic.Id());
    if (it == Views().end()) return nullptr;
    // The factory is copied so it can run after the lock is released; one that registers a view
    // itself would otherwise block on this non-recursive mutex.
    factory = it->second;
  }
  CPageView* view = factory(logic, session, parent);
  if (view != nullptr) view->Refresh();
  return view;
}

}  // namespace transfer
