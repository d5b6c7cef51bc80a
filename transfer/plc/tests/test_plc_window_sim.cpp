// The main window with the PLC part against the simulated PLC, offscreen: the connect button
// shows the log when the settings ask for it, a kept log is not emptied, the identification
// fields and the boot project page follow the connection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "sim/simulator.h"
#include "test_support/qt/wait.h"
#include "test_support/settings_env.h"
#include "test_support/tarvoctl.h"
#include "test_support/temp_folder.h"
#include "transfer/plc/qt/plc_views.h"
#include "transfer/ui/qt/vesk_dlg.h"

using transfer::CBootprojectView;
using transfer::CIdentView;
using transfer::CVeskDlg;

using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvIn;

// The views have no meta object of their own: found by their C++ type.
template <class View>
View* FindView(QWidget& root) {
  for (QWidget* w : root.findChildren<QWidget*>()) {
    if (auto* v = dynamic_cast<View*>(w)) return v;
  }
  return nullptr;
}

using tarvo_test::PumpUntil;

TEST(PlcWindow, ConnectShowsTheDetailsAndTheFields) {
  TempFolder dir;
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  const std::string path = tarvo_test::SimPath(sim.Port());
  dir.Write("TarvoTransfer.ini",
            "[General]\r\nEnsureDetailsVisibleOnConnect=1\r\nHideButtonStartStopPLC=0\r\n"
            "UseSETfile=0\r\n[Comm-Pathes]\r\n" +
                path + "\r\n");
  CGlobalSettings settings{EnvIn(dir)};
  CVeskDlg dlg(settings, {}, nullptr, false);
  dlg.show();
  ASSERT_TRUE(
      PumpUntil([&] { return dlg.DetailsButton()->text() == CVeskDlg::kDetailsShow; }, 3000));
  dlg.ConnectButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return dlg.ConnectButton()->text() == "Disconnect"; }, 8000))
      << dlg.Host().LogText();
  EXPECT_EQ(dlg.DetailsButton()->text(), CVeskDlg::kDetailsHide);
  auto* ident = FindView<CIdentView>(dlg);
  ASSERT_NE(ident, nullptr);
  EXPECT_EQ(ident->plcField->text(),
            "PLC: TarvoOS 3.10   \tType: TK-M-PLC-02\nFirmware: 1436.12 TarvoSim");
  auto* boot = FindView<CBootprojectView>(dlg);
  ASSERT_NE(boot, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return boot->startStop->text() == "STOP PLC"; }, 5000));
  EXPECT_TRUE(boot->startStop->isEnabled());

  // A kept log: the next connection does not empty it.
  dlg.ConnectButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return dlg.ConnectButton()->text() == "Connect"; }, 5000));
  KeepLog(dlg.Session(), true);
  dlg.ConnectButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return dlg.ConnectButton()->text() == "Disconnect"; }, 8000));
  const std::string log = dlg.Host().LogText();
  EXPECT_NE(log.find("-> Disconnect "), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n----------------"), std::string::npos) << log;
  EXPECT_TRUE(dlg.TryClose());
}

}  // namespace
