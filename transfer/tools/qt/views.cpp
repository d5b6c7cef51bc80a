// The page views of the tools part, and the selection window behind IHost::SelectRows.
#include <QApplication>

#include "transfer/tools/qt/selection_dialog.h"
#include "transfer/tools/qt/tools_view.h"

namespace transfer {

namespace {

const PageViewRegistrar<CToolsPage, CToolsView> kView{PageId::Tools};

const bool kSelector = [] {
  SetRowSelector([](IHost& host, CDialogListenAuswahl& model) {
    return RunSelectionDialog(host, model, QApplication::activeWindow());
  });
  return true;
}();

}  // namespace

}  // namespace transfer
