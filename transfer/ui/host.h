#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Names in transfer/ui (and the rest of the program): a class with behaviour carries the
// prefix "C" (CCloseCheck, CQtHost), an interface "I" (IHost); plain records, hook sets and
// enumerations carry none (FileRequest, CloseHooks, Answer).
namespace transfer {

class CEventLoop;
class CDialogListenAuswahl;  // the selection window's model (transfer/tools/link_list.h)

// Colour of a status field as the system stores it: 0xBBGGRR (blue in the high byte).
using Colour = uint32_t;

constexpr Colour MakeColour(unsigned red, unsigned green, unsigned blue) {
  return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
constexpr unsigned ColourRed(Colour c) { return c & 0xFFu; }
constexpr unsigned ColourGreen(Colour c) { return (c >> 8) & 0xFFu; }
constexpr unsigned ColourBlue(Colour c) { return (c >> 16) & 0xFFu; }

constexpr Colour kColourWhite = 0xFFFFFF;                     // idle, " --- "
constexpr Colour kColourWorking = MakeColour(255, 200, 100);  // orange while working
constexpr Colour kColourSuccess = 0x00FF00;
constexpr Colour kColourFailure = 0x0000FF;

// The idle text of every status field.
inline constexpr const char* kIdleStatusText = " --- ";

// Status fields known to the main window. Pages name their own field with their own id.
inline constexpr std::string_view kStatusMain = "main";
inline constexpr std::string_view kStatusDriveParameter = "drive";
inline constexpr std::string_view kStatusBootproject = "bootproject";
inline constexpr std::string_view kStatusTransferList = "transferlist";
inline constexpr std::string_view kStatusFlashFiles = "flash";
inline constexpr std::string_view kStatusFieldbus = "fieldbus";

enum class MessageButtons { Ok, YesNo, YesNoCancel, OkCancel };
enum class MessageIcon { Information, Question, Warning, Error };
enum class Answer { Ok, Cancel, Yes, No };

// The answer that never starts anything: Cancel where offered, else No, else Ok.
constexpr Answer SafeAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::YesNoCancel:
    case MessageButtons::OkCancel:
      return Answer::Cancel;
    case MessageButtons::YesNo:
      return Answer::No;
    case MessageButtons::Ok:
      break;
  }
  return Answer::Ok;
}

// One entry of a file dialog filter: the text shown and its patterns ("*.pro;*.p01").
struct FileFilterEntry {
  std::string text;
  std::vector<std::string> patterns;
  bool operator==(const FileFilterEntry&) const = default;
};

// Splits a filter in the stored form "text|pattern|text|pattern||". Patterns are separated
// by ';' within their field. A text without its pattern field is dropped; the list ends at
// the first empty text or at "||".
std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter);

// A file dialog request. Texts are 8-bit, paths as stored (either separator).
struct FileRequest {
  std::string title;             // empty: the dialog's own title
  std::string startFolder;       // folder the dialog opens in; empty: the current folder
  std::string fileName;          // proposed name (may carry a folder)
  std::string filter;            // "text|pattern|...||"; empty: all files
  std::string defaultExtension;  // appended on save when the name has none ("pro", no dot)
  // The "name=value" option that names this file in a run without windows ("bootdownload"),
  // so that the refusal there can say what to give; empty: none.
  std::string option = {};
};

// Everything a page needs from the window that hosts it: the message log, status fields,
// message boxes and questions, file choice, the two small windows, progress and the event
// pump. The Qt host shows real windows, the console host runs without any, tests script it.
// All calls are made on the user-interface thread. Texts are 8-bit as the system keeps them.
class IHost {
 public:
  virtual ~IHost() = default;

  // Message log -----------------------------------------------------------------------------
  // Appends the text as it stands; the view scrolls to the end.
  virtual void Append(const std::string& text) = 0;
  // Appends "\r\n" and the text.
  void AppendLine(const std::string& text) { Append("\r\n" + text); }
  // Empties the log (start of a connection attempt, a list run, an FTP job).
  virtual void ClearLog() = 0;
  virtual std::string LogText() const = 0;

  // Status fields: text and colour, shown at once. `field` is kStatusMain or a page's id.
  virtual void SetStatus(std::string_view field, const std::string& text, Colour colour) = 0;

  // Message boxes, titled with the application name -----------------------------------------
  virtual Answer Message(const std::string& text, MessageButtons buttons, MessageIcon icon) = 0;
  void Information(const std::string& text) {
    Message(text, MessageButtons::Ok, MessageIcon::Information);
  }
  void Error(const std::string& text) { Message(text, MessageButtons::Ok, MessageIcon::Error); }
  // Yes/No with a question icon; true for Yes.
  bool AskYesNo(const std::string& text) {
    return Message(text, MessageButtons::YesNo, MessageIcon::Question) == Answer::Yes;
  }
  Answer AskYesNoCancel(const std::string& text) {
    return Message(text, MessageButtons::YesNoCancel, MessageIcon::Question);
  }
  // A message box with its own caption (" WARNING !") in place of the application name; an
  // empty caption keeps the application name. Hosts without captions show the plain message.
  Answer Message(const std::string& text, MessageButtons buttons, MessageIcon icon,
                 const std::string& caption) {
    return caption.empty() ? Message(text, buttons, icon)
                           : CaptionedMessage(caption, text, buttons, icon);
  }
  virtual Answer CaptionedMessage(const std::string& /*caption*/, const std::string& text,
                                  MessageButtons buttons, MessageIcon icon) {
    return Message(text, buttons, icon);
  }
  // OK/Cancel; true for OK.
  bool AskOkCancel(const std::string& text) {
    return Message(text, MessageButtons::OkCancel, MessageIcon::Question) == Answer::Ok;
  }

  // File choice: the chosen path with the bytes of its name as the file system keeps them, or
  // nothing when the user cancelled. Saving asks before it overwrites an existing file.
  virtual std::optional<std::string> ChooseOpenFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> ChooseSaveFile(const FileRequest& request) = 0;

  // One-line input (CDialogEingabe1String): the edited text, nothing on Cancel.
  virtual std::optional<std::string> InputString(const std::string& title,
                                                 const std::string& prompt,
                                                 const std::string& text) = 0;
  // Comment window (CKommentarEditFenster): an empty title keeps the window's own title; the
  // text is read-only unless `editable`. The (edited) text on OK, nothing on Cancel.
  virtual std::optional<std::string> EditComment(const std::string& title, const std::string& hint,
                                                 const std::string& text, bool editable) = 0;

  // Selection window (CDialogListenAuswahl) on `dialog`: true for OK. By default the window the
  // Qt views registered (SetRowSelector), else Cancel.
  virtual bool SelectRows(CDialogListenAuswahl& dialog);

  // Progress window of a long operation. Step answers false when the user asked to abort.
  virtual void BeginProgress(const std::string& title, int steps) = 0;
  virtual bool StepProgress(int position, const std::string& activity) = 0;
  virtual void EndProgress() = 0;
  // The name of the stage a progress window's run is in (" Save Parameter to EEPROM"), shown
  // as its caption while it runs; and the result text it shows when the run ended.
  virtual void SetProgressStage(const std::string& /*stage*/) {}
  virtual void SetProgressResult(const std::string& /*text*/) {}

  // Processes pending events, the posted calls of the attached event loop among them, and
  // returns at once; false when the program was asked to quit. Operations call it between
  // their steps; a wait pauses on the clock (or WaitEvents) between pumps, never spins.
  virtual bool PumpEvents() = 0;
  // Pauses until an event may be waiting or `limit` has passed; runs nothing itself.
  virtual void WaitEvents(std::chrono::milliseconds limit);

  // The event loop whose posted calls PumpEvents delivers (the session's); null detaches it.
  void SetEventLoop(CEventLoop* loop) { loop_ = loop; }
  CEventLoop* EventLoop() const { return loop_; }

  // Application name: the title of message boxes (the `Caption` setting).
  virtual void SetApplicationName(const std::string& name) = 0;
  virtual std::string ApplicationName() const = 0;

 protected:
  // Delivers the posted calls of the attached event loop; answers how many ran.
  size_t DeliverPosted();

 private:
  CEventLoop* loop_ = nullptr;
};

// The selection window of the Qt views (registered by them); none answers Cancel.
void SetRowSelector(std::function<bool(IHost&, CDialogListenAuswahl&)> selector);

// The process-wide entry point for code without a host pointer. SetProcessHost(nullptr)
// withdraws it; the two log calls answer false when no host is installed. The host belongs to
// the thread that installed it: a log call from any other thread is handed to `post` (which
// queues it onto that thread) and answers false when there is none, so no other thread ever
// touches the host's windows. `post` must only queue (it runs under the entry point's lock).
using HostPoster = std::function<void(std::function<void()>)>;
void SetProcessHost(IHost* host, HostPoster post = {});
IHost* ProcessHost();
bool ProcessLogAppend(const std::string& text);
bool ProcessLogAppendLine(const std::string& text);

}  // namespace transfer
