#pragma once

// The whole-machine snapshot: every device of a machine saved as it is into one folder (a
// sub-folder per device and a manifest with a SHA-256 per file), compared with the live devices,
// and written back. Every item is read and written by the operation that owns it elsewhere in
// the program (boot project and flash services of the channel, the retain memory, the drive
// parameter upload with the automatic TPX choice, the master configuration upload and its
// comparison, the compact drive's cam data and CANopen transfers, the TPD comparison, the
// transfer list's download steps); this part only orders them and keeps the record.
//
// Threads: devices may be served at once (`jobs`), each on its own session, channel and link;
// the reporter is called from those threads.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "transfer/common/result.h"
#include "transfer/settings/global_settings.h"
#include "zeldra/clock.h"

namespace transfer {
class CSession;
class IHost;
}  // namespace transfer

namespace transfer::snapshot {

inline constexpr const char* kManifestFile = "manifest.json";
inline constexpr const char* kIdentificationFile = "identification.json";
inline constexpr const char* kPartialSuffix = ".partial";

// The items of a device, in the order they are saved (the names of --only).
inline constexpr const char* kItemIdentification = "identification";
inline constexpr const char* kItemBootProject = "bootproject";
inline constexpr const char* kItemRetain = "retain";
inline constexpr const char* kItemFlash = "flash";
inline constexpr const char* kItemDrive = "drive";
inline constexpr const char* kItemMaster = "master";
inline constexpr const char* kItemCam = "cam";
inline constexpr const char* kItemCanOpen = "canopen";
const std::vector<std::string>& ItemNames();

// The files of a device folder. The retain file and the compact drive's files carry the names
// a transfer list gives them (boot project + ".dat", TPD + ".kbin" / ".cos").
inline constexpr const char* kBootFile = "bootproject.bin";
inline constexpr const char* kRetainFile = "bootproject.bin.dat";
inline constexpr const char* kFlashFolder = "flash";
inline constexpr const char* kFlashDirectoryFile = "flash/directory.txt";
inline constexpr const char* kTpdFile = "drive.tpd";
inline constexpr const char* kTpxFile = "drive.tpx";
inline constexpr const char* kMasterFile = "master.ecm";
inline constexpr const char* kCamFile = "drive.tpd.kbin";
inline constexpr const char* kCanOpenFile = "drive.tpd.cos";

inline constexpr const char* kResultOk = "ok";
inline constexpr const char* kResultSkipped = "skipped";
inline constexpr const char* kResultFailed = "failed";

// Exit codes of the three commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // save/restore: a device or item failed; diff: differs
inline constexpr int kExitUsage = 2;   // bad command line; diff: not compared
inline constexpr int kExitNotCompared = 2;

// One device to serve: its name (the folder is made from it) and communication path.
struct Target {
  std::string name;
  std::string path;
};

// One item of a device as the manifest keeps it. `item` is an item name, for flash files
// "flash:NAME"; `file` is relative to the device folder (empty when nothing was written).
struct ItemRecord {
  std::string item;
  std::string file;
  uint64_t size = 0;
  std::string sha256;
  std::string result = kResultOk;
  std::string reason;  // skipped: why; failed: the error text
  bool operator==(const ItemRecord&) const = default;
};

struct DeviceRecord {
  std::string name;
  std::string path;
  std::string folder;  // the sub-folder's name
  std::vector<ItemRecord> items;
  bool Failed() const;
  const ItemRecord* Find(const std::string& item) const;
};

struct Manifest {
  int format = 1;
  std::string program;  // "tarvoctl 1.2.3"
  std::string started;  // ISO 8601 local time with offset
  std::string ended;
  std::vector<DeviceRecord> devices;
};

nlohmann::json ManifestJson(const Manifest& manifest);
// A failure with the reason when the text is no manifest of this form.
Result ParseManifest(const std::string& text, Manifest& manifest);

// What to save and how.
struct Options {
  std::string tpxFolder;     // where the drive's TPX is chosen; empty: AutoTpxFolder
  bool retainGiven = false;  // the range below, else the settings' range
  uint32_t retainStart = 0;
  uint32_t retainEnd = 0;           // 0: up to the first address the PLC rejects
  std::set<std::string> only;       // item names; empty: every item
  int jobs = 1;                     // devices served at once
  bool replace = false;             // an existing snapshot folder is replaced
  std::string program;              // the manifest's program line
  CGlobalSettings settings;         // the settings every device session starts from
  zeldra::IClock* clock = nullptr;  // the sessions' clock; null: the system clock
  bool Wants(const std::string& item) const;
};

// Reports the progress of the devices; called from the device threads, one call at a time.
class IReporter {
 public:
  virtual ~IReporter() = default;
  // A device's work starts (index into the targets) or one of its steps begins.
  virtual void Activity(size_t device, const std::string& name, const std::string& text) = 0;
  // An item of a device ended (saved, compared or written).
  virtual void Item(size_t device, const std::string& name, const ItemRecord& item) = 0;
};

// "A-Za-z0-9._-" kept, anything else '_', no leading '.', at most 64 bytes, "device" when
// nothing is left; "-2", "-3" ... appended until it differs from every name in `taken`.
std::string FolderName(const std::string& deviceName, const std::set<std::string>& taken);

// Runs `work(i)` for i in 0..count-1 on up to `jobs` threads at once.
void ForEachParallel(size_t count, int jobs, const std::function<void(size_t)>& work);

// Saves one device into `folder` (created) over the session's open channel: every wanted item
// in order, each file's size and checksum. Used by the program's own "save snapshot".
DeviceRecord SaveDevice(CSession& session, const std::string& folder, const Options& options,
                        IReporter* reporter, size_t index, const std::string& name);

// The whole save: refuses a symbolic link at DIR or DIR.partial and an existing DIR without
// `replace`; writes into DIR.partial, renames it to DIR when every device is done (also when some
// failed: the manifest tells which). `error` holds a refusal. kExitOk, kExitFailed, kExitUsage.
struct SaveOutcome {
  int exitCode = kExitOk;
  std::string error;
  Manifest manifest;
};
SaveOutcome SaveSnapshot(const std::vector<Target>& targets, const std::string& dir,
                         const Options& options, IReporter* reporter);
// The same for the one device of an open session (the program's "save snapshot").
SaveOutcome SaveSessionSnapshot(CSession& session, const std::string& name, const std::string& dir,
                                const Options& options, IReporter* reporter);

// Reads DIR's manifest and checks every "ok" file against its size and checksum; `edited` gets
// one line per file that changed or went missing.
Result LoadSnapshot(const std::string& dir, Manifest& manifest, std::vector<std::string>& edited);

// One difference of an item.
struct Difference {
  std::string item;
  std::string text;
};
struct DeviceDiff {
  std::string name;
  bool compared = false;  // the device was reached and its snapshot was whole
  std::string error;
  std::vector<std::string> edited;  // snapshot files changed since they were saved
  std::vector<Difference> differences;
  std::vector<std::string> same;  // items found equal
};
struct DiffOutcome {
  int exitCode = kExitOk;  // 0 same, 1 differs, 2 not compared
  std::string error;
  std::vector<DeviceDiff> devices;
};
// Compares the devices of the snapshot at `dir` with the live ones; `targets` names the paths
// (by device name; one target for a snapshot of one device may have any name), empty: the
// manifest's paths.
DiffOutcome DiffSnapshot(const std::string& dir, const std::vector<Target>& targets,
                         const Options& options, IReporter* reporter);
nlohmann::json DiffJson(const DiffOutcome& outcome);
std::string DiffText(const DiffOutcome& outcome);

// Restore --------------------------------------------------------------------------------------
// The communication path of a snapshot's device: the target of its name, the one target of a
// snapshot of one device, else (no targets given) the path the manifest recorded; empty: none.
std::string TargetPath(const DeviceRecord& device, const std::vector<Target>& targets,
                       size_t devices);

struct RestorePlan {
  struct Device {
    DeviceRecord record;
    std::string path;
    std::string folder;              // the device's snapshot folder
    std::vector<std::string> steps;  // what is written, in order
  };
  std::vector<Device> devices;
  std::string Text() const;
};
struct RestoreOptions {
  std::set<std::string> only;
  bool force = false;               // write to a device whose identification differs
  zeldra::IClock* clock = nullptr;  // the sessions' clock; null: the system clock
};
// The plan, or a failure with the reason (an unreadable or edited snapshot).
Result PlanRestore(const std::string& dir, const std::vector<Target>& targets,
                   const RestoreOptions& options, RestorePlan& plan);
struct RestoreOutcome {
  int exitCode = kExitOk;
  std::vector<std::string> refused;  // "device: why"
  std::vector<std::string> reports;  // the report files written
  int errors = 0;
};
// Writes the plan back through the transfer list's steps, one list run per device, each
// writing its report (the transfer list's form) into the snapshot folder.
RestoreOutcome RunRestore(const RestorePlan& plan, const RestoreOptions& options,
                          const CGlobalSettings& settings, const std::string& dir,
                          IReporter* reporter);

// The program's own snapshot --------------------------------------------------------------------

// Reports into the session's host: one log line per item and the activity in the host's
// progress window (Begin/Step/End), whose Cancel is not offered: a save runs to its end. Used on
// the session's thread only.
class CHostReporter : public IReporter {
 public:
  explicit CHostReporter(IHost& host) : host_(host) {}
  void Activity(size_t device, const std::string& name, const std::string& text) override;
  void Item(size_t device, const std::string& name, const ItemRecord& item) override;

 private:
  IHost& host_;
  int step_ = 0;
};

// Saves the connected device of the session into `dir` (TPX folder AutoTpxFolder, retain range
// of the settings), logging every item through the host's progress window and message log.
// kExitOk, kExitFailed (an item failed), kExitUsage (refused: not connected, DIR exists, link).
int SaveConnectedDevice(CSession& session, const std::string& dir, bool replace);

}  // namespace transfer::snapshot
