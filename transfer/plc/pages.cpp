// The pages of the PLC part and its actions of the run without windows.
#include <filesystem>

#include "transfer/common/files.h"
#include "transfer/common/text.h"
#include "transfer/plc/bootproject_page.h"
#include "transfer/plc/flash_page.h"
#include "transfer/plc/ident_page.h"
#include "transfer/session/session.h"

namespace transfer {
namespace {

// The registrars act through their constructors at program start; nothing calls them by name, so
// this object must be linked in. The identification page has no condition, while the other two are
// tied to a hide setting.
const PageRegistrar kIdent{{PageId::Identification, nullptr,
                            [](PageContext c) { return std::make_unique<CIdentPage>(c); }}};
const PageRegistrar kBootproject{
    {PageId::Bootproject, [](const CGlobalSettings& s) { return !s.HidePageBootproject; },
     [](PageContext c) { return std::make_unique<CBootprojectPage>(c); }}};
const PageRegistrar kFlash{{PageId::FlashFiles,
                            [](const CGlobalSettings& s) { return !s.HidePageFlashfiles; },
                            [](PageContext c) { return std::make_unique<CFlashPage>(c); }}};

// An action needs the connection and the page or button the settings show; the refusal names
// the key that hides it.
bool Allowed(CSession& s, const char* action, bool hidden, const char* key) {
  if (!s.Connection().connected) {
    s.Host().Error(std::string(action) + ": not connected (use the connect option)");
    return false;
  }
  if (hidden) {
    s.Host().Error(std::string(action) + ": refused, hidden by the setting " + key);
    return false;
  }
  return true;
}

IBootProjectState* Boot(CSession& s) { return s.BootProject(); }
CFlashPage* Flash(CSession& s) { return s.PageAs<CFlashPage>(PageId::FlashFiles); }

int RunBoot(CSession& s, BootCommand command) { return Boot(s)->RunCommand(command); }

bool HiddenBootPage(CSession& s) { return s.Settings().HidePageBootproject; }

// The retain box is set first, so that the boot project transfers after it carry it.
const ActionRegistrar kRetain{{.name = "retain", .run = [](CSession& s, const std::string& value) {
                                 if (!Allowed(s, "retain", s.Settings().HideUpDownloadRetainData,
                                              "HideUpDownloadRetainData")) {
                                   return 1;
                                 }
                                 const std::string v = Trim(value);
                                 if (v != "0" && v != "1") {
                                   s.Host().Error("retain: the value is 0 or 1");
                                   return 1;
                                 }
                                 if (s.Settings().RestrictUpDownloadRetainData != 0) {
                                   s.Host().Error(
                                       "retain: fixed by the setting RestrictUpDownloadRetainData");
                                   return 0;
                                 }
                                 Boot(s)->SetRetain(v == "1");
                                 return 0;
                               }}};

const ActionRegistrar kBootUpload{
    {.name = "bootupload", .run = [](CSession& s, const std::string& value) {
       const bool hidden = HiddenBootPage(s) || s.Settings().HideButtonUploadBootproject;
       if (!Allowed(s, "bootupload", hidden,
                    HiddenBootPage(s) ? "HidePageBootproject" : "HideButtonUploadBootproject")) {
         return 1;
       }
       Boot(s)->SetBootFile(value);
       return RunBoot(s, BootCommand::Upload);
     }}};

const ActionRegistrar kBootRemove{
    {.name = "bootremove", .run = [](CSession& s, const std::string& value) {
       const bool hidden = HiddenBootPage(s) || s.Settings().HideButtonRemoveBootproject;
       if (!Allowed(s, "bootremove", hidden,
                    HiddenBootPage(s) ? "HidePageBootproject" : "HideButtonRemoveBootproject")) {
         return 1;
       }
       if (Trim(value) != "1") return 0;
       return RunBoot(s, BootCommand::Remove);
     }}};

const ActionRegistrar kBootDownload{
    {.name = "bootdownload", .run = [](CSession& s, const std::string& value) {
       const bool hidden = HiddenBootPage(s) || s.Settings().HideButtonDownloadBootproject;
       if (!Allowed(s, "bootdownload", hidden,
                    HiddenBootPage(s) ? "HidePageBootproject" : "HideButtonDownloadBootproject")) {
         return 1;
       }
       // A named file that is not there stops the step with its name (the file dialog the
       // window would open instead cannot be shown).
       std::string expanded = value;
       s.Settings().ExpandPathVariable(expanded);
       if (!s.Settings().BootfileUploadAskAlwaysForNewFile &&
           !CanOpenFile(s.Settings().NativePath(expanded))) {
         s.Host().Error("bootdownload: " + value + ": file not found");
         return 1;
       }
       Boot(s)->SetBootFile(value);
       return RunBoot(s, BootCommand::Download);
     }}};

const ActionRegistrar kPlcState{
    {.name = "plcstate", .run = [](CSession& s, const std::string& value) {
       const bool hidden = HiddenBootPage(s) || s.Settings().HideButtonStartStopPLC;
       if (!Allowed(s, "plcstate", hidden,
                    HiddenBootPage(s) ? "HidePageBootproject" : "HideButtonStartStopPLC")) {
         return 1;
       }
       const std::string v = ToLowerAscii(Trim(value));
       if (v == "stop") return RunBoot(s, BootCommand::Stop);
       if (v == "start") return RunBoot(s, BootCommand::ColdStart);
       s.Host().Error("plcstate: the value is stop or start");
       return 1;
     }}};

bool FlashAllowed(CSession& s, const char* action) {
  return Allowed(s, action, s.Settings().HidePageFlashfiles, "HidePageFlashfiles");
}

const ActionRegistrar kFlashErase{
    {.name = "flasherase", .run = [](CSession& s, const std::string& value) {
       if (!FlashAllowed(s, "flasherase")) return 1;
       if (Trim(value) != "1") return 0;
       return Flash(s)->EraseAll();
     }}};

const ActionRegistrar kFlashDownload{
    {.name = "flashdownload", .run = [](CSession& s, const std::string& value) {
       if (!FlashAllowed(s, "flashdownload")) return 1;
       std::optional<std::string> name = s.ActionValue("flashname");
       if (!name) name = ProposeFlashName(value);
       return Flash(s)->Download(value, name);
     }}};

const ActionRegistrar kFlashUpload{
    {.name = "flashupload", .run = [](CSession& s, const std::string& value) {
       if (!FlashAllowed(s, "flashupload")) return 1;
       CFlashPage* page = Flash(s);
       page->ReadDirectory();
       int index = -1;
       const auto& files = page->State().files;
       for (size_t i = 0; i < files.size(); ++i) {
         if (files[i].name == value) index = static_cast<int>(i);
       }
       if (index < 0) {
         s.Host().Error("flashupload: no flash file " + value);
         return 1;
       }
       std::string target;
       if (auto named = s.ActionValue("flashfile")) {
         target = *named;  // named on the command line: replaced when it exists
       } else {
         const std::string leaf = FlashEntryFileName(value);
         std::string folder = s.Settings().NativePath(s.Settings().FolderWriteFlashfiles);
         if (!folder.empty() && folder.back() != '/') folder += '/';
         target = folder + leaf;
         std::error_code ec;
         if (leaf.empty() || std::filesystem::exists(target, ec)) {
           s.Host().Error("flashupload: " + target + " exists; name the target with flashfile=");
           return 1;
         }
       }
       page->Select(index);
       return page->Upload(target);
     }}};

const ActionRegistrar kFlashDir{
    {.name = "flashdir", .run = [](CSession& s, const std::string& value) {
       if (!FlashAllowed(s, "flashdir")) return 1;
       if (Trim(value) != "1") return 0;
       Flash(s)->ReadDirectory();
       return Flash(s)->State().summary == "flash file status unknown" ? 1 : 0;
     }}};

}  // namespace
}  // namespace transfer
