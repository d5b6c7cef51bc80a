/*
 * Reads connected devices item by item into a folder with a checksummed manifest, compares such a
 * folder with the live devices, and writes it back to them. A save fills DIR under its partial
 * name, device by device, and only then writes the manifest and renames the folder to DIR. A
 * comparison runs the same SaveDevice code into a temporary folder and sets the two readings side
 * by side. A restore is first planned from the manifest without touching a device, then run as
 * rows of a transfer list. Identify supplies the device's identification to saving, comparing and
 * restoring alike.
 */
#include "transfer/snapshot/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "transfer/common/comm_path.h"
#include "transfer/common/file_writer.h"
#include "transfer/common/files.h"
#include "transfer/common/text.h"
#include "transfer/common/text_file.h"
#include "transfer/drive/drive_texts.h"
#include "transfer/drive/tpd_compare.h"
#include "transfer/ethercat/ethercat_page.h"
#include "transfer/ethercat/fbc_compare.h"
#include "transfer/fieldbus/emx2_cmd_channel.h"
#include "transfer/mcp/compact_drive_steps.h"
#include "transfer/mcp/mcp_string.h"
#include "transfer/plc/flash_page.h"
#include "transfer/plc/plc_connection.h"
#include "transfer/plc/plc_model.h"
#include "transfer/plc/retain_memory.h"
#include "transfer/session/session.h"
#include "transfer/snapshot/sha256.h"
#include "transfer/transferlist/device_steps.h"
#include "transfer/transferlist/report_file.h"
#include "transfer/transferlist/status_window.h"
#include "transfer/transferlist/transfer_list_run.h"
#include "transfer/ui/console_host.h"
#include "zeldra/updown/up_down.h"

namespace transfer::snapshot {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Upper bound handed to the boot project upload: 64 << 20 is 67108864 bytes.
constexpr uint32_t kBootUploadCapacity = 64u << 20;
constexpr uint8_t kFlashEntryInUse = 0x3F;
// Limit for reading the manifest, 16777216 bytes; RunRestore applies the same limit to the saved
// identification.
constexpr size_t kManifestLimit = 16u << 20;
// Applies to the cleaned device name only; a "-2" added by FolderName to tell equal names apart
// may go beyond it.
constexpr size_t kFolderNameLimit = 64;
// Slot number passed to the master calls; SaveMaster's messages call this one slot G.
constexpr int kMasterSlot = 0;
// A drive controller of this type carries no PLC.
constexpr unsigned kControllerWithoutPlc = 2000;
// Differing retain addresses a comparison names.
constexpr size_t kRetainAddressesShown = 5;
// Report lines of a drive or master comparison shown per device.
constexpr size_t kLinesShown = 10;
// Identification fields that change while a machine runs; a comparison leaves them out.
const char* const kVolatileFields[] = {"state", "state_code", "errors_pending", "result"};

// An empty folder gives the bare file name, so no path starts with a stray '/'. A folder that
// already ends in '/' gets no second one: "a/" and "b" give "a/b", as do "a" and "b".
std::string Join(const std::string& folder, const std::string& file) {
  if (folder.empty()) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// Local time with the zone's offset at the end, such as +0200, so the manifest's times stay
// unambiguous on another machine. It uses localtime_r because plain localtime shares one static
// buffer.
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return text;
}

// A device's text field may fill its array to the last byte without a terminating zero. The
// bounded strnlen keeps the read inside the field: 8 characters in an 8-byte field come back as
// all 8.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// Indented by two spaces. The replace handler swaps bytes that are not valid UTF-8 for the
// replacement character; with the default handler, dump would throw on a device text holding such
// bytes.
std::string Dump(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

// lstat looks at the link itself, not at its target, so a link that points nowhere is found too. A
// path that does not exist, or cannot be examined, counts as no link.
bool IsSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result WriteText(const std::string& path, const std::string& text) {
  std::string error;
  if (!WriteFileReplacing(path, text, &error)) return Result::Failure(std::move(error));
  return Result::Success();
}

// The device's private folder for the temporary files of its operations (the master's
// "_temp_.ect", the compact drive's image), so that devices served at once never share one.
class CWorkFolder {
 public:
  // Ok() becomes true only after mkdtemp has made the folder. When there is no base folder or
  // mkdtemp fails, path_ stays empty, and the users of the folder have to check Ok() before they
  // build paths from Path().
  CWorkFolder() {
    const TempFolderResult base = PrivateTempFolder([](const std::string& name) {
      const char* v = std::getenv(name.c_str());
      return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    });
    if (!base.Ok()) return;
    // mkdtemp replaces the six X in place with a unique ending, which is why it needs a writable
    // string and why the path is taken from pattern afterwards.
    std::string pattern = base.value + "snapshot-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
  }
  ~CWorkFolder() {
    if (path_.empty()) return;
    // With an error_code remove_all reports a failure here instead of throwing, which a destructor
    // must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would share the path, and the first of the two to go would delete the folder under the
  // other.
  CWorkFolder(const CWorkFolder&) = delete;
  CWorkFolder& operator=(const CWorkFolder&) = delete;
  bool Ok() const { return !path_.empty(); }
  // With a trailing '/'.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Quiet progress of the compact drive's transfers; keeps the error text.
class CMcpQuietProgress : public mcp::CMcpString::CMcpProgressCallback {
 public:
  explicit CMcpQuietProgress(std::function<bool()> pump) : pump_(std::move(pump)) {}
  void BeginProgress(int) override {}
  // Each step runs the event pump and hands its answer back to the transfer; without a pump the
  // answer is true.
  bool StepProgress(int, const char*) override { return !pump_ || pump_(); }
  void EndProgress() override {}
  void ShowStatus(bool, int, int) override {}
  // Keeps the latest text; SaveCompact prefers it to the general text of the result code.
  void SetErrorText(const std::string& text) override { error = text; }
  std::string error;

 private:
  std::function<bool()> pump_;
};

// Changes settings for the length of one operation and puts them back.
class CSettingsScope {
 public:
  // The whole settings object is copied, so a caller may change any field without listing it here.
  // The destructor puts the copy back on each way out, early returns and exceptions included.
  explicit CSettingsScope(CGlobalSettings& settings) : settings_(settings), saved_(settings) {}
  ~CSettingsScope() { settings_ = saved_; }
  CSettingsScope(const CSettingsScope&) = delete;
  CSettingsScope& operator=(const CSettingsScope&) = delete;

 private:
  CGlobalSettings& settings_;
  CGlobalSettings saved_;
};

// The identification of the devices behind one channel.
struct Identification {
  json document = json::object();
  bool plc = false;           // the status was read
  bool plcFunctions = false;  // the program offers PLC transfers for it
  bool drive = false;
  // Has a meaning only while drive is true; ChooseTpx and Compact test that flag first.
  mcp::DriveIdent ident;
  bool master = false;
  // Stays at -1 when there is no master or when its bus state could not be read.
  int busState = -1;
};

// Asks for the PLC status, then the drive, then the master if wanted. A part that does not answer
// is no error: "drive" and "master" become null and "status" is left out, while the flags tell the
// save which items make sense. The session must already be connected.
Identification Identify(CSession& session, bool withMaster) {
  Identification id;
  CPcos& channel = session.Channel();
  PLCState shortState{};
  ExtendedPLCState s{};
  // Both status calls have to succeed; otherwise plc and plcFunctions stay false, and PlcStep
  // skips the PLC's items.
  if (channel.GetPLCState1(&shortState) == 0 && channel.GetPLCState(&s) == 0) {
    id.plc = true;
    const std::string firmware = FieldText(s.firmware, sizeof s.firmware);
    id.plcFunctions =
        !PlcBuiltIntoDrive(FieldText(s.operatingSystem, sizeof s.operatingSystem), firmware);
    const auto point = firmware.find('.');
    json type = nullptr;
    // The type is the run of digits before the first point, and nothing but digits may stand
    // there. "95.33" gives "95", since the first point and the first non-digit are both at
    // position 2. "V95.33" gives null, since the first non-digit is at 0 and the point at 3.
    if (point != std::string::npos && point > 0 &&
        firmware.find_first_not_of("0123456789") == point) {
      type = firmware.substr(0, point);
    }
    // The state's text is stored without its first character.
    id.document["status"] = {
        {"state", PlcStateText(shortState.state) + 1},
        {"state_code", shortState.state},
        {"operating_system", FieldText(s.operatingSystem, sizeof s.operatingSystem)},
        {"firmware", firmware},
        {"plc_type", type},
        {"model", PlcModelName(PlcTypeNumber(firmware))},
        {"project", FieldText(s.projectName, sizeof s.projectName)},
        {"boot_project", FieldText(s.bootProjectName, sizeof s.bootProjectName)},
        {"errors_pending", (s.flags & 0x20) != 0}};
  }
  std::string powerUnit;
  mcp::DriveIdent& d = id.ident;
  const int r = CUpDown::TesteTarvoDrive(channel, d.controllerType, d.softwareType, d.softwareId,
                                         d.softwareVersion, d.tableVersion, powerUnit);
  // A drive whose power unit could not be read still counts as a drive; the result's code and text
  // in the document keep that apart from a full success.
  if (r == DRIVE_ID_OK || r == DRIVE_ID_POWER_UNIT_FAILED) {
    id.drive = true;
    // Has to follow the status part, which may have set plcFunctions; the controller type has the
    // last word.
    if (d.controllerType == kControllerWithoutPlc) id.plcFunctions = false;
    // The version number holds the minor part in its last two digits: 824 becomes "8.24" and 805
    // becomes "8.05", thanks to the zero-padded %02u.
    id.document["drive"] = {
        {"controller_type", d.controllerType},
        {"firmware_type", d.softwareType},
        {"firmware_identifier", d.softwareId},
        {"firmware_version", Printf("%u.%02u", d.softwareVersion / 100u, d.softwareVersion % 100u)},
        {"parameter_table_version", d.tableVersion},
        {"power_unit", powerUnit},
        {"description", LongDriveDescription(d.softwareVersion, d.softwareId, d.controllerType,
                                             d.softwareType, d.tableVersion)},
        {"model", ShortDriveDescription(d.controllerType, d.softwareId)},
        {"result", {{"code", r}, {"text", CUpDown::ResultText(CUpDown::Operation::Identify, r)}}}};
  } else {
    id.document["drive"] = nullptr;
  }
  id.document["master"] = nullptr;
  if (withMaster && channel.IsLoggedIn()) {
    fieldbus::COnlineEmx2CmdChannel cmd(&channel, fieldbus::MasterWindowBase(kMasterSlot),
                                        session.Token());
    // Lets the host handle its events while the command channel waits for the master.
    cmd.SetPump([&session] { session.Host().PumpEvents(); });
    fieldbus::Emx2Identity m;
    // The master counts only if the channel came up, the identity could be read and the module
    // says it is a master; a different module in the slot leaves "master" null.
    if (cmd.InitResult() == 0 && cmd.ReadIdentity(m) == 0 && m.IsMaster()) {
      id.master = true;
      std::string name;
      if (cmd.GetBusState(id.busState, name) != 0) id.busState = -1;
      id.document["master"] = {{"slot", kMasterSlot},
                               {"board_class_id", m.boardClassId},
                               {"ip_address", m.IpText()},
                               {"version", m.VersionText()},
                               {"dictionary", m.DictionaryText()}};
    }
  }
  // Identify leaves this null for each drive; during a save, SaveCompactIdentity fills it in for a
  // compact one.
  id.document["compact_drive"] = nullptr;
  return id;
}

// Closes an item whose file has been written. Size and checksum come from reading the file back,
// so the manifest describes what is on the disk and not what was in memory. An unreadable or
// missing file turns the item into a failed one.
ItemRecord Finish(const std::string& item, const std::string& folder, const std::string& file) {
  ItemRecord record;
  record.item = item;
  record.file = file;
  if (const auto sum = Sha256OfFile(Join(folder, file))) {
    record.size = sum->size;
    record.sha256 = sum->sha256;
  } else {
    record.result = kResultFailed;
    record.reason = "the file " + file + " was not written";
  }
  return record;
}

ItemRecord Failed(const std::string& item, const std::string& reason) {
  ItemRecord record;
  record.item = item;
  record.result = kResultFailed;
  record.reason = reason;
  return record;
}

// For an item that does not apply to this device. Unlike a failed item it does not make
// DeviceRecord::Failed true, so the save can still end with kExitOk.
ItemRecord Skipped(const std::string& item, const std::string& reason) {
  ItemRecord record;
  record.item = item;
  record.result = kResultSkipped;
  record.reason = reason;
  return record;
}

// The channel's reason of the last failure.
std::string ChannelReason(CPcos& channel, const char* what, int result) {
  // Reads the channel's last error, so it must be called before another call on that channel
  // replaces it.
  return Printf("%s failed (result %d): code %d, %s", what, result, channel.GetLastCommErrorCode(),
                channel.GetLastCommErrorMessage().c_str());
}

// The last line of the device's log (the operation's own words for its failure).
std::string LastLogLine(IHost& host) {
  // Trailing blanks and line ends are cut first; otherwise the text after the last line end would
  // be empty. A log of a single line is returned whole.
  std::string text = host.LogText();
  while (!text.empty() && IsSpace(text.back())) text.pop_back();
  const auto at = text.find_last_of("\r\n");
  return Trim(at == std::string::npos ? text : text.substr(at + 1));
}

// One device's save, item by item.
class CDeviceSave {
 public:
  CDeviceSave(CSession& session, const std::string& folder, const Options& options,
              IReporter* reporter, size_t index, const std::string& name)
      : session_(session),
        channel_(session.Channel()),
        folder_(folder),
        options_(options),
        reporter_(reporter),
        index_(index),
        name_(name) {}

  // The order matters. Identify comes first because each later step looks at its flags; ChooseTpx
  // must precede SaveCompactIdentity, which needs the TPX; and that one must precede
  // SaveIdentification, which writes the finished document. Afterwards each item stands alone, so
  // one failure does not keep the next from being tried.
  std::vector<ItemRecord> Run() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
      // Without the folder nothing can be written, so the whole device ends with this single
      // failed item.
      Add(Failed(kItemIdentification, "cannot create " + folder_ + ": " + ec.message()));
      return items_;
    }
    Activity("identification");
    // The master slot is queried only when the master item is wanted; id_.master stays false
    // otherwise.
    id_ = Identify(session_, options_.Wants(kItemMaster));
    ChooseTpx();
    SaveCompactIdentity();
    if (options_.Wants(kItemIdentification)) SaveIdentification();
    PlcStep(kItemBootProject, [this] { SaveBootProject(); });
    PlcStep(kItemRetain, [this] { SaveRetain(); });
    PlcStep(kItemFlash, [this] { SaveFlash(); });
    Step(kItemDrive, [this] { SaveDrive(); });
    Step(kItemMaster, [this] { SaveMaster(); });
    Step(kItemCam, [this] { SaveCompact(true); });
    Step(kItemCanOpen, [this] { SaveCompact(false); });
    return items_;
  }

 private:
  void Activity(const std::string& text) {
    if (reporter_ != nullptr) reporter_->Activity(index_, name_, text);
  }
  // The reporter hears of the record before it is moved into the list; after the move its content
  // would be gone.
  void Add(ItemRecord record) {
    if (reporter_ != nullptr) reporter_->Item(index_, name_, record);
    items_.push_back(std::move(record));
  }
  // The boot project, its retain words and the flash files are the PLC's.
  void PlcStep(const char* item, const std::function<void()>& save) {
    // An item that was not asked for leaves no record at all, whereas one that does not fit the
    // device is recorded as skipped with its reason.
    if (!options_.Wants(item)) return;
    if (!id_.plcFunctions) {
      Add(Skipped(item, id_.plc ? "the PLC is built into a drive: no PLC transfers"
                                : "no PLC status was read"));
      return;
    }
    Step(item, save);
  }
  void Step(const char* item, const std::function<void()>& save) {
    if (!options_.Wants(item)) return;
    // Once the link is down, each remaining item that gets here is recorded as failed without
    // starting its transfer.
    if (!channel_.IsLoggedIn()) {
      Add(Failed(item,
                 "the link to the PLC was lost (" + channel_.GetLastCommErrorMessage() + ")"));
      return;
    }
    Activity(item);
    save();
  }
  std::string Path(const std::string& file) const { return Join(folder_, file); }

  // Finds the TPX that fits the drive's controller type and table version. When there is none,
  // tpx_ stays empty and tpxReason_ says why; SaveDrive and SaveCompact give that text as their
  // reason for skipping.
  void ChooseTpx() {
    if (!id_.drive) return;
    const std::string folder =
        options_.tpxFolder.empty() ? session_.Settings().AutoTpxFolder : options_.tpxFolder;
    if (folder.empty()) {
      tpxReason_ = "no TPX folder given (--tpx-folder or AutoTpxFolder)";
      return;
    }
    // Only the folder from the settings goes through NativePath; one given in the options is used
    // as it stands.
    const std::string native =
        options_.tpxFolder.empty() ? session_.Settings().NativePath(folder) : folder;
    tpx_ = FindTpxInFolder(native, id_.ident.controllerType, id_.ident.tableVersion);
    if (tpx_.empty()) {
      tpxReason_ = Printf("no TPX in %s fits controller type %u, table version %u", folder.c_str(),
                          id_.ident.controllerType, id_.ident.tableVersion);
    }
  }

  bool Compact() const {
    return id_.drive && id_.ident.controllerType == mcp::kCompactControllerType;
  }

  // Common set-up for each CMcpString used here. The progress object is passed by address, so it
  // has to live as long as the transfers of mcp; the callers declare both in the same block.
  void Prepare(mcp::CMcpString& mcp, CMcpQuietProgress& progress) {
    mcp.SetDefinitionFile(tpx_);
    mcp.SetChannel(&channel_);
    mcp.SetProgressCallback(&progress);
    mcp.SetDriveIdent(id_.ident);
    mcp.SetTempFolder(work_.Path());
    mcp.SetClock(&session_.Clock());
    mcp.SetEventPump([this] { return session_.Host().PumpEvents(); });
  }

  // Adds the compact drive's part to the identification document. Reading its options needs a TPX
  // and a work folder; if either is missing or the job fails, "mcp_options" is just left out and
  // the rest is kept.
  void SaveCompactIdentity() {
    if (!Compact()) return;
    json compact = {{"controller_type", id_.ident.controllerType},
                    {"firmware_identifier", id_.ident.softwareId}};
    if (!tpx_.empty() && work_.Ok()) {
      mcp::CMcpString mcp(session_.Token());
      CMcpQuietProgress progress([this] { return session_.Host().PumpEvents(); });
      Prepare(mcp, progress);
      mcp.SetDataFile("-");
      if (mcp.RunMcpJob(mcp::MCP_JOB_READ_OPTIONS) == 0) {
        compact["mcp_options"] = Printf("0x%08X", mcp.Options());
      }
    }
    id_.document["compact_drive"] = compact;
  }

  void SaveIdentification() {
    // No PLC status means there is no identification to save, even if a drive answered.
    if (!id_.plc) {
      Add(Failed(kItemIdentification, ChannelReason(channel_, "status", -1)));
      return;
    }
    if (const Result written = WriteText(Path(kIdentificationFile), Dump(id_.document) + "\n");
        !written) {
      Add(Failed(kItemIdentification, written.text));
      return;
    }
    Add(Finish(kItemIdentification, folder_, kIdentificationFile));
  }

  // A failed or refused transfer of the channel, or nothing when it went through.
  std::optional<std::string> TransferFailure(const char* what, int result) {
    if (result != 0 || channel_.GetLastCommErrorCode() != 0) {
      return ChannelReason(channel_, what, result);
    }
    const CPcos::CallStatus call = channel_.GetLastCallStatus();
    // The mask is laid over the worst status of the call, while the message names the status that
    // was refused.
    if ((call.worst & CPcos::kRefusalBits) != 0) {
      return Printf("%s refused (status 0x%02X): %s", what, call.refusedStatus,
                    call.refusedText[0] != '\0' ? call.refusedText : "no reason given");
    }
    return std::nullopt;
  }

  void SaveBootProject() {
    std::vector<uint8_t> data;
    const int r = channel_.UploadBootProject(data, kBootUploadCapacity, 1);
    if (const auto failure = TransferFailure("boot project upload", r)) {
      Add(Failed(kItemBootProject, *failure));
      return;
    }
    std::string error;
    if (!WriteFileReplacing(
            Path(kBootFile),
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &error)) {
      Add(Failed(kItemBootProject, error));
      return;
    }
    Add(Finish(kItemBootProject, folder_, kBootFile));
  }

  // The address range comes from the options when it is given there, else from the settings.
  // DiffDevice relies on the first way to read the same range again that the snapshot holds.
  void SaveRetain() {
    const CGlobalSettings& s = session_.Settings();
    const uint32_t start = options_.retainGiven
                               ? options_.retainStart
                               : static_cast<uint32_t>(s.UpDownloadRetainDataStartAddr);
    // A negative end address in the settings is raised to 0 before the cast; cast directly, -1
    // would become 4294967295.
    const uint32_t end = options_.retainGiven
                             ? options_.retainEnd
                             : static_cast<uint32_t>(std::max(0, s.UpDownloadRetainDataEndAddr));
    CRetainMemory retain(session_);
    const int r = retain.UploadTo(Path(kRetainFile), start, end);
    if (r != 0) {
      Add(Failed(kItemRetain,
                 Printf("retain upload failed (result %d): ", r) + LastLogLine(session_.Host())));
      return;
    }
    Add(Finish(kItemRetain, folder_, kRetainFile));
  }

  void SaveFlash() {
    auto dir = std::make_unique<t_FlashFileDirectory>();
    const int r = channel_.UploadFlashFileDirectory(dir.get(), 1);
    if (const auto failure = TransferFailure("flash directory upload", r)) {
      Add(Failed(kItemFlash, *failure));
      return;
    }
    std::error_code ec;
    fs::create_directories(Path(kFlashFolder), ec);
    // The listing starts with the free bytes and the file count, followed by one line per entry in
    // use: size, tab, name. Names and sizes are also kept in files, which drives the uploads
    // below.
    std::string listing = Printf("free bytes: %u\nfiles: %u\n", dir->freeBytes, dir->fileCount);
    std::vector<std::pair<std::string, uint32_t>> files;
    for (const auto& e : dir->entries) {
      if (e.inUse != kFlashEntryInUse) continue;
      const std::string name = FlashEntryName(e);
      listing += Printf("%u\t", e.size) + name + "\n";
      files.emplace_back(name, e.size);
    }
    if (const Result written = WriteText(Path(kFlashDirectoryFile), listing); !written) {
      Add(Failed(kItemFlash, written.text));
      return;
    }
    // The listing is an item of its own, recorded before the files. Each file then gets its own
    // item, named by the flash item, a colon and the file's name, so one file's failure costs only
    // that file.
    Add(Finish(kItemFlash, folder_, kFlashDirectoryFile));
    for (const auto& [name, size] : files) {
      const std::string item = std::string(kItemFlash) + ":" + name;
      // The name comes from the device and becomes part of a path here, so only a plain file name
      // is accepted. The name directory.txt is turned down as well.
      if (!IsPlainFileName(name) || name == "directory.txt") {
        Add(Failed(item, "the flash file's name cannot be a file name here"));
        continue;
      }
      if (!channel_.IsLoggedIn()) {
        Add(Failed(item, "the link to the PLC was lost"));
        continue;
      }
      std::vector<uint8_t> data;
      // A file of size 0 is not requested from the PLC; data stays empty and an empty file is
      // written.
      if (size > 0) {
        // A sizeWord other than 0 caps the capacity: size 5000 with sizeWord 4096 asks for 4096
        // bytes, while with sizeWord 0 the full 5000 are asked for.
        const uint32_t capacity = dir->sizeWord != 0 ? std::min(size, dir->sizeWord) : size;
        const int u = channel_.UploadFile(data, capacity, name.c_str(), 1);
        if (const auto failure = TransferFailure("flash file upload", u)) {
          Add(Failed(item, *failure));
          continue;
        }
      }
      const std::string file = std::string(kFlashFolder) + "/" + name;
      std::string error;
      if (!WriteFileReplacing(
              Path(file), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
              &error)) {
        Add(Failed(item, error));
        continue;
      }
      Add(Finish(item, folder_, file));
    }
  }

  // Needs a drive and a fitting TPX. The TPX is copied into the snapshot beside the TPD, so that a
  // later comparison or restore can work with the description the values were read with.
  void SaveDrive() {
    if (!id_.drive) {
      Add(Skipped(kItemDrive, "no drive controller answers"));
      return;
    }
    if (tpx_.empty()) {
      Add(Skipped(kItemDrive, tpxReason_));
      return;
    }
    // The copy is made before the upload, so a TPX that cannot be read or stored ends the item
    // before the long transfer starts.
    const ReadResult tpx = ReadWholeFile(tpx_);
    const Result copied = tpx.ok ? WriteText(Path(kTpxFile), tpx.text) : Result::Failure("");
    if (!copied) {
      Add(Failed(kItemDrive,
                 "cannot copy " + tpx_ + (copied.text.empty() ? "" : ": " + copied.text)));
      return;
    }
    CUpDown updown;
    // The upload itself uses the TPX in its original place, not the copy.
    const int r = updown.ParameterUpload(channel_, tpx_.c_str(), Path(kTpdFile).c_str(),
                                         UploadOptions(session_.Settings()));
    if (r != 0) {
      Add(Failed(kItemDrive, Printf("parameter upload failed (result %d): ", r) +
                                 CUpDown::ResultText(CUpDown::Operation::Upload, r)));
      return;
    }
    ItemRecord record = Finish(kItemDrive, folder_, kTpdFile);
    Add(record);
    // The copy gets its own item and checksum. RestoreRows looks for this item and leaves the
    // drive out when it is absent.
    ItemRecord copy = Finish(std::string(kItemDrive) + ":tpx", folder_, kTpxFile);
    Add(copy);
  }

  // Uploads the master's configuration through the EtherCAT page, run without a user. It skips the
  // item when there is no master or when the bus is OPERATIONAL, since a save must not stop a
  // running machine.
  void SaveMaster() {
    if (!id_.master) {
      Add(Skipped(kItemMaster, "no master module answers in slot G"));
      return;
    }
    if (id_.busState == fieldbus::emx2::kBusOperational) {
      Add(Skipped(kItemMaster, "the bus is OPERATIONAL; the upload would stop it"));
      return;
    }
    if (!work_.Ok()) {
      Add(Failed(kItemMaster, "no private temporary folder"));
      return;
    }
    CGlobalSettings& s = session_.Settings();
    // The four settings below would ask, open something or remember folders. The scope is declared
    // before the page, so the page is gone by the time the old settings return.
    CSettingsScope scope(s);
    s.FbcUploadAskAlwaysForNewFile = false;
    s.ShowFbcContentAfterUpload = false;
    s.EditFbcCommentAfterUpload = false;
    s.RememberFolders = false;
    CEtherCatPage page(PageContext{session_.Host(), session_});
    // Comes after the changes above, so that the page works with the quiet values.
    page.ApplySettings(s);
    page.SelectSlot(kMasterSlot);
    page.SetTemporaryFolder(work_.Path());
    // Gives the page a fresh reading of the PLC state each time it asks; a failed reading is
    // reported as PLC_STATE_NONE.
    page.SetPlcStateSource([this] {
      PLCState state{};
      return channel_.GetPLCState1(&state) == 0 ? static_cast<int>(state.state) : PLC_STATE_NONE;
    });
    page.UpdateControls(session_.Connection(), false);
    // The page has to accept the master before the upload; on a refusal the reason is taken from
    // the last line of the log.
    if (!page.CheckMaster()) {
      Add(Failed(kItemMaster, "the master check failed: " + LastLogLine(session_.Host())));
      return;
    }
    std::string message;
    const int r = page.UploadConfigurationToPage(Path(kMasterFile), kMasterSlot, message);
    if (r != 0) {
      Add(Failed(kItemMaster,
                 Printf("master configuration upload failed (result %d): ", r) + Trim(message)));
      return;
    }
    Add(Finish(kItemMaster, folder_, kMasterFile));
  }

  // One body for two items: true saves the cam data, false the CANopen settings. The checks run
  // from "does not apply", which skips the item, to "cannot be done", which fails it.
  void SaveCompact(bool cam) {
    const char* item = cam ? kItemCam : kItemCanOpen;
    if (!Compact()) {
      Add(Skipped(item, "no compact drive answers"));
      return;
    }
    if (tpx_.empty()) {
      Add(Skipped(item, tpxReason_));
      return;
    }
    // Only the CANopen settings depend on the drive's software; the cam data goes on with any
    // compact drive.
    if (!cam && id_.ident.softwareId != mcp::kCanOpenSoftwareId) {
      Add(Skipped(item, "the drive's SoftwareID is not 1363"));
      return;
    }
    if (!work_.Ok()) {
      Add(Failed(item, "no private temporary folder"));
      return;
    }
    mcp::CMcpString mcp(session_.Token());
    CMcpQuietProgress progress([this] { return session_.Host().PumpEvents(); });
    Prepare(mcp, progress);
    const std::string file = cam ? kCamFile : kCanOpenFile;
    const int r = cam ? mcp.TransferCamData(Path(file), false, false)
                      : mcp.TransferCanOpenSettings(Path(file), false, false);
    // The text that the transfer handed to the progress object is more exact than the general one
    // for the code, so that one is used only when there is no such text.
    if (r != 0) {
      Add(Failed(
          item, Printf("%s upload failed (result %d): ", cam ? "cam data" : "CANopen settings", r) +
                    (progress.error.empty() ? mcp::McpResultText(r) : progress.error)));
      return;
    }
    Add(Finish(item, folder_, file));
  }

  CSession& session_;
  CPcos& channel_;
  std::string folder_;
  // Held by reference, so the options must outlive this object; SaveDevice, which creates it,
  // keeps it only for the length of its own call.
  const Options& options_;
  IReporter* reporter_;
  size_t index_;
  std::string name_;
  Identification id_;
  std::string tpx_;
  std::string tpxReason_;
  // Lives as long as the save of this device and is deleted with it, whatever the items did.
  CWorkFolder work_;
  std::vector<ItemRecord> items_;
};

// A session of its own for one device: settings copied, a host that keeps the log to itself,
// the channel opened on the device's path.
class CDeviceSession {
 public:
  CDeviceSession(const CGlobalSettings& settings, zeldra::IClock& clock)
      : settings_(settings),
        host_(out_, err_),
        session_(host_, settings_, StartupValues{}, clock) {}

  // Opens the channel and marks the session as connected. The connection record is filled only
  // after the login has succeeded, and SaveMaster hands it to the page later. Callers call Close
  // after a failure too.
  Result Open(const std::string& pathText) {
    if (pathText.empty()) return Result::Failure("no communication path");
    const auto parsed = ParseCommPath(pathText);
    if (!parsed) return Result::Failure(parsed.text);
    const CommPath& path = parsed.value;
    // A result of 0 from OpenChannel is not enough; the channel must also report that it is logged
    // in.
    CPcos& channel = session_.Channel();
    if (channel.OpenChannel(path.driver.c_str(), path.parameters.c_str(),
                            CSession::kChannelNotification, 1) != 0 ||
        !channel.IsLoggedIn()) {
      return Result::Failure("connect failed: " + channel.GetLastCommErrorMessage());
    }
    ConnectionRecord& record = session_.Connection();
    record.connected = true;
    record.plcPresent = true;
    record.path = path.ThreeFields();
    return Result::Success();
  }
  void Close() { session_.Channel().CloseChannel(); }
  CSession& Session() { return session_; }

 private:
  // The order of these members matters, since members are built in the order of declaration: the
  // host takes the two streams, and the session takes the host and the settings. Destruction runs
  // the other way round, so the session goes first.
  std::ostringstream out_;
  std::ostringstream err_;
  CGlobalSettings settings_;
  CConsoleHost host_;
  CSession session_;
};

// The system clock is used unless the options bring their own.
zeldra::IClock& ClockOf(const Options& options) {
  return options.clock != nullptr ? *options.clock : zeldra::SystemClock();
}

// Each device's session lives until every device is done: the sessions share the process's
// notice sink, which a session withdraws when it goes.
class CSessionPool {
 public:
  // The vector gets its full size here and never grows. Each worker fills only the slot of its own
  // index, so Make can run in several threads without a lock.
  CSessionPool(size_t count, const Options& options) : sessions_(count), options_(options) {}
  CDeviceSession& Make(size_t index) {
    sessions_[index] = std::make_unique<CDeviceSession>(options_.settings, ClockOf(options_));
    return *sessions_[index];
  }

 private:
  std::vector<std::unique_ptr<CDeviceSession>> sessions_;
  const Options& options_;
};

// Checks DIR and DIR.partial and makes DIR.partial; false with the reason.
Result PrepareSave(const std::string& dir, bool replace) {
  const std::string partial = dir + kPartialSuffix;
  // Must come before the exists test below, which follows links: a link that points nowhere would
  // look like a free name there.
  if (IsSymlink(dir)) {
    return Result::Failure(dir + " is a symbolic link; a snapshot is not written through one");
  }
  if (IsSymlink(partial)) {
    return Result::Failure(partial + " is a symbolic link; a snapshot is not written through one");
  }
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    // An existing snapshot is only accepted here, not touched; CompleteSave moves it away once the
    // new one is complete.
    if (!replace) {
      return Result::Failure(dir + " exists (--replace replaces it)");
    }
    if (!fs::is_directory(fs::symlink_status(dir, ec))) {
      return Result::Failure(dir + " exists and is not a folder");
    }
  }
  // A partial folder is what an interrupted save leaves behind. It is removed even without the
  // replace option, since it never became a snapshot.
  if (fs::exists(fs::symlink_status(partial, ec))) {
    if (!fs::is_directory(fs::symlink_status(partial, ec))) {
      return Result::Failure(partial + " exists and is not a folder");
    }
    fs::remove_all(partial, ec);
    if (ec) {
      return Result::Failure("cannot remove the unfinished " + partial + ": " + ec.message());
    }
  }
  // mkdir makes just the last folder, so the parent must exist. It also fails if the name has come
  // into being since the checks, so the save never adopts a folder that it did not create.
  if (::mkdir(partial.c_str(), 0755) != 0) {
    return Result::Failure("cannot create " + partial + ": " + std::strerror(errno));
  }
  return Result::Success();
}

// Writes the manifest into DIR.partial and renames it to DIR (an old DIR goes).
Result CompleteSave(const std::string& dir, const Manifest& manifest) {
  const std::string partial = dir + kPartialSuffix;
  // The manifest is written last, so a folder that carries one has been through all its devices.
  if (Result written = WriteText(Join(partial, kManifestFile), Dump(ManifestJson(manifest)) + "\n");
      !written) {
    return written;
  }
  std::error_code ec;
  std::string old;
  if (fs::exists(fs::symlink_status(dir, ec))) {
    // The old folder is moved aside because rename cannot replace a folder that is not empty. With
    // process number 4711, "snap" becomes "snap.old-4711".
    old = dir + ".old-" + std::to_string(::getpid());
    if (::rename(dir.c_str(), old.c_str()) != 0) {
      return Result::Failure("cannot move the old " + dir + " aside: " + std::strerror(errno));
    }
  }
  if (::rename(partial.c_str(), dir.c_str()) != 0) {
    Result failed =
        Result::Failure("cannot rename " + partial + " to " + dir + ": " + std::strerror(errno));
    // If the new folder cannot take the name, the old snapshot gets it back, so the user still has
    // the one from before.
    if (!old.empty()) ::rename(old.c_str(), dir.c_str());
    return failed;
  }
  // The old snapshot is deleted only when the new one is in place; if the deletion fails, the save
  // still counts as done.
  if (!old.empty()) fs::remove_all(old, ec);
  return Result::Success();
}

using DeviceWork = std::function<DeviceRecord(size_t index, const std::string& folder)>;

// The frame shared by SaveSnapshot and SaveSessionSnapshot, which differ only in the work done per
// device. It prepares the folder, fixes the device folders, runs the work, completes the folder
// and derives the exit code.
SaveOutcome SaveDevices(const std::vector<Target>& targets, const std::string& dir,
                        const Options& options, const DeviceWork& work) {
  SaveOutcome outcome;
  if (Result prepared = PrepareSave(dir, options.replace); !prepared) {
    outcome.error = std::move(prepared.text);
    outcome.exitCode = kExitUsage;
    return outcome;
  }
  Manifest& m = outcome.manifest;
  m.program = options.program;
  m.started = LocalTimeText();
  // The manifest's own name is taken from the start, so no device folder can collide with it.
  std::set<std::string> taken = {kManifestFile};
  // All records and folder names are fixed before the threads start. Each worker then writes only
  // to its own element, and the vector must not change its size meanwhile.
  m.devices.resize(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    m.devices[i].name = targets[i].name;
    m.devices[i].path = targets[i].path;
    m.devices[i].folder = FolderName(targets[i].name, taken);
    taken.insert(m.devices[i].folder);
  }
  const std::string partial = dir + kPartialSuffix;
  ForEachParallel(targets.size(), options.jobs, [&](size_t i) {
    // Whatever one device meets ends as its failure, never as the end of the others.
    try {
      DeviceRecord record = work(i, Join(partial, m.devices[i].folder));
      // Only the items are taken over; name, path and folder were set above and stay.
      m.devices[i].items = std::move(record.items);
    } catch (const std::exception& e) {
      // The exception has to be caught inside the worker: one that leaves a std::thread's function
      // ends the whole process.
      m.devices[i].items.push_back(
          Failed(kItemIdentification, std::string("failure: ") + e.what()));
    }
  });
  m.ended = LocalTimeText();
  if (Result completed = CompleteSave(dir, m); !completed) {
    outcome.error = std::move(completed.text);
    outcome.exitCode = kExitFailed;
    return outcome;
  }
  // The folder is already in place here. A failed item does not undo the snapshot; it shows in the
  // manifest and in the exit code.
  for (const auto& d : m.devices) {
    if (d.Failed()) outcome.exitCode = kExitFailed;
  }
  return outcome;
}

// If either file cannot be read the answer is false, so a missing file shows up as a difference
// and not as equal.
bool SameBytes(const std::string& a, const std::string& b) {
  const ReadResult x = ReadWholeFile(a);
  const ReadResult y = ReadWholeFile(b);
  return x.ok && y.ok && x.text == y.text;
}

// Walks both documents together and adds one line per differing value, with the path to it.
// Firmware "95.33" against "95.34" below status gives: status.firmware: "95.33" -> "95.34". Arrays
// and plain values are compared as a whole.
void CompareJson(const json& a, const json& b, const std::string& prefix,
                 std::vector<std::string>& out) {
  if (a.is_object() && b.is_object()) {
    // The keys of both sides are merged, so a key that only one side has is found too. It is
    // compared with null, which makes a missing key and a null value equal.
    std::set<std::string> keys;
    for (auto it = a.begin(); it != a.end(); ++it) keys.insert(it.key());
    for (auto it = b.begin(); it != b.end(); ++it) keys.insert(it.key());
    for (const auto& k : keys) {
      // The test goes by the bare key at each depth, so a field of such a name is left out
      // wherever it stands.
      if (std::find(std::begin(kVolatileFields), std::end(kVolatileFields), k) !=
          std::end(kVolatileFields)) {
        continue;
      }
      CompareJson(a.contains(k) ? a[k] : json(nullptr), b.contains(k) ? b[k] : json(nullptr),
                  prefix.empty() ? k : prefix + "." + k, out);
    }
    return;
  }
  if (a != b) out.push_back(prefix + ": " + Dump(a) + " -> " + Dump(b));
}

// The words of a retain file by address.
std::optional<RetainFileContent> RetainWords(const std::string& path) {
  const ReadResult r = ReadWholeFile(path);
  if (!r.ok) return std::nullopt;
  return CRetainMemory::Parse(r.text);
}

// Returns an empty text when both files hold the same words, and otherwise a summary. Words 0=1,
// 4=2 saved against 0=1, 4=3, 8=0 live give "2 of 2 words differ (the device has 3 words), first
// at %MD4 %MD8".
std::string RetainDifference(const std::string& saved, const std::string& live) {
  const auto a = RetainWords(saved);
  const auto b = RetainWords(live);
  if (!a || !b) return "a retain file cannot be read";
  // Keyed by address, so the order of the words in the files does not matter; if an address occurs
  // twice, its last value counts.
  std::map<uint32_t, uint32_t> x, y;
  for (const auto& w : a->words) x[w.address] = w.value;
  for (const auto& w : b->words) y[w.address] = w.value;
  std::vector<uint32_t> differing;
  for (const auto& [address, value] : x) {
    const auto it = y.find(address);
    if (it == y.end() || it->second != value) differing.push_back(address);
  }
  // The first loop finds changed and vanished addresses; this one adds those that only the device
  // has.
  for (const auto& [address, value] : y) {
    if (x.find(address) == x.end()) differing.push_back(address);
  }
  // The list consists of two sorted runs, one from each loop, so it is sorted again to make the
  // addresses shown below the lowest ones.
  std::sort(differing.begin(), differing.end());
  differing.erase(std::unique(differing.begin(), differing.end()), differing.end());
  if (differing.empty() && x.size() == y.size()) return {};
  std::string text = Printf("%zu of %zu words differ", differing.size(), x.size());
  if (x.size() != y.size()) text += Printf(" (the device has %zu words)", y.size());
  if (!differing.empty()) {
    text += ", first at";
    for (size_t i = 0; i < differing.size() && i < kRetainAddressesShown; ++i) {
      text += " %MD" + std::to_string(differing[i]);
    }
  }
  return text;
}

// Takes up to kLinesShown lines, each put on a new line and indented by four spaces. Blank lines
// are dropped and do not count towards the limit.
std::string FirstLines(const std::string& lines) {
  std::string out;
  size_t count = 0, at = 0;
  while (at < lines.size() && count < kLinesShown) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    std::string line = TrimRight(lines.substr(at, end - at));
    if (!line.empty()) {
      out += "\n    " + line;
      ++count;
    }
    at = end + 1;
  }
  return out;
}

// Passes on the activity of a reading; its items are the comparison's business.
class CActivityOnly : public IReporter {
 public:
  explicit CActivityOnly(IReporter* to) : to_(to) {}
  void Activity(size_t device, const std::string& name, const std::string& text) override {
    if (to_ != nullptr) to_->Activity(device, name, "reading " + text);
  }
  void Item(size_t, const std::string&, const ItemRecord&) override {}

 private:
  IReporter* to_;
};

// Compares one device of the snapshot with its live state read into `live`.
void CompareDevice(const std::string& savedFolder, const DeviceRecord& saved,
                   const std::string& liveFolder, const std::vector<ItemRecord>& live,
                   CSession& session, DeviceDiff& diff) {
  // Gives the live record of that name, or null when the device's reading has none.
  auto liveItem = [&](const std::string& item) -> const ItemRecord* {
    for (const auto& i : live) {
      if (i.item == item) return &i;
    }
    return nullptr;
  };
  std::set<std::string> edited;
  for (const auto& e : diff.edited) edited.insert(e);
  auto differ = [&](const std::string& item, const std::string& text) {
    diff.differences.push_back({item, text});
  };
  for (const ItemRecord& s : saved.items) {
    // Only items that were saved in full can be compared. The TPX copy is left out because it
    // describes the parameters and is no state of the device.
    if (s.result != kResultOk || s.item == std::string(kItemDrive) + ":tpx") continue;
    // A file changed by hand no longer shows what the device held, so a difference from it would
    // say nothing about the device.
    if (edited.count(s.item) != 0) continue;
    const ItemRecord* l = liveItem(s.item);
    if (l == nullptr) {
      // A missing flash file is a real change on the device and gets its own words; for other
      // items a missing record only means that nothing was read.
      differ(s.item, s.item.rfind("flash:", 0) == 0 ? "the device no longer has this flash file"
                                                    : "not read from the device");
      continue;
    }
    if (l->result != kResultOk) {
      differ(s.item,
             "the device's item: " + l->result + (l->reason.empty() ? "" : ", ") + l->reason);
      continue;
    }
    const std::string a = Join(savedFolder, s.file);
    const std::string b = Join(liveFolder, l->file);
    if (s.item == kItemIdentification) {
      // Both documents are parsed without exceptions, so a damaged file yields a discarded value
      // instead of ending the comparison.
      const ReadResult x = ReadWholeFile(a), y = ReadWholeFile(b);
      const json jx = json::parse(x.text, nullptr, false), jy = json::parse(y.text, nullptr, false);
      std::vector<std::string> fields;
      CompareJson(jx, jy, "", fields);
      for (const auto& f : fields) differ(s.item, f);
      if (fields.empty()) diff.same.push_back(s.item);
      continue;
    }
    if (s.item == kItemRetain) {
      const std::string text = RetainDifference(a, b);
      if (text.empty()) {
        diff.same.push_back(s.item);
      } else {
        differ(s.item, text);
      }
      continue;
    }
    if (s.item == kItemDrive) {
      // Both parameter files are read with the snapshot's own TPX; CompareTpdFiles takes a single
      // one for the pair.
      const ItemRecord* tpx = saved.Find(std::string(kItemDrive) + ":tpx");
      const std::string tpxPath = Join(savedFolder, tpx != nullptr ? tpx->file : kTpxFile);
      CompareOptions o;
      o.retainOnly = false;
      o.differencesOnly = true;
      o.downloadOnly = false;
      const CompareOutcome c = CompareTpdFiles(a, b, tpxPath, o);
      if (c.result != 0) {
        differ(s.item, "not compared: " + Trim(c.message));
      } else if (c.differences > 0) {
        differ(s.item, Printf("%zu parameter values differ", c.differences) + FirstLines(c.lines));
      } else {
        diff.same.push_back(s.item);
      }
      continue;
    }
    if (s.item == kItemMaster) {
      ethercat::CFbcComparison c(session.Host(), session.Settings());
      c.file1 = a;
      c.file2 = b;
      c.differencesOnly = true;
      if (c.CompareFiles() != 0) {
        differ(s.item, "not compared: a configuration file cannot be read");
        continue;
      }
      const auto n = c.Count();
      // The three counts must all be 0 for the configurations to be the same; objects that are
      // only on one side count as well.
      if (n.different + n.added + n.missing == 0) {
        diff.same.push_back(s.item);
      } else {
        differ(s.item,
               Printf("%d objects differ, %d new, %d missing", n.different, n.added, n.missing));
      }
      continue;
    }
    // The directory's sizes and free bytes follow its files, which are compared one by one.
    if (s.item == kItemFlash || SameBytes(a, b)) {
      diff.same.push_back(s.item);
    } else {
      differ(s.item, Printf("the bytes differ (%llu in the snapshot, %llu on the device)",
                            static_cast<unsigned long long>(s.size),
                            static_cast<unsigned long long>(l->size)));
    }
  }
  // The loop above goes by the snapshot's items, so flash files that are new on the device need
  // this second pass. A file that the snapshot lists as failed is still known to it and is not
  // reported as new.
  for (const ItemRecord& l : live) {
    if (l.result == kResultOk && l.item.rfind("flash:", 0) == 0 && saved.Find(l.item) == nullptr) {
      differ(l.item, "a flash file the snapshot does not have");
    }
  }
}

// Reads one device of a snapshot again into a private folder and compares it with its own.
void DiffDevice(const std::string& dir, const DeviceRecord& saved,
                const std::vector<Target>& targets, size_t devices, const Options& options,
                IReporter* reporter, size_t i, CDeviceSession& device, DeviceDiff& diff) {
  diff.name = saved.name;
  const std::string savedFolder = Join(dir, saved.folder);
  for (const auto& item : saved.items) {
    if (item.result != kResultOk) continue;
    // The saved files are checked against the manifest before the device is contacted, so edited
    // items are named even when the connection fails later.
    const auto sum = Sha256OfFile(Join(savedFolder, item.file));
    if (!sum || sum->sha256 != item.sha256 || sum->size != item.size) {
      diff.edited.push_back(item.item);
    }
  }
  const std::string path = TargetPath(saved, targets, devices);
  if (path.empty()) {
    diff.error = "no communication path for this device";
    return;
  }
  if (reporter != nullptr) reporter->Activity(i, saved.name, "connect");
  if (Result opened = device.Open(path); !opened) {
    diff.error = std::move(opened.text);
    device.Close();
    return;
  }
  CWorkFolder live;
  if (!live.Ok()) {
    diff.error = "no private temporary folder";
    device.Close();
    return;
  }
  // The device is read with a copy of the caller's options, narrowed to what the snapshot holds.
  // The identification is always read; items that were skipped or failed in the snapshot are not.
  Options read = options;
  read.only.clear();
  read.only.insert(kItemIdentification);
  for (const auto& item : saved.items) {
    // Cuts an item name at the colon, because the options know only whole kinds:
    // "flash:recipe.bin" becomes "flash". A name without a colon is kept whole, since find returns
    // npos.
    if (item.result == kResultOk) read.only.insert(item.item.substr(0, item.item.find(':')));
  }
  // With a saved TPX the snapshot's folder is searched, so the live values are read with the same
  // description as the saved ones.
  read.tpxFolder =
      saved.Find(std::string(kItemDrive) + ":tpx") != nullptr ? savedFolder : options.tpxFolder;
  // The range is taken from the head of the saved retain file. With today's settings another range
  // might be read, and words would seem to be missing or new.
  if (const auto words = RetainWords(Join(savedFolder, kRetainFile)); words && words->headOk) {
    read.retainGiven = true;
    read.retainStart = words->start;
    read.retainEnd = words->end;
  }
  CActivityOnly quiet(reporter);
  // The live state is produced by the same code as a snapshot, so files and item names match. Its
  // folder is deleted when live goes, so the comparison must be finished before this function
  // returns.
  const DeviceRecord now =
      SaveDevice(device.Session(), live.Path() + "device", read, &quiet, i, saved.name);
  CompareDevice(savedFolder, saved, live.Path() + "device", now.items, device.Session(), diff);
  // Set only at the very end; each earlier return leaves it alone and sets the error text instead.
  diff.compared = true;
  device.Close();
}

}  // namespace

// A target with the device's name wins. One device with one target belongs together whatever the
// names. Without targets the path stored in the manifest is used. Otherwise the result is empty
// and the callers report it: with devices A and B and a target for A only, B gets nothing.
std::string TargetPath(const DeviceRecord& device, const std::vector<Target>& targets,
                       size_t devices) {
  for (const auto& t : targets) {
    if (t.name == device.name) return t.path;
  }
  if (devices == 1 && targets.size() == 1) return targets[0].path;
  return targets.empty() ? device.path : std::string();
}

// Listed in the order in which CDeviceSave::Run handles them. PlanRestore checks the wanted items
// against this list, and SaveConnectedDevice derives the length of its progress from it.
const std::vector<std::string>& ItemNames() {
  static const std::vector<std::string> names = {
      kItemIdentification, kItemBootProject, kItemRetain, kItemFlash,
      kItemDrive,          kItemMaster,      kItemCam,    kItemCanOpen};
  return names;
}

// An empty set means that all items are wanted.
bool Options::Wants(const std::string& item) const { return only.empty() || only.count(item) != 0; }

bool DeviceRecord::Failed() const {
  return std::any_of(items.begin(), items.end(),
                     [](const ItemRecord& i) { return i.result == kResultFailed; });
}

// The pointer leads into items and is valid only while that vector is not changed.
const ItemRecord* DeviceRecord::Find(const std::string& item) const {
  for (const auto& i : items) {
    if (i.item == item) return &i;
  }
  return nullptr;
}

// The counterpart of ParseManifest: an item that is ok carries file, size and checksum, any other
// one carries its reason instead. A change to the keys has to be made in both functions.
json ManifestJson(const Manifest& manifest) {
  json devices = json::array();
  for (const auto& d : manifest.devices) {
    json items = json::array();
    for (const auto& i : d.items) {
      json item = {{"item", i.item}, {"result", i.result}};
      if (i.result == kResultOk) {
        item["file"] = i.file;
        item["size"] = i.size;
        item["sha256"] = i.sha256;
      } else {
        item["reason"] = i.reason;
      }
      items.push_back(item);
    }
    devices.push_back({{"name", d.name}, {"path", d.path}, {"folder", d.folder}, {"items", items}});
  }
  return {{"format", manifest.format},
          {"program", manifest.program},
          {"started", manifest.started},
          {"ended", manifest.ended},
          {"devices", devices}};
}

// Builds the result in a local manifest and hands it over only at the end, so the caller's object
// is unchanged after a failure. Missing keys and wrong types throw inside the try block and come
// back as a failure text.
Result ParseManifest(const std::string& text, Manifest& manifest) {
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return Result::Failure("the manifest is no JSON object");
  }
  try {
    Manifest m;
    m.format = j.at("format").get<int>();
    // Format 1 is the only one accepted; a manifest of another format is refused before its
    // devices are looked at.
    if (m.format != 1) {
      return Result::Failure("unknown manifest format " + std::to_string(m.format));
    }
    m.program = j.value("program", "");
    m.started = j.value("started", "");
    m.ended = j.value("ended", "");
    std::set<std::string> folders;
    for (const auto& d : j.at("devices")) {
      DeviceRecord r;
      r.name = d.at("name").get<std::string>();
      r.path = d.value("path", "");
      r.folder = d.at("folder").get<std::string>();
      // The folder is joined to the snapshot's path later, so it must be a plain name. It must
      // also be unique, or two devices would share their files.
      if (!IsPlainFileName(r.folder) || !folders.insert(r.folder).second) {
        return Result::Failure("the manifest names a bad device folder");
      }
      for (const auto& i : d.at("items")) {
        ItemRecord item;
        item.item = i.at("item").get<std::string>();
        item.result = i.at("result").get<std::string>();
        if (item.result == kResultOk) {
          item.file = i.at("file").get<std::string>();
          item.size = i.at("size").get<uint64_t>();
          item.sha256 = i.at("sha256").get<std::string>();
          // Unlike the device folder, this may be a path of several parts, since flash files lie
          // in a subfolder. Absolute paths and the parts "." and ".." are refused so that it
          // cannot lead out of the device's folder.
          const fs::path file(item.file);
          if (item.file.empty() || file.is_absolute() ||
              std::any_of(file.begin(), file.end(),
                          [](const fs::path& p) { return p == ".." || p == "."; })) {
            return Result::Failure("the manifest names a file outside its device folder: " +
                                   item.file);
          }
        } else if (item.result == kResultSkipped || item.result == kResultFailed) {
          item.reason = i.value("reason", "");
        } else {
          return Result::Failure("unknown item result " + item.result);
        }
        r.items.push_back(std::move(item));
      }
      m.devices.push_back(std::move(r));
    }
    manifest = std::move(m);
  } catch (const json::exception& e) {
    return Result::Failure(std::string("the manifest lacks a key or has a wrong value: ") +
                           e.what());
  }
  return Result::Success();
}

// Makes a folder name from a device name: letters, digits, '.', '_' and '-' stay, any other byte
// becomes '_'. "Press 1/A" gives "Press_1_A", ".x" gives "_x", and an empty name gives "device".
std::string FolderName(const std::string& deviceName, const std::set<std::string>& taken) {
  std::string base;
  for (char c : deviceName) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    base += keep ? c : '_';
    if (base.size() == kFolderNameLimit) break;
  }
  while (!base.empty() && base[0] == '.') base[0] = '_';
  if (base.empty()) base = "device";
  std::string name = base;
  // Counts up from 2 until the name is free: with "line" and "line-2" taken, the result is
  // "line-3". The caller has to add the result to taken itself.
  for (int n = 2; taken.count(name) != 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

// Runs work once for each index and returns when all are done. 5 devices with 8 jobs use 5
// threads; with jobs at 0 or below, or a single device, the loop runs in the calling thread. With
// several threads, work must not let an exception out, as that would end the process.
void ForEachParallel(size_t count, int jobs, const std::function<void(size_t)>& work) {
  const size_t threads = std::min(count, static_cast<size_t>(std::max(1, jobs)));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // The shared counter hands out each index exactly once, so a thread that finishes early
      // takes the next device instead of waiting.
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
  // Joining before the return keeps work, next and count, which the threads use by reference,
  // alive long enough.
  for (auto& t : pool) t.join();
}

// Expects a session that is already connected and leaves it so. It fills only the name and the
// items; path and folder are up to the caller. Saving, comparing and the snapshot of an open
// session all come through here.
DeviceRecord SaveDevice(CSession& session, const std::string& folder, const Options& options,
                        IReporter* reporter, size_t index, const std::string& name) {
  DeviceRecord record;
  record.name = name;
  CDeviceSave save(session, folder, options, reporter, index, name);
  record.items = save.Run();
  return record;
}

SaveOutcome SaveSnapshot(const std::vector<Target>& targets, const std::string& dir,
                         const Options& options, IReporter* reporter) {
  // Declared outside the work, so the sessions outlive the parallel part; the work only closes
  // their channels.
  CSessionPool pool(targets.size(), options);
  return SaveDevices(targets, dir, options, [&](size_t i, const std::string& folder) {
    CDeviceSession& device = pool.Make(i);
    DeviceRecord record;
    // With more than one job this runs in worker threads, so a reporter passed in must cope with
    // calls from several threads at once.
    if (reporter != nullptr) reporter->Activity(i, targets[i].name, "connect");
    if (const Result opened = device.Open(targets[i].path); !opened) {
      // A device that cannot be reached gets one failed item, and the other devices are saved all
      // the same.
      ItemRecord failed = Failed(kItemIdentification, opened.text);
      if (reporter != nullptr) reporter->Item(i, targets[i].name, failed);
      record.items.push_back(failed);
      device.Close();
      return record;
    }
    record = SaveDevice(device.Session(), folder, options, reporter, i, targets[i].name);
    device.Close();
    return record;
  });
}

SaveOutcome SaveSessionSnapshot(CSession& session, const std::string& name, const std::string& dir,
                                const Options& options, IReporter* reporter) {
  // There is just one target, so ForEachParallel does the work in the calling thread, the one that
  // owns the open session.
  const std::vector<Target> targets = {{name, session.Connection().path}};
  return SaveDevices(targets, dir, options, [&](size_t i, const std::string& folder) {
    return SaveDevice(session, folder, options, reporter, i, name);
  });
}

// Reads the manifest and checks each saved file against it. Missing or changed files are no
// failure here but are listed in edited: PlanRestore refuses because of them, while DiffSnapshot
// ignores the list and lets DiffDevice find them again per item.
Result LoadSnapshot(const std::string& dir, Manifest& manifest, std::vector<std::string>& edited) {
  if (IsSymlink(dir)) {
    return Result::Failure(dir + " is a symbolic link");
  }
  const ReadResult text = ReadWholeFile(Join(dir, kManifestFile), kManifestLimit);
  if (!text.ok) {
    return Result::Failure("cannot read " + Join(dir, kManifestFile));
  }
  if (Result parsed = ParseManifest(text.text, manifest); !parsed) return parsed;
  for (const auto& d : manifest.devices) {
    for (const auto& i : d.items) {
      if (i.result != kResultOk) continue;
      const std::string path = Join(Join(dir, d.folder), i.file);
      const auto sum = Sha256OfFile(path);
      if (!sum) {
        edited.push_back(d.name + ": " + i.file + " is missing");
      } else if (sum->sha256 != i.sha256 || sum->size != i.size) {
        edited.push_back(d.name + ": " + i.file + " was changed since the snapshot was saved");
      }
    }
  }
  return Result::Success();
}

DiffOutcome DiffSnapshot(const std::string& dir, const std::vector<Target>& targets,
                         const Options& options, IReporter* reporter) {
  DiffOutcome outcome;
  Manifest m;
  std::vector<std::string> edited;
  if (Result loaded = LoadSnapshot(dir, m, edited); !loaded) {
    outcome.error = std::move(loaded.text);
    outcome.exitCode = kExitNotCompared;
    return outcome;
  }
  // Sized before the threads start, so that each of them writes only to its own element.
  outcome.devices.resize(m.devices.size());
  CSessionPool pool(m.devices.size(), options);
  ForEachParallel(m.devices.size(), options.jobs, [&](size_t i) {
    try {
      DiffDevice(dir, m.devices[i], targets, m.devices.size(), options, reporter, i, pool.Make(i),
                 outcome.devices[i]);
    } catch (const std::exception& e) {
      outcome.devices[i].compared = false;
      outcome.devices[i].error = std::string("failure: ") + e.what();
    }
  });
  bool differs = false, notCompared = false;
  for (const auto& d : outcome.devices) {
    // An edited file counts as not compared, even if the rest of the device was compared.
    if (!d.compared || !d.edited.empty()) notCompared = true;
    if (!d.differences.empty()) differs = true;
  }
  // Not compared outranks differing: if one device differs and another could not be reached, the
  // result is kExitNotCompared, as the answer is incomplete.
  outcome.exitCode = notCompared ? kExitNotCompared : differs ? kExitFailed : kExitOk;
  return outcome;
}

json DiffJson(const DiffOutcome& outcome) {
  json devices = json::array();
  for (const auto& d : outcome.devices) {
    json differences = json::array();
    for (const auto& x : d.differences) differences.push_back({{"item", x.item}, {"text", x.text}});
    devices.push_back({{"name", d.name},
                       {"compared", d.compared},
                       {"error", d.error},
                       {"edited", d.edited},
                       {"same", d.same},
                       {"differences", differences}});
  }
  json j = {{"result", outcome.exitCode == kExitOk       ? "same"
                       : outcome.exitCode == kExitFailed ? "differs"
                                                         : "not compared"},
            {"devices", devices}};
  if (!outcome.error.empty()) j["error"] = outcome.error;
  return j;
}

// One line per device, followed by its edited items and its differences. A device with edited
// files only is listed with 0 differences and not as the same.
std::string DiffText(const DiffOutcome& outcome) {
  std::string text;
  if (!outcome.error.empty()) text += "not compared: " + outcome.error + "\n";
  for (const auto& d : outcome.devices) {
    if (!d.compared) {
      text += d.name + ": not compared: " + d.error + "\n";
    } else if (d.differences.empty() && d.edited.empty()) {
      text += d.name + ": same (" + std::to_string(d.same.size()) + " items)\n";
    } else {
      text += d.name + ": " + std::to_string(d.differences.size()) + " differences\n";
    }
    for (const auto& e : d.edited) {
      text += "  " + e + ": the snapshot's file was changed by hand; not compared\n";
    }
    for (const auto& x : d.differences) text += "  " + x.item + ": " + x.text + "\n";
  }
  return text;
}

// Restore ----------------------------------------------------------------------------------------

namespace {

// The identification fields a device must keep for its snapshot to be written back to it.
const char* const kKeptFields[][2] = {{"status", "plc_type"},
                                      {"drive", "controller_type"},
                                      {"drive", "firmware_type"},
                                      {"drive", "firmware_identifier"},
                                      {"drive", "firmware_version"}};

// Gives null when the document is no object or when the part or the key is missing, so a damaged
// identification can be passed in without an exception.
json FieldOf(const json& document, const char* part, const char* key) {
  if (!document.is_object() || !document.contains(part) || !document[part].is_object()) {
    return nullptr;
  }
  const json& p = document[part];
  return p.contains(key) ? p[key] : json(nullptr);
}

// The fields that differ between the snapshot's identification and the device's.
std::vector<std::string> IdentityDifferences(const json& saved, const json& live) {
  std::vector<std::string> out;
  for (const auto& f : kKeptFields) {
    const json a = FieldOf(saved, f[0], f[1]);
    const json b = FieldOf(live, f[0], f[1]);
    // A field that is missing on both sides is null twice and counts as equal, as for a PLC
    // without a drive.
    if (a != b) out.push_back(std::string(f[0]) + "." + f[1] + " " + Dump(a) + " -> " + Dump(b));
  }
  return out;
}

bool Wanted(const std::set<std::string>& only, const std::string& item) {
  return only.empty() || only.count(item) != 0;
}

// The rows of the transfer list that writes one device back: the first row carries the master
// configuration, the boot project (its retain file beside it), the first flash file and the
// drive parameter set (the compact drive's cam data and CANopen settings beside the TPD); each
// further flash file takes a row of its own on the same path.
std::vector<CDezodirez> RestoreRows(const RestorePlan::Device& d, const std::set<std::string>& only,
                                    bool& retain) {
  const DeviceRecord& r = d.record;
  // True when the snapshot holds the item in full and the user wants its kind; for a flash file
  // the part before the colon is what the user names.
  auto ok = [&](const std::string& item) {
    const ItemRecord* i = r.Find(item);
    return i != nullptr && i->result == kResultOk && Wanted(only, item.substr(0, item.find(':')));
  };
  // A list's row keeps the link parameters and the driver; its name stands for the device.
  const auto parsed = ParseCommPath(d.path);
  const std::string link = parsed ? parsed.value.parameters + " : " + parsed.value.driver : d.path;
  CDezodirez first;
  first.name = r.name;
  first.path = link;
  if (ok(kItemMaster)) first.fbcFile = Join(d.folder, kMasterFile);
  if (ok(kItemBootProject)) first.bootProject = Join(d.folder, kBootFile);
  // The retain words go back only together with the boot project; without it they are not
  // restored, even when they are asked for.
  retain = ok(kItemBootProject) && ok(kItemRetain);
  // A TPD is of use only with the TPX that describes it, so both are set or neither.
  if (ok(kItemDrive) && r.Find(std::string(kItemDrive) + ":tpx") != nullptr) {
    first.tpd = Join(d.folder, kTpdFile);
    first.tpx = Join(d.folder, kTpxFile);
  }
  std::vector<CDezodirez> rows = {first};
  bool cam = false;
  for (const auto& i : r.items) {
    if (i.item.rfind("flash:", 0) != 0 || !ok(i.item)) continue;
    CDezodirez* row = &rows.front();
    // The first flash file goes into the first row, each further one gets a new row: three files
    // give three rows, the added ones with index 1 and 2. The pointer is taken after push_back,
    // which may move the rows in memory.
    if (cam) {
      rows.push_back(CDezodirez{});
      row = &rows.back();
      row->name = r.name;
      row->path = link;
      row->index = static_cast<int32_t>(rows.size() - 1);
    }
    row->camFile = Join(d.folder, i.file);
    // Drops the six characters of "flash:" and leaves the name that the file has on the device.
    row->camName = i.item.substr(6);
    cam = true;
  }
  return rows;
}

}  // namespace

std::string RestorePlan::Text() const {
  std::string text;
  for (const auto& d : devices) {
    text += d.record.name + " (" + d.path + "):\n";
    if (d.steps.empty()) text += "  nothing to write\n";
    for (const auto& s : d.steps) text += "  " + s + "\n";
  }
  return text;
}

// Works out what a restore would write without contacting a device. It stops at the first problem;
// by then plan may already hold some devices, so it is to be used only after a success.
Result PlanRestore(const std::string& dir, const std::vector<Target>& targets,
                   const RestoreOptions& options, RestorePlan& plan) {
  Manifest m;
  std::vector<std::string> edited;
  if (Result loaded = LoadSnapshot(dir, m, edited); !loaded) return loaded;
  // A single changed file stops the restore for all devices, since what would be written is no
  // longer what was saved.
  if (!edited.empty()) {
    std::string why = "the snapshot was changed since it was saved:";
    for (const auto& e : edited) why += "\n  " + e;
    return Result::Failure(std::move(why));
  }
  for (const std::string& o : options.only) {
    if (std::find(ItemNames().begin(), ItemNames().end(), o) == ItemNames().end()) {
      return Result::Failure("unknown item " + o);
    }
  }
  plan.devices.clear();
  for (const auto& r : m.devices) {
    RestorePlan::Device d;
    d.record = r;
    d.path = TargetPath(r, targets, m.devices.size());
    if (d.path.empty()) {
      return Result::Failure("no communication path for " + r.name);
    }
    d.folder = Join(dir, r.folder);
    bool retain = false;
    // RunRestore builds its rows with the same function, so the steps listed here follow from the
    // files that will be handed over.
    const std::vector<CDezodirez> rows = RestoreRows(d, options.only, retain);
    const CDezodirez& f = rows.front();
    if (!f.fbcFile.empty()) d.steps.push_back("master configuration " + std::string(kMasterFile));
    if (!f.bootProject.empty()) {
      d.steps.push_back("boot project " + std::string(kBootFile) +
                        (retain ? " with its retain words " + std::string(kRetainFile) : ""));
    }
    for (const auto& row : rows) {
      if (!row.camName.empty()) d.steps.push_back("flash file " + row.camName);
    }
    if (!f.tpd.empty()) {
      const ItemRecord* cam = r.Find(kItemCam);
      const ItemRecord* cos = r.Find(kItemCanOpen);
      if (cam != nullptr && cam->result == kResultOk) d.steps.push_back("cam data " + cam->file);
      if (cos != nullptr && cos->result == kResultOk) {
        d.steps.push_back("CANopen settings " + cos->file);
      }
      d.steps.push_back("drive parameter set " + std::string(kTpdFile) + " with " + kTpxFile +
                        ", saved in the EEPROM");
    }
    plan.devices.push_back(std::move(d));
  }
  return Result::Success();
}

// Handles the devices one after the other. Each is first identified over a session of its own and
// then written over a second one; a device that is refused is noted and the next one follows.
RestoreOutcome RunRestore(const RestorePlan& plan, const RestoreOptions& options,
                          const CGlobalSettings& settings, const std::string& dir,
                          IReporter* reporter) {
  RestoreOutcome outcome;
  zeldra::IClock& clock = options.clock != nullptr ? *options.clock : zeldra::SystemClock();
  for (size_t i = 0; i < plan.devices.size(); ++i) {
    const RestorePlan::Device& d = plan.devices[i];
    const std::string& name = d.record.name;
    // Notes the reason and sets the exit code but does not leave the loop; the checks below add a
    // continue, while a report that cannot be written lets the device finish.
    auto refuse = [&](const std::string& why) {
      outcome.refused.push_back(name + ": " + why);
      if (reporter != nullptr) reporter->Item(i, name, Failed("restore", why));
      outcome.exitCode = kExitFailed;
    };
    if (reporter != nullptr) reporter->Activity(i, name, "identification");
    {
      // This block ends the checking session before the writing session is created, so the two do
      // not overlap.
      CDeviceSession check(settings, clock);
      if (const Result opened = check.Open(d.path); !opened) {
        check.Close();
        refuse(opened.text);
        continue;
      }
      // The master is not asked for, because none of the compared fields belongs to it.
      const Identification live = Identify(check.Session(), false);
      check.Close();
      const ItemRecord* kept = d.record.Find(kItemIdentification);
      // Without a saved identification there is nothing to compare the device with, so only the
      // force option lets the restore go on.
      if ((kept == nullptr || kept->result != kResultOk) && !options.force) {
        refuse(
            "the snapshot holds no identification to check the device against (--force "
            "writes anyway)");
        continue;
      }
      const ReadResult saved = ReadWholeFile(Join(d.folder, kIdentificationFile), kManifestLimit);
      const json savedId = saved.ok ? json::parse(saved.text, nullptr, false) : json(nullptr);
      const std::vector<std::string> differ = IdentityDifferences(savedId, live.document);
      if (!differ.empty() && !options.force) {
        std::string why = "the device is not the one of the snapshot (--force writes anyway):";
        for (const auto& x : differ) why += " " + x + ";";
        // Removes the semicolon after the last difference.
        why.pop_back();
        refuse(why);
        continue;
      }
    }
    bool retain = false;
    const std::vector<CDezodirez> rows = RestoreRows(d, options.only, retain);
    std::ostringstream out, err;
    CConsoleHost host(out, err);
    CGlobalSettings s = settings;
    CSession session(host, s, StartupValues{}, clock);
    session.Initialise();
    // Starts again from the caller's settings after Initialise, so the values set below rest on
    // those.
    s = settings;
    s.HideUpDownloadRetainData = false;
    s.SetUpDownloadRetainData = retain;
    s.RestrictUpDownloadRetainData = 0;
    if (retain) {
      // The address range comes from the head of the retain file, so the words go back to the
      // range they were read from, whatever the settings say.
      if (const auto words = RetainWords(Join(d.folder, kRetainFile)); words && words->headOk) {
        s.UpDownloadRetainDataStartAddr = static_cast<int32_t>(words->start);
        s.UpDownloadRetainDataEndAddr = static_cast<int32_t>(words->end);
      }
    }
    // Nobody is there to close a window during the run, so showing contents and results is
    // switched off before and after the downloads.
    s.ShowTPDContentBeforeDownload = false;
    s.ShowResultAfterDownload = false;
    // Matches the promise in the plan's text that the parameters are saved in the EEPROM.
    s.SaveParameterAfterDownload = true;
    s.ShowFbcContentBeforeDownload = false;
    s.ShowFbcResultAfterDownload = false;
    // The pages get the settings only now, after all changes to them.
    for (const auto& page : session.Pages()) page->ApplySettings(s);
    session.SetStallLimit(CSession::kConsoleStallLimit);
    if (reporter != nullptr) reporter->Activity(i, name, "writing");
    CDeviceSteps steps(session);
    CStatusWindowModel window(host);
    // Passes an abort from the window on to the steps. The steps are declared before the window,
    // so the reference stays valid as long as the hook exists.
    window.SetAbortHook([&steps] { steps.SetAbortFlag(true); });
    window.Open(" Transfer list \"restore " + name + "\"");
    KeepLog(session, true);
    int errors = 0;
    std::string report;
    {
      // The hold lasts until the end of this block and is gone before the disconnect that follows.
      auto hold = session.Token().TryAcquire("transfer list");
      CTransferListRun run({host, steps, window, session.Clock(), CurrentLocalTime,
                            [&s](const std::string& f) { return s.NativePath(f); }});
      errors = run.Run(rows, false);
      report = run.ReportText();
    }
    if (session.ConnectionService() != nullptr) session.ConnectionService()->Disconnect();
    // The report goes into the snapshot's folder, with the device's folder name in it, so the
    // reports of several devices stay apart.
    const std::string reportPath =
        ReportFileName(Join(dir, "restore-" + d.record.folder + ".lst"), CurrentLocalTime());
    std::string writeError;
    if (WriteTextFile(reportPath, report, &writeError) == kTextFileOk) {
      outcome.reports.push_back(reportPath);
    } else {
      refuse("the report " + reportPath + " was not written: " + writeError);
    }
    ItemRecord done;
    done.item = "restore";
    done.file = reportPath;
    if (errors != 0) {
      done.result = kResultFailed;
      done.reason = errors < 0 ? "the run was aborted" : std::to_string(errors) + " steps failed";
      // A negative result means an aborted run and adds 1 to the total; otherwise the number of
      // failed steps is added, so 3 failed steps add 3.
      outcome.errors += errors < 0 ? 1 : errors;
      outcome.exitCode = kExitFailed;
    }
    if (reporter != nullptr) reporter->Item(i, name, done);
  }
  return outcome;
}

}  // namespace transfer::snapshot

namespace transfer::snapshot {

void CHostReporter::Activity(size_t, const std::string& name, const std::string& text) {
  // Each activity moves the progress on by one step, whatever the item's outcome.
  host_.StepProgress(++step_, name + ": " + text);
}

void CHostReporter::Item(size_t, const std::string& name, const ItemRecord& item) {
  std::string line = "snapshot " + name + ": " + item.item + " " + item.result;
  // The file is named only for an item that succeeded, the reason whenever there is one.
  if (!item.file.empty() && item.result == kResultOk) line += " (" + item.file + ")";
  if (!item.reason.empty()) line += ", " + item.reason;
  host_.AppendLine(line);
  host_.PumpEvents();
}

// Saves the device of the open session and tells the host how it went. It returns an exit code of
// the snapshot, of which the snapshot action makes 0 or 1. Problems found before the save starts
// give kExitUsage.
int SaveConnectedDevice(CSession& session, const std::string& dir, bool replace) {
  IHost& host = session.Host();
  if (!session.Connection().connected) {
    host.Error("snapshot: not connected (use the connect option)");
    return kExitUsage;
  }
  const auto path = ParseCommPath(session.Connection().path);
  const std::string name = path ? path.value.device : std::string("device");
  Options options;
  options.settings = session.Settings();
  options.replace = replace;
  options.clock = &session.Clock();
  options.program = "transfer";
  // The save uses the channel of this session, so it does not start while another operation holds
  // it; the message names the holder.
  if (session.Token().IsHeld()) {
    host.Error("snapshot: the channel is in use (" + session.Token().User() + ").");
    return kExitUsage;
  }
  host.AppendLine("snapshot of " + name + " into " + dir);
  // The total is 8 item names plus 2, which leaves room for steps beyond the items.
  host.BeginProgress(" Save snapshot ", static_cast<int>(ItemNames().size()) + 2);
  CHostReporter reporter(host);
  const SaveOutcome outcome =
      SaveSessionSnapshot(session, name, session.Settings().NativePath(dir), options, &reporter);
  host.EndProgress();
  // An error text means that no snapshot was put in place; a snapshot with failed items has no
  // error text and is reported below.
  if (!outcome.error.empty()) {
    host.Error("snapshot: " + outcome.error);
    return outcome.exitCode;
  }
  host.AppendLine(outcome.exitCode == kExitOk ? "snapshot saved: " + dir
                                              : "snapshot saved with failed items: " + dir);
  return outcome.exitCode;
}

}  // namespace transfer::snapshot
