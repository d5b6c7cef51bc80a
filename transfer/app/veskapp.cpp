/*
 * Takes the program from its raw arguments to its exit code. Options that end at once are answered
 * before the settings exist; after that the command line is applied to the settings, and either a
 * console session or the main window runs on them. Both ways receive the same start-up values and
 * action options. The settings live in Run's frame, so they outlast the session or dialog that
 * uses them.
 */
#include "transfer/app/veskapp.h"

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <iostream>

#include "transfer/app/command_line.h"
#include "transfer/app/startup.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/console_host.h"
#include "transfer/ui/qt/vesk_dlg.h"
#include "zeldra/channel/pcos.h"

namespace transfer {

namespace {

int RunConsole(const CMyCommandLineInfo& info, CGlobalSettings& settings) {
  CConsoleHost host(std::cout, std::cerr);
  int rc;
  {
    // The inner block destroys the session before Finish() is called, so the host is not finished
    // while a session still refers to it.
    CSession session(host, settings, MakeStartupValues(info), zeldra::SystemClock());
    session.SetActionOptions(MakeActionOptions(info));
    rc = session.RunWithoutWindow();
  }
  host.Finish();
  return rc;
}

// The windows' event dispatch: an exception must not unwind through the event loop's C frames
// (that aborts), so it is caught at each delivery and ends the program as main() would.
class CGuardedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    bool handled = false;
    // RunGuarded hands back only a code, so the event's own result leaves through the captured
    // variable.
    const int rc = RunGuarded([&] {
      handled = QApplication::notify(receiver, event);
      return kExitOk;
    });
    if (rc != kExitOk) std::exit(rc);
    return handled;
  }
};

}  // namespace

int CVeskApp::Run(int argc, char** argv) {
  CMyCommandLineInfo info;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  info.Parse(args);

  // Help and version come before EndsAtOnce(), which is also true for --version and would return
  // without printing.
  if (info.help) {
    std::cout << CommandLineUsage();
    return kExitOk;
  }
  if (info.version) {
    std::cout << "transfer " << ProductVersion() << "\n";
    return kExitOk;
  }
  if (info.EndsAtOnce()) return kExitOk;

  CGlobalSettings settings(SettingsEnvironment::FromProcess());
  ApplyCommandLine(info, settings);

  // Branches off before the display check and QApplication, so this way needs neither.
  if (info.noGui) return RunConsole(info, settings);

  if (!DisplayAvailable([](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      })) {
    std::cerr << kNoDisplayMessage;
    return kExitFailure;
  }

  // The constructor adopts the user's locale on Unix, so the setlocale call has to stay after it.
  CGuardedApplication app(argc, argv);
  QApplication::setOrganizationName("Dravenholt");
  QApplication::setApplicationName("transfer");
  // Month names stay English and numbers keep '.', whatever the desktop's locale.
  std::setlocale(LC_ALL, "C");

  CVeskDlg dlg(settings, MakeStartupValues(info));
  dlg.Session().SetActionOptions(MakeActionOptions(info));
  dlg.exec();
  // The exit code comes from the session; the dialog's own result is not used.
  return dlg.Session().ExitCode();
}

}  // namespace transfer
