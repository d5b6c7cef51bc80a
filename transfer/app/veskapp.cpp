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

namespace {

int RunConsole(const CMyCommandLineInfo& info, CGlobalSettings& settings) {
  transfer::CConsoleHost host(std::cout, std::cerr);
  int rc;
  {
    transfer::CSession session(host, settings, transfer::MakeStartupValues(info),
                               zeldra::SystemClock());
    session.SetActionOptions(transfer::MakeActionOptions(info));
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
    const int rc = transfer::RunGuarded([&] {
      handled = QApplication::notify(receiver, event);
      return transfer::kExitOk;
    });
    if (rc != transfer::kExitOk) std::exit(rc);
    return handled;
  }
};

}  // namespace

int CVeskApp::Run(int argc, char** argv) {
  CMyCommandLineInfo info;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  info.Parse(args);

  if (info.help) {
    std::cout << CommandLineUsage();
    return transfer::kExitOk;
  }
  if (info.version) {
    std::cout << "transfer " << transfer::ProductVersion() << "\n";
    return transfer::kExitOk;
  }
  if (info.EndsAtOnce()) return transfer::kExitOk;

  CGlobalSettings settings(SettingsEnvironment::FromProcess());
  transfer::ApplyCommandLine(info, settings);

  if (info.noGui) return RunConsole(info, settings);

  if (!transfer::DisplayAvailable([](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      })) {
    std::cerr << transfer::kNoDisplayMessage;
    return transfer::kExitFailure;
  }

  CGuardedApplication app(argc, argv);
  QApplication::setOrganizationName("Dravenholt");
  QApplication::setApplicationName("transfer");
  // Month names stay English and numbers keep '.', whatever the desktop's locale.
  std::setlocale(LC_ALL, "C");

  CVeskDlg dlg(settings, transfer::MakeStartupValues(info));
  dlg.Session().SetActionOptions(transfer::MakeActionOptions(info));
  dlg.exec();
  return dlg.Session().ExitCode();
}
