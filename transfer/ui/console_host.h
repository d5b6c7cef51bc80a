#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "transfer/ui/host.h"

namespace transfer {

// The host of a run without windows ("nogui"): the message log goes to `out` as it grows
// (CR LF becomes LF), message boxes and questions go to `err`, and every question gets its
// safe answer (No, or Cancel where offered). File and text requests are cancelled; progress
// and status fields are kept but not printed.
class CConsoleHost : public IHost {
 public:
  CConsoleHost(std::ostream& out, std::ostream& err);

  void Append(const std::string& text) override;
  void ClearLog() override;
  std::string LogText() const override { return log_; }
  void SetStatus(std::string_view field, const std::string& text, Colour colour) override;
  using IHost::Message;
  Answer Message(const std::string& text, MessageButtons buttons, MessageIcon icon) override;
  // The caption stands where the application name stands.
  Answer CaptionedMessage(const std::string& caption, const std::string& text,
                          MessageButtons buttons, MessageIcon icon) override;
  std::optional<std::string> ChooseOpenFile(const FileRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const FileRequest& request) override;
  std::optional<std::string> InputString(const std::string& title, const std::string& prompt,
                                         const std::string& text) override;
  std::optional<std::string> EditComment(const std::string& title, const std::string& hint,
                                         const std::string& text, bool editable) override;
  void BeginProgress(const std::string& title, int steps) override;
  bool StepProgress(int position, const std::string& activity) override;
  void EndProgress() override;
  bool PumpEvents() override;
  bool SelectRows(CDialogListenAuswahl&) override { return false; }  // Cancel
  void SetApplicationName(const std::string& name) override { appName_ = name; }
  std::string ApplicationName() const override { return appName_; }

  // Ends the log output with a line end when the last text left the line open.
  void Finish();
  // PumpEvents answers false from now on.
  void RequestQuit() { quit_ = true; }
  std::string StatusText(std::string_view field) const;

 private:
  void Write(std::ostream& s, const std::string& text);

  std::ostream& out_;
  std::ostream& err_;
  std::string log_;
  std::map<std::string, std::string, std::less<>> status_;
  std::string appName_ = "Tarvo Transfer";
  bool lineOpen_ = false;
  bool quit_ = false;
};

}  // namespace transfer
