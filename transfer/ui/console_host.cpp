#include "transfer/ui/console_host.h"

#include <ostream>

#include "transfer/common/text.h"

namespace transfer {

namespace {

const char* IconLabel(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return "information";
    case MessageIcon::Question:
      return "question";
    case MessageIcon::Warning:
      return "warning";
    case MessageIcon::Error:
      return "error";
  }
  return "message";
}

const char* AnswerLabel(Answer a) {
  switch (a) {
    case Answer::Ok:
      return "OK";
    case Answer::Cancel:
      return "Cancel";
    case Answer::Yes:
      return "Yes";
    case Answer::No:
      return "No";
  }
  return "?";
}

}  // namespace

CConsoleHost::CConsoleHost(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void CConsoleHost::Write(std::ostream& s, const std::string& text) {
  std::string t = TerminalLines(text);
  s << t;
  s.flush();
  if (!t.empty() && &s == &out_) lineOpen_ = t.back() != '\n';
}

void CConsoleHost::Append(const std::string& text) {
  log_ += text;
  Write(out_, text);
}

void CConsoleHost::ClearLog() {
  log_.clear();
  if (lineOpen_) {
    out_ << '\n';
    lineOpen_ = false;
  }
}

void CConsoleHost::SetStatus(std::string_view field, const std::string& text, Colour) {
  status_[std::string(field)] = text;
}

std::string CConsoleHost::StatusText(std::string_view field) const {
  auto it = status_.find(field);
  return it == status_.end() ? std::string() : it->second;
}

Answer CConsoleHost::Message(const std::string& text, MessageButtons buttons, MessageIcon icon) {
  const Answer a = SafeAnswer(buttons);
  if (lineOpen_) {
    out_ << '\n';
    out_.flush();
    lineOpen_ = false;
  }
  err_ << appName_ << " (" << IconLabel(icon) << "): " << TerminalLines(text);
  if (buttons != MessageButtons::Ok) err_ << " -> " << AnswerLabel(a);
  err_ << '\n';
  err_.flush();
  return a;
}

Answer CConsoleHost::CaptionedMessage(const std::string& caption, const std::string& text,
                                      MessageButtons buttons, MessageIcon icon) {
  // Message prints appName_, so the caption takes its place for this one call and the name is put
  // back afterwards.
  const std::string name = appName_;
  appName_ = caption;
  const Answer a = Message(text, buttons, icon);
  appName_ = name;
  return a;
}

namespace {

// Why a window the run cannot show stops the step: what it asked for, and what to give.
std::string FileRefusal(const FileRequest& request) {
  std::string text = "no file chosen without a window";
  if (!request.title.empty()) text += " (\"" + request.title + "\")";
  if (!request.option.empty()) text += ": give " + request.option + "=FILE";
  return text;
}

}  // namespace

// Without windows nobody can answer: every window is taken as Cancel, and standard error says
// so, so that no step stops without a reason.
std::optional<std::string> CConsoleHost::ChooseOpenFile(const FileRequest& request) {
  Error(FileRefusal(request));
  return std::nullopt;
}

std::optional<std::string> CConsoleHost::ChooseSaveFile(const FileRequest& request) {
  Error(FileRefusal(request));
  return std::nullopt;
}

std::optional<std::string> CConsoleHost::InputString(const std::string& title,
                                                     const std::string& prompt,
                                                     const std::string&) {
  Error("\"" + (prompt.empty() ? title : prompt) + "\" taken as Cancel without a window");
  return std::nullopt;
}

std::optional<std::string> CConsoleHost::EditComment(const std::string& title,
                                                     const std::string& hint, const std::string&,
                                                     bool) {
  Error("the window \"" + (title.empty() ? hint : title) + "\" taken as Cancel without a window");
  return std::nullopt;
}

void CConsoleHost::BeginProgress(const std::string&, int) {}

bool CConsoleHost::StepProgress(int, const std::string&) { return !quit_; }

void CConsoleHost::EndProgress() {}

bool CConsoleHost::PumpEvents() {
  // Delivering first lets a posted call that requests the quit take effect in this same pump.
  DeliverPosted();
  return !quit_;
}

void CConsoleHost::Finish() {
  if (lineOpen_) {
    out_ << '\n';
    out_.flush();
    lineOpen_ = false;
  }
}

}  // namespace transfer
