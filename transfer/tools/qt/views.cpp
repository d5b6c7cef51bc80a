// The page views of the tools part, and the selection window behind IHost::SelectRows.
#include <QApplication>

#include "transfer/tools/qt/selection_dialog.h"
#include "transfer/tools/qt/tools_view.h"

namespace {

const transfer::PageViewRegistrar<transfer::CToolsPage, CToolsView> kView{transfer::PageId::Tools};

const bool kSelector = [] {
  transfer::SetRowSelector([](transfer::IHost& host, transfer::CDialogListenAuswahl& model) {
    return RunSelectionDialog(host, model, QApplication::activeWindow());
  });
  return true;
}();

}  // namespace
