/*
 * Lets the user pick a watch list and an optional definition file, opens the list in a window, and
 * logs an information list when a drive or PLC is identified. Both file kinds share one path for
 * filling and browsing, steered by a constant table of dialog texts and settings members. A browse
 * writes the choice into the settings and refills the drop-down from them. Showing builds a fresh
 * list from the current texts and lends it to the window runner. The identification handlers take
 * their paths straight from the settings and leave the controls alone.
 */
#include "transfer/watch/watch_page.h"

#include <sys/stat.h>

#include "transfer/session/session.h"

namespace transfer {
namespace {

// The folder is a pointer to member, so one table entry lets Browse both read and update its own
// start folder in the settings.
struct DialogKind {
  const char* title;
  const char* filter;
  const char* empty;  // the single entry of an empty list
  SettingsList list;
  std::string CGlobalSettings::*folder;
};

const DialogKind kWatchDialog{"Select watch list file",
                              "watch list files (*.wlf)|*.wlf|all files (*.*)|*.*||", "*.wlf",
                              SettingsList::WxlFiles, &CGlobalSettings::FolderWatchlist};
const DialogKind kTpxDialog{"Select drive parameter definition file",
                            "parameter definition files (*.tpx)|*.tpx|all files (*.*)|*.*||",
                            "*.tpx", SettingsList::TpxFiles, &CGlobalSettings::FolderWatchlistTpx};

// Keeps the trailing separator and accepts both kinds: "lists/a.wlf" gives "lists/", a bare
// "a.wlf" gives an empty string.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

// The handlers look the list names up when the event comes, so a changed setting counts from the
// next identification on.
CWatchListPage::CWatchListPage(PageContext context) : CPageLogic(PageId::WatchList, context) {
  CConnectionEvents& events = context.session.ConnectionEvents();
  driveIdentified_ = events.OnDriveIdentified([this](const DriveIdentification&) {
    const CGlobalSettings& s = Session().Settings();
    if (!s.DrvInfoList.empty()) ReadInfoList(s.DrvInfoList, s.DrvInfoListTPX);
  });
  plcIdentified_ = events.OnPlcIdentified([this] {
    const CGlobalSettings& s = Session().Settings();
    if (!s.PlcInfoList.empty()) ReadInfoList(s.PlcInfoList, "");
  });
}

void CWatchListPage::ReadInfoList(const std::string& listFile, const std::string& tpxFile) {
  CSession& session = Session();
  // ExpandPathVariable changes its argument in place, so it works on copies and the stored
  // settings keep their variables.
  std::string list = listFile;
  std::string tpx = tpxFile;
  session.Settings().ExpandPathVariable(list);
  session.Settings().ExpandPathVariable(tpx);
  WatchCallbacks callbacks;
  callbacks.pump = [&session] { return session.Host().PumpEvents(); };
  callbacks.log = [&session](const std::string& text) { session.Host().AppendLine(text); };
  if (const IPlcErrors* errors = session.PlcErrors()) {
    callbacks.errorLine = [errors](uint32_t code) { return errors->Line(code); };
  }
  std::string result;
  const std::string tpxPath = tpx.empty() ? std::string() : session.Settings().NativePath(tpx);
  // Without a channel or a connection the readout returns a negative code, and nothing is logged.
  if (ReadInformationList(&session.Channel(), session.Settings().NativePath(list), tpxPath, result,
                          callbacks) == 0) {
    session.Host().AppendLine(result);
  }
}

void CWatchListPage::ApplySettings(const CGlobalSettings&) {
  Fill(Kind::Watch);
  Fill(Kind::Tpx);
  Changed();
}

void CWatchListPage::Fill(Kind kind) {
  const DialogKind& d = kind == Kind::Watch ? kWatchDialog : kTpxDialog;
  auto& files = kind == Kind::Watch ? controls_.watchFiles : controls_.tpxFiles;
  auto& text = kind == Kind::Watch ? controls_.watchText : controls_.tpxText;
  files = Session().Settings().List(d.list);
  // The placeholder keeps front() valid. The field then holds "*.wlf" or "*.tpx", which is not
  // empty, so Show looks for a file of that name.
  if (files.empty()) files.push_back(d.empty);
  text = files.front();
}

void CWatchListPage::SetStatus(const char* text, Colour colour) {
  Host().SetStatus(kStatusWatchList, text, colour);
}

void CWatchListPage::Activated() { SetStatus(kIdleStatusText, kColourWhite); }

void CWatchListPage::BrowseWatchList() { Browse(Kind::Watch); }
void CWatchListPage::BrowseDefinition() { Browse(Kind::Tpx); }

void CWatchListPage::Browse(Kind kind) {
  const DialogKind& d = kind == Kind::Watch ? kWatchDialog : kTpxDialog;
  CGlobalSettings& s = Session().Settings();
  // The dialogs resolve relative start folders against the root (or program) folder.
  if (s.Environment().changeDirectory)
    s.Environment().changeDirectory(!s.RootPath.empty() ? s.NativePath(s.RootPath)
                                                        : s.Environment().programFolder);
  FileRequest request;
  request.title = d.title;
  request.filter = d.filter;
  // Expanded on a copy as well, so a path variable in the folder setting survives a cancelled
  // dialog.
  std::string start = s.*d.folder;
  if (!start.empty()) {
    s.ExpandPathVariable(start);
    request.startFolder = s.NativePath(start);
  }
  const std::optional<std::string> chosen = Host().ChooseOpenFile(request);
  if (!chosen) return;
  // Taken from the full path, before the copy below is made relative to the settings' folders.
  if (s.RememberFolders) s.*d.folder = FolderOf(*chosen);
  std::string relative = *chosen;
  s.MakeRelative(relative);
  s.AddEntry(d.list, relative, true);
  // Fill puts the first list entry into the field; the assignment after it shows the chosen file
  // wherever AddEntry placed it.
  Fill(kind);
  (kind == Kind::Watch ? controls_.watchText : controls_.tpxText) = relative;
  Changed();
}

std::string CWatchListPage::Expanded(const std::string& text) {
  std::string path = text;
  Session().Settings().ExpandPathVariable(path);
  return path;
}

// Only regular files count, so a folder is reported as not found. The text must already be
// expanded; the native form is made here.
bool CWatchListPage::Exists(const std::string& expanded) {
  struct stat st {};
  return ::stat(Session().Settings().NativePath(expanded).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty or missing watch list leads to the browse dialog and then ends the call: the chosen
// file is only put into the field, and the next call opens it.
void CWatchListPage::Show() {
  SetStatus(" loading watch list ", kColourWorking);
  if (controls_.watchText.empty()) {
    BrowseWatchList();
    SetStatus(kIdleStatusText, kColourWhite);
    return;
  }
  const std::string path = Expanded(controls_.watchText);
  if (!Exists(path)) {
    Host().Message("File not found\n" + path, MessageButtons::Ok, MessageIcon::Warning);
    BrowseWatchList();
    SetStatus(kIdleStatusText, kColourWhite);
    return;
  }
  CGlobalSettings& s = Session().Settings();
  CWatchList list;
  // The error line function is copied here, so a later SetPlcErrorLine does not reach a window
  // that is already open.
  list.SetCallbacks({[this] { return Host().PumpEvents(); },
                     [this](const std::string& text) { Host().Append(text); }, errorLine_});
  if (WatchListNeedsDefinitionFile(s.NativePath(path))) {
    if (controls_.tpxText.empty()) BrowseDefinition();
    const std::string tpx = Expanded(controls_.tpxText);
    // A missing definition file is no reason to stop: after the message the list is still loaded
    // and shown.
    if (!Exists(tpx))
      Host().Message("File not found\n" + tpx, MessageButtons::Ok, MessageIcon::Warning);
    else
      list.LoadDefinitions(s.NativePath(tpx));
  }
  // Comes after LoadDefinitions, so the definition table is filled by the time the entries are
  // read.
  list.Load(s.NativePath(path));
  SetStatus(" processing watch list ", kColourWorking);
  {
    // The window reads through the channel while it is open: it holds the channel-in-use token
    // so that no other reader registers its own read list meanwhile.
    CPcos* channel = Session().Channel().IsLoggedIn() ? &Session().Channel() : nullptr;
    // Declared before the window, so it is destroyed after it: the token is given back only once
    // the window is gone.
    std::optional<CChannelToken::Hold> hold;
    if (channel != nullptr) {
      hold = Session().Token().TryAcquire("watch list");
      // Someone else holds the token: the window still opens, but with a null channel.
      if (!hold) channel = nullptr;
    }
    CWatchWindow window(list, channel, Host(), Session().Clock());
    // Window, token and list are locals of this call, so the runner must return only after closing
    // and must not keep the reference.
    if (runner_) runner_(window);
  }
  SetStatus(" closed ", kColourWorking);
  SetStatus(kIdleStatusText, kColourWorking);
}

}  // namespace transfer
