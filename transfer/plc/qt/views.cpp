// The page views of the PLC part and the connection selection window of the "#" button.
#include "transfer/plc/qt/conn_sel_dialog.h"
#include "transfer/plc/qt/plc_views.h"
#include "transfer/session/session.h"
#include "transfer/ui/qt/vesk_dlg.h"

namespace transfer {

namespace {

const PageViewRegistrar<CIdentPage, CIdentView> kIdent{PageId::Identification};
const PageViewRegistrar<CBootprojectPage, CBootprojectView> kBootproject{PageId::Bootproject};
const PageViewRegistrar<CFlashPage, CFlashView> kFlash{PageId::FlashFiles};

struct PathChooserRegistrar {
  PathChooserRegistrar() {
    RegisterPathChooser([](CSession& session, QWidget* parent) -> std::optional<std::string> {
      CDialog12ConSel dialog(session.Settings().CommPathes, session.MainState().pathText, parent);
      if (dialog.exec() != QDialog::Accepted) return std::nullopt;
      return dialog.Result();
    });
  }
};
const PathChooserRegistrar kChooser;

}  // namespace

}  // namespace transfer
