// The main window's channel against the simulated PLC through the socket driver: the
// channel's notifications arrive on the user-interface thread in order, and the close checks
// see a channel that is busy logging in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "sim/simulator.h"
#include "test_support/qt/modal.h"
#include "test_support/qt/wait.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/ui/qt/vesk_dlg.h"

using transfer::CVeskDlg;

using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvIn;

using tarvo_test::PumpUntil;

using tarvo_test::AnswerNextBox;

// The simulator is built in SetUp, not with the members, because it can only start once the
// scenario exists and its start can fail. A failed ASSERT there makes gtest skip the test body.
struct WithSimulator : ::testing::Test {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  tarvo::sim::Scenario scenario;
  std::unique_ptr<tarvo::sim::Simulator> sim;

  void SetUp() override {
    sim = std::make_unique<tarvo::sim::Simulator>(scenario);
    // Port 0 lets the system choose a free port, so runs side by side do not collide.
    // LinkParameters asks the simulator for the port it got, so it may be called only after this
    // line.
    ASSERT_TRUE(sim->StartTcp(0)) << sim->ErrorText();
  }
  std::string LinkParameters() const {
    return "-ip 127.0.0.1 -p " + std::to_string(sim->Port()) + " -TO2000";
  }
};

}  // namespace

TEST_F(WithSimulator, NotificationsArriveOnTheUserInterfaceThreadInOrder) {
  CVeskDlg dlg(settings, {}, nullptr, false);
  const auto uiThread = std::this_thread::get_id();
  std::vector<int> states;
  bool offThread = false;
  // The subscription is declared after states and offThread, so it is destroyed before the
  // variables its lambda refers to.
  const transfer::CSubscription handler = dlg.Session().AddPlcStateHandler([&](int state) {
    if (std::this_thread::get_id() != uiThread) offThread = true;
    states.push_back(state);
  });
  sim->SetState(4);
  ASSERT_EQ(dlg.Channel().OpenChannel("SOCOMM.DLL", LinkParameters().c_str(),
                                      transfer::CSession::kChannelNotification, 0),
            0)
      << dlg.Channel().GetLastCommErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return states.size() >= 2; }, 8000))
      << "notifications: " << states.size();
  EXPECT_FALSE(offThread);
  EXPECT_TRUE(dlg.Channel().IsLoggedIn());
  EXPECT_EQ(dlg.Session().LastPlcState(), 4);
  sim->SetState(2);
  ASSERT_TRUE(PumpUntil([&] { return states.back() == 2; }, 8000));
  // From the first 2 onward each entry must be 2: the sequence 4, 4, 2, 2 passes, while 4, 2, 4, 2
  // fails although its last entry is right.
  auto firstRun = std::find(states.begin(), states.end(), 2);
  EXPECT_TRUE(std::all_of(firstRun, states.end(), [](int s) { return s == 2; }))
      << "no older state after a newer one";
  EXPECT_TRUE(dlg.TryClose());
  EXPECT_FALSE(dlg.Channel().IsLoggedIn());
}

TEST_F(WithSimulator, CloseWhileTheChannelIsStillLoggingIn) {
  // A single delay of 1500 ms keeps the login running, so the channel is still busy when TryClose
  // is called below.
  sim->AddFault(
      {.kind = tarvo::sim::FaultKind::kDelay, .service = 13, .count = 1, .delay_ms = 1500});
  CVeskDlg dlg(settings, {}, nullptr, false);
  ASSERT_EQ(dlg.Channel().OpenChannel("SOCOMM.DLL", LinkParameters().c_str(),
                                      transfer::CSession::kChannelNotification, 0),
            0);
  ASSERT_TRUE(dlg.Channel().IsBusy());
  tarvo_test::SeenBox asked;
  // The answer has to be arranged before TryClose, which returns only after its modal question has
  // been answered.
  AnswerNextBox(QMessageBox::No, &asked);
  EXPECT_FALSE(dlg.TryClose());
  EXPECT_EQ(asked.text,
            "Do you really want to abort ?\nOperations still in progress will be abortet !");
  EXPECT_TRUE(dlg.Timer().isActive()) << "the window stays with its timer";

  // The login may have ended by now. Then no question comes, and an answer arranged in advance
  // would wait for a box that never opens.
  if (dlg.Channel().IsBusy()) AnswerNextBox(QMessageBox::Yes, nullptr);
  EXPECT_TRUE(dlg.TryClose());
  EXPECT_FALSE(dlg.Channel().IsBusy());
  EXPECT_FALSE(dlg.Timer().isActive());
  EXPECT_TRUE(dir.Exists("TarvoTransfer.set"));
}
