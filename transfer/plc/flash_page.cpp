#include "transfer/plc/flash_page.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "transfer/common/file_writer.h"
#include "transfer/plc/plc_text.h"
#include "transfer/session/session.h"
#include "zeldra/input_file.h"

namespace transfer {

using plc::TimeText;

namespace {

// Sending kEraseBytes zero bytes under this name is the erase request; it goes through the same
// SendFile as a download.
constexpr const char* kEraseName = "delete.fdisk";
constexpr uint32_t kEraseBytes = 12;

// Keeps the trailing separator, so a file name can be appended directly: "/data/a.sk" gives
// "/data/". A bare name gives an empty string.
std::string FolderOf(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Reads a whole file; 0, or -1 no file to open, -2 too large, -3 short read, -5 no memory.
int ReadWhole(const std::string& path, std::vector<uint8_t>& data) {
  zeldra::CInputFile in;
  if (!in.Open(path, zeldra::InputKind::kBootProject)) return in.ErrorCode() == EFBIG ? -2 : -1;
  std::string bytes;
  if (!in.ReadAll(bytes)) return in.ErrorCode() == ENOMEM ? -5 : -3;
  try {
    data.assign(bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return -5;
  }
  return 0;
}

// The channel's answer to a transfer: its result, or its last code when it said 0 but the
// PLC refused.
int Refused(CPcos& channel, int rc) {
  return rc == 0 && channel.GetLastCommErrorCode() != 0 ? channel.GetLastCommErrorCode() : rc;
}

}  // namespace

// The title ends at the last dot. cam1.sk stays as it is; recipe.tar.gz has the ten-character
// title recipe.tar and falls back to 12345678.123, as does .cfg with its empty title. An empty
// extension or one above eight characters is dropped, so a.extension9 gives a.
std::string ProposeFlashName(const std::string& pcFile) {
  const size_t slash = pcFile.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? pcFile : pcFile.substr(slash + 1);
  const size_t dot = name.rfind('.');
  std::string title = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (title.empty() || title.size() > 8) return "12345678.123";
  if (!ext.empty() && ext.size() <= 8) return title + "." + ext;
  return title;
}

// Either kind of slash counts as a separator. The result is empty for a name that ends in one, and
// for . and .., which would otherwise name a folder; callers have to expect that.
std::string FlashEntryFileName(const std::string& entryName) {
  const size_t slash = entryName.find_last_of("/\\");
  std::string name = slash == std::string::npos ? entryName : entryName.substr(slash + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

// strnlen stops at the end of the array, since a name that fills it has no closing zero.
std::string FlashEntryName(const t_FlashFileEntry& entry) {
  return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

int DownloadFlashFileForList(CPcos& channel, const std::string& flashName,
                             const std::string& pcFile, std::string& log,
                             const std::function<void(const std::string&)>* activity,
                             std::string* reason) {
  auto line = [&](const std::string& text) { log += text + "\r\n"; };
  auto why = [&](const std::string& text) {
    if (reason != nullptr) *reason = text;
  };
  auto show = [&](const std::string& text) {
    if (activity != nullptr && *activity) (*activity)(text);
  };
  auto timed = [&](const std::string& label) {
    return activity != nullptr ? label + TimeText() : label;
  };
  line("reading PC file");
  show("reading PC file");
  std::vector<uint8_t> data;
  const int read = ReadWhole(pcFile, data);
  if (read == -1 || read == -2) {
    line("unable to read file");
    show(" unable to read file");
    why("unable to read file");
    return read;
  }
  line(timed("Read Flash File Directory "));
  show(" read directory (..please wait)");
  auto directory = std::make_unique<t_FlashFileDirectory>();
  std::memset(directory.get(), 0, sizeof *directory);
  if (channel.UploadFlashFileDirectory(directory.get(), 1) != 0) {
    show(" failed ");
    line("error reading file directory");
    why("error reading file directory: " + channel.GetLastCommErrorMessage());
    return -3;
  }
  if (static_cast<int32_t>(directory->downloadWord) <= 0 || directory->freeBytes < data.size()) {
    show("erase (..please wait)");
    line("need to erase flash files");
    const uint8_t zeros[kEraseBytes] = {};
    line(channel.SendFile(zeros, kEraseBytes, kEraseName, 0) != 0 ? "erase failed " : "erase done");
  }
  if (read == -5) {
    line("unable to read file, ..no memory");
    show(" unable to read file");
    why("unable to read file, ..no memory");
    return -5;
  }
  if (read != 0) {
    line("error reading file");
    show(" error reading file");
    why("error reading file");
    return -1;
  }
  show(" download (..please wait)");
  line(timed("download ") + "  (..please wait)");
  const int rc =
      channel.SendFile(data.data(), static_cast<uint32_t>(data.size()), flashName.c_str(), 0);
  if (rc != 0 || channel.GetLastCommErrorCode() != 0) {
    line(timed("error ") + " : " + channel.GetLastCommErrorMessage());
    line("download failed");
    show("download failed");
    why(channel.GetLastCommErrorMessage());
    return rc != 0 ? rc : -6;
  }
  line(timed("ok, transmitted "));
  line("download done");
  show("download done");
  return 0;
}

CFlashPage::CFlashPage(PageContext context)
    : CPageLogic(PageId::FlashFiles, context),
      directory_(std::make_unique<t_FlashFileDirectory>()) {
  // With the zeroed record Enable leaves download and erase off: there are no free bytes, and
  // freeBytes equals sizeWord (0 and 0).
  std::memset(directory_.get(), 0, sizeof *directory_);
}

void CFlashPage::Status(const std::string& text, uint32_t colour) {
  Host().SetStatus(kStatusFlashFiles, text, colour);
}

void CFlashPage::UpdateControls(const ConnectionRecord& record, bool busy) {
  const bool usable = record.connected && record.plcPresent;
  // usable_ still holds the last call's value here, so the test has to come before the assignment
  // below. Being busy switches the buttons off but keeps the list.
  if (!usable && usable_) {  // the connection ended: the record is forgotten
    std::memset(directory_.get(), 0, sizeof *directory_);
    controls_.files.clear();
    controls_.selected = -1;
    controls_.summary.clear();
    controls_.selectedText.clear();
    lastReadFailed_ = false;
  }
  usable_ = usable && !busy;
  Enable();
}

void CFlashPage::Enable() {
  const t_FlashFileDirectory& d = *directory_;
  controls_.dirEnabled = usable_;
  controls_.downloadEnabled = usable_ && d.freeBytes != 0 && d.downloadWord != 0;
  controls_.uploadEnabled = usable_ && controls_.selected >= 0;
  // A failed read leaves the contents unknown, so the erase is offered then whatever the record
  // says.
  controls_.eraseEnabled = usable_ && (d.freeBytes != d.sizeWord || lastReadFailed_);
}

// An index outside the list clears the selection, so -1 can be passed to deselect. For a 1200-byte
// cam1.sk the text is "cam1.sk : 1200 Bytes".
void CFlashPage::Select(int index) {
  if (index < 0 || index >= static_cast<int>(controls_.files.size())) {
    controls_.selected = -1;
    controls_.selectedText.clear();
  } else {
    controls_.selected = index;
    const Entry& e = controls_.files[static_cast<size_t>(index)];
    char size[32];
    std::snprintf(size, sizeof size, " : %u Bytes", e.size);
    controls_.selectedText = e.name + size;
  }
  Enable();
  Changed();
}

bool CFlashPage::ReadDirectory(bool partOfOther) {
  IHost& host = Host();
  CPcos& channel = Session().Channel();
  std::memset(directory_.get(), 0, sizeof *directory_);
  controls_.files.clear();
  controls_.selected = -1;
  controls_.selectedText.clear();
  host.AppendLine("-> Read Flash File Directory " + TimeText());
  Status(" read directory (..please wait)", kColourWorking);
  lastReadFailed_ = channel.UploadFlashFileDirectory(directory_.get(), 1) != 0;
  // The raw record, for a look with other tools.
  const TempFolderResult temp = PrivateTempFolder(Session().Settings().Environment());
  const std::string folder =
      temp.Ok() ? temp.value : Session().Settings().Environment().programFolder;
  directoryFile_ = folder + kDirectoryFile;
  WriteFileReplacing(
      directoryFile_,
      std::string_view(reinterpret_cast<const char*>(directory_.get()), sizeof *directory_));
  host.AppendLine(directoryFile_);
  if (lastReadFailed_) {
    Status(" failed ", kColourFailure);
    controls_.summary = "flash file status unknown";
    host.AppendLine("error reading file directory");
    if (partOfOther) {
      if (const IPlcErrors* errors = Session().PlcErrors()) {
        errors->ListAndClear(channel, host, false);
      }
    }
  } else {
    Status(" ok, got file directory", kColourSuccess);
    char text[64];
    std::snprintf(text, sizeof text, "%u files, %u Bytes free", directory_->fileCount,
                  directory_->freeBytes);
    controls_.summary = text;
    host.AppendLine(text);
    for (const t_FlashFileEntry& e : directory_->entries) {  // all entries, whatever the count
      if (e.inUse != '?') continue;
      controls_.files.push_back(Entry{FlashEntryName(e), e.size});
      std::snprintf(text, sizeof text, ", %u Bytes", e.size);
      host.AppendLine(controls_.files.back().name + text);
    }
  }
  Enable();
  Changed();
  return !lastReadFailed_;
}

int CFlashPage::Download(const std::string& givenFile, const std::optional<std::string>& name) {
  IHost& host = Host();
  CGlobalSettings& s = Session().Settings();
  CPcos& channel = Session().Channel();
  std::string file = givenFile;
  if (file.empty()) {
    FileRequest request;
    request.title = "Select file to download";
    request.option = "flashdownload";
    request.filter = kFilter;
    request.startFolder = s.FolderReadFlashfiles;
    const std::optional<std::string> chosen = host.ChooseOpenFile(request);
    if (!chosen) return 1;
    file = *chosen;
    if (s.RememberFolders) s.FolderReadFlashfiles = FolderOf(file);
  }
  std::optional<std::string> flashName = name;
  if (!flashName) {
    flashName =
        host.InputString(host.ApplicationName(), "confirm flash file name (8.3) on target plc",
                         ProposeFlashName(file));
    if (!flashName) return 1;
  }
  auto hold = Session().Token().TryAcquire("flash file download");
  host.AppendLine("-> Download \"" + *flashName + "\" " + TimeText());
  host.AppendLine(file);
  host.AppendLine("reading PC file");
  std::vector<uint8_t> data;
  const int read = ReadWhole(file, data);
  if (read != 0) {
    const char* line = read == -5   ? "unable to read file, ..no memory"
                       : read == -3 ? "error reading file"
                                    : "unable to read file";
    host.AppendLine(line);
    Status(read == -3 ? " error reading file" : " unable to read file", kColourFailure);
    return read;
  }
  Status(" download (..please wait)", kColourWorking);
  host.AppendLine("download " + TimeText() + "  (..please wait)");
  const int rc = Refused(channel, channel.SendFile(data.data(), static_cast<uint32_t>(data.size()),
                                                   flashName->c_str(), 0));
  if (rc != 0) {
    host.AppendLine("error: " + TimeText());
    host.AppendLine(channel.GetLastCommErrorMessage());
    host.AppendLine("download failed");
  } else {
    host.AppendLine("ok, transmitted " + TimeText());
    host.AppendLine("download done");
  }
  ReadDirectory(true);
  Status(rc != 0 ? " write file failed. " : " ok, file written. ",
         rc != 0 ? kColourFailure : kColourSuccess);
  return rc;
}

int CFlashPage::Upload(const std::string& givenTarget) {
  IHost& host = Host();
  CGlobalSettings& s = Session().Settings();
  CPcos& channel = Session().Channel();
  if (controls_.selected < 0) return 1;
  const Entry entry = controls_.files[static_cast<size_t>(controls_.selected)];
  std::string target = givenTarget;
  if (target.empty()) {
    FileRequest request;
    request.title = "Save uploaded file as..";
    request.option = "flashfile";
    request.fileName = FlashEntryFileName(entry.name);
    request.filter = kFilter;
    request.startFolder = s.FolderWriteFlashfiles;
    const std::optional<std::string> chosen = host.ChooseSaveFile(request);
    if (!chosen) return 1;
    target = *chosen;
    if (s.RememberFolders) s.FolderWriteFlashfiles = FolderOf(target);
  }
  const std::string folder = FolderOf(target).empty() ? std::string(".") : FolderOf(target);
  std::error_code ec;
  const bool exists = std::filesystem::exists(target, ec);
  if (!FolderWritable(folder) || (exists && access(target.c_str(), W_OK) != 0)) {
    host.AppendLine("unable to create file");
    Status(" unable to create file", kColourFailure);
    return -1;
  }
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(entry.size);
  } catch (const std::bad_alloc&) {
    host.AppendLine("unable to upload file, ..no memory");
    Status(" unable to upload file", kColourFailure);
    return -5;
  }
  auto hold = Session().Token().TryAcquire("flash file upload");
  host.AppendLine("-> Upload \"" + entry.name + "\" " + TimeText());
  Status(" upload (..please wait)", kColourWorking);
  uint32_t length = entry.size;
  const int rc = Refused(channel, channel.UploadFile(buffer.data(), length, entry.name.c_str(), 1));
  int result = rc;
  if (rc != 0) {
    host.AppendLine("error: " + TimeText());
    host.AppendLine(channel.GetLastCommErrorMessage());
    host.AppendLine("upload failed");
    Status(" upload failed", kColourFailure);
  } else {
    host.AppendLine("ok, transmitted " + TimeText());
    host.AppendLine("upload done");
    Status(" upload done", kColourSuccess);
    if (!WriteFileReplacing(target, std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                                     std::min<size_t>(length, buffer.size())))) {
      host.AppendLine("error writing file");
      Status(" error writing file", kColourFailure);
      result = -8;
    }
  }
  ReadDirectory(true);
  return result;
}

int CFlashPage::EraseAll() {
  IHost& host = Host();
  CPcos& channel = Session().Channel();
  auto hold = Session().Token().TryAcquire("flash erase");
  host.AppendLine("-> Erase all flash files on target " + TimeText());
  Status(" erase (..please wait)", kColourWorking);
  const uint8_t zeros[kEraseBytes] = {};
  const int rc = Refused(channel, channel.SendFile(zeros, kEraseBytes, kEraseName, 0));
  if (rc != 0) {
    host.AppendLine("error: " + TimeText());
    host.AppendLine(channel.GetLastCommErrorMessage());
    host.AppendLine("erase failed");
  } else {
    host.AppendLine("ok, transmitted " + TimeText());
    host.AppendLine("erase done");
  }
  // The new read brings the list, the free bytes and the buttons up to date; rc was taken before
  // it and is not affected.
  ReadDirectory(true);
  Status(rc != 0 ? " erasing failed. " : " ok, erased. ",
         rc != 0 ? kColourFailure : kColourSuccess);
  return rc;
}

}  // namespace transfer
