// The Python module "tarvo": the library's PLC channel, drive transfer and parameter files as
// Python classes. Every call that talks to a device releases the GIL while it runs; a progress
// callable and Ctrl-C reach a running transfer through the channel's progress callback.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tarvo_version.h"
#include "tools/tarvoctl/plc_address.h"
#include "tools/tarvoctl/plc_session.h"
#include "transfer/common/comm_path.h"
#include "transfer/common/files.h"
#include "transfer/drive/drive_texts.h"
#include "transfer/drive/tpd_compare.h"
#include "transfer/plc/plc_status.h"
#include "transfer/plc/retain_memory.h"
#include "transfer/ui/console_host.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/drive_parameter_value_list.h"
#include "zeldra/replace_file.h"
#include "zeldra/updown/up_down.h"

namespace py = pybind11;
using FilePath = std::filesystem::path;  // str or os.PathLike from Python

namespace {

constexpr uint32_t kBootUploadCapacity = 64u << 20;   // bytes a boot project may have
constexpr size_t kDownloadLimit = size_t{256} << 20;  // bytes of a file to download
constexpr int kMaxReadAddresses = 256;
constexpr int kMaxErrorCodes = 63;
constexpr uint8_t kFlashEntryInUse = 0x3F;
constexpr int kCancelled = 1;  // the code of a transfer ended by the progress callable

// The exception classes, made when the module is imported.
PyObject* gError = nullptr;
PyObject* gLinkError = nullptr;
PyObject* gRefusedError = nullptr;
PyObject* gTimeoutError = nullptr;

// Raises `type` with `.code` and `.text`; str() of the exception is "WHAT: TEXT (code C)".
// Needs the GIL.
[[noreturn]] void Raise(PyObject* type, const std::string& what, int code,
                        const std::string& text) {
  const std::string message = what + ": " + text + " (code " + std::to_string(code) + ")";
  py::object e = py::reinterpret_borrow<py::object>(type)(message);
  e.attr("code") = code;
  e.attr("text") = text;
  PyErr_SetObject(type, e.ptr());
  throw py::error_already_set();
}

std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(seconds));
}

// The progress of one transfer: the stall watch of tarvoctl, pending signals (Ctrl-C) and the
// caller's callable progress(position, total, text), where returning False cancels. Called on
// the thread that runs the transfer, without the GIL; takes it for the Python part.
class Progress : public CPcos::CProgressCallback, public CUpDown::CUpDownProgressCallback {
 public:
  // `channel` is null for the drive transfers; then positions are the operation's steps.
  Progress(CPcos* channel, double stallSeconds, py::object callable, uint64_t total)
      : callable_(std::move(callable)), total_(total), channel_(channel) {
    if (channel != nullptr) {
      stall_.emplace(*channel, channel->Clock(), false);
      stall_->SetLimit(stallSeconds);
    }
  }
  // Destroyed with the GIL held (after the transfer), as its Python objects need.
  ~Progress() override = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void BeginProgress(int steps) override {
    if (stall_) stall_->BeginProgress(steps);
    steps_ = steps;
  }
  bool StepProgress(int position, const char* text) override {
    if (stall_ && !stall_->StepProgress(position, text)) return false;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
      error_.emplace();
      return false;
    }
    if (callable_.is_none()) return true;
    try {
      const uint64_t at =
          channel_ != nullptr ? channel_->TransferredBytes() : static_cast<uint64_t>(position);
      const uint64_t of = channel_ != nullptr ? total_ : static_cast<uint64_t>(steps_);
      const py::object answer =
          callable_(at, of != 0 ? py::int_(of) : py::object(py::none()), py::str(text));
      if (answer.ptr() == Py_False) {
        cancelled_ = true;
        return false;
      }
    } catch (py::error_already_set& e) {
      error_.emplace(std::move(e));
      return false;
    }
    return true;
  }
  void EndProgress() override {}

  // After the transfer, with the GIL: raises what ended it from the Python side.
  void Check(const char* what) {
    if (error_) {
      py::error_already_set e = std::move(*error_);
      error_.reset();
      throw e;
    }
    if (cancelled_) Raise(gError, what, kCancelled, "cancelled by the progress callable");
    if (stall_ && stall_->Stalled()) {
      std::ostringstream text;
      text << "no progress for " << stall_->Limit() << " s";
      Raise(gTimeoutError, what, kCancelled, text.str());
    }
  }

 private:
  py::object callable_;
  uint64_t total_;
  CPcos* channel_;
  std::optional<tarvoctl::StallProgress> stall_;
  int steps_ = 0;
  bool cancelled_ = false;
  std::optional<py::error_already_set> error_;
};

// The address syntax of tarvoctl's read and write; raises ValueError for a bad one.
CPcos::StructParamDef Address(const std::string& text) {
  const auto parsed = tarvoctl::ParseIecAddress(text);
  if (!parsed) throw py::value_error(parsed.text);
  const tarvoctl::IecAddress& a = parsed.value;
  return {a.offset, static_cast<CPcos::eVARIABLEN_BEREICH>(a.area), a.size,
          static_cast<uint32_t>(a.letter), a.bit};
}

class Plc {
 public:
  Plc(std::string path, double timeout, double stall)
      : path_(std::move(path)), timeout_(timeout), stall_(stall) {
    if (!(timeout >= 0) || !(stall >= 0)) throw py::value_error("timeout and stall are >= 0");
    if (const auto parsed = transfer::ParseCommPath(path_); !parsed) {
      throw py::value_error(parsed.text);
    }
  }
  // Closing logs out, which may wait for the PLC: without the GIL.
  ~Plc() {
    if (!channel_) return;
    try {
      py::gil_scoped_release nogil;
      channel_.reset();
    } catch (...) {
      channel_.reset();
    }
  }
  Plc(const Plc&) = delete;
  Plc& operator=(const Plc&) = delete;

  void Open() {
    if (channel_) return;
    const transfer::CommPath parsed = transfer::ParseCommPath(path_).value;
    auto channel = std::make_unique<CPcos>(&zeldra::SystemClock());
    int r = 0;
    {
      py::gil_scoped_release nogil;
      r = channel->OpenChannel(parsed.driver.c_str(), parsed.parameters.c_str(), 0, 1);
    }
    const CPcos::CallStatus login = channel->GetLastCallStatus();
    std::string reason;
    int code = 0;
    if (r != 0 || !channel->IsLoggedIn()) {
      code = channel->GetLastCommErrorCode();
      reason = channel->GetLastCommErrorMessage();
    } else if (login.worst != 0) {
      // A refusal, or a line that echoes the request: no PLC session.
      code = login.worst;
      reason = "the login was not answered by a PLC (status " + std::to_string(login.worst) + ")";
    } else {
      channel_ = std::move(channel);
      return;
    }
    {
      py::gil_scoped_release nogil;
      channel.reset();
    }
    Raise(gLinkError, "open " + path_, code, reason);
  }

  void Close() {
    if (!channel_) return;
    py::gil_scoped_release nogil;
    channel_.reset();
  }

  bool IsOpen() const { return channel_ != nullptr; }

  CPcos& Channel() {
    if (!channel_) Raise(gLinkError, "tarvo.Plc", -1, "not connected (use 'with' or open())");
    return *channel_;
  }

  // Raises the channel's code and text after a failed call: LinkError once the link is gone,
  // TimeoutError for a PLC that did not answer, Error else.
  [[noreturn]] void Fail(const std::string& what, int result) {
    CPcos& c = Channel();
    const int code = c.GetLastCommErrorCode();
    std::string text = c.GetLastCommErrorMessage();
    if (result == -1 && !c.GetCallRefusal().empty()) text = c.GetCallRefusal();
    PyObject* type = gError;
    if (!c.IsLoggedIn()) {
      type = gLinkError;
    } else if (code == -2) {
      type = gTimeoutError;
    }
    Raise(type, what, code, text);
  }

  // Raises RefusedError when an answer of the last call carried a refusal; `names` name the
  // call's elements.
  void CheckRefusal(const std::string& what, const std::vector<std::string>& names = {}) {
    const CPcos::CallStatus call = Channel().GetLastCallStatus();
    if ((call.worst & CPcos::kRefusalBits) == 0) return;
    std::string where = what;
    if (call.firstRefused >= 0 && static_cast<size_t>(call.firstRefused) < names.size()) {
      where += " " + names[static_cast<size_t>(call.firstRefused)];
    } else if (call.firstRefused < 0 && names.size() == 1) {
      where += " " + names[0];
    } else if (call.firstRefused >= 0 && names.empty()) {
      where += " (block " + std::to_string(call.firstRefused + 1) + ")";
    }
    Raise(gRefusedError, where, call.refusedCode,
          call.refusedText[0] != '\0' ? call.refusedText : "refused, no reason given");
  }

  // Runs `call` without the GIL.
  template <class F>
  int Unlocked(F&& call) {
    CPcos& c = Channel();
    py::gil_scoped_release nogil;
    return call(c);
  }

  // Runs a file transfer with its progress; raises what ended it early.
  template <class F>
  int Transfer(const char* what, const py::object& callable, uint64_t total, F&& call) {
    CPcos& c = Channel();
    Progress progress(&c, stall_, callable, total);
    c.SetProgressCallback(progress);
    int r = 0;
    {
      py::gil_scoped_release nogil;
      r = call(c);
      c.ClearProgressCallback();
    }
    progress.Check(what);
    return r;
  }

  // A transfer succeeded when it ran to its end, the PLC accepted it and no block and no end
  // request was refused on the way.
  void TransferOutcome(const char* what, int result) {
    if (result != 0 || Channel().GetLastCommErrorCode() != 0) Fail(what, result);
    CheckRefusal(what);
  }

  py::dict Status() {
    transfer::PlcStatusFields s;
    const int r = Unlocked([&](CPcos& c) { return transfer::ReadPlcStatus(c, s); });
    if (r != 0) Fail("status", r);
    py::dict d;
    d["state"] = s.state;
    d["state_code"] = s.stateCode;
    d["operating_system"] = py::bytes(s.operatingSystem).attr("decode")("latin-1");
    d["firmware"] = py::bytes(s.firmware).attr("decode")("latin-1");
    d["plc_type"] = s.plcType.empty() ? py::object(py::none()) : py::object(py::str(s.plcType));
    d["project"] = py::bytes(s.project).attr("decode")("latin-1");
    d["boot_project"] = py::bytes(s.bootProject).attr("decode")("latin-1");
    d["errors_pending"] = s.errorsPending;
    return d;
  }

  std::string State() {
    PLCState state{};
    const int r = Unlocked([&](CPcos& c) { return c.GetPLCState1(&state); });
    if (r != 0) Fail("state", r);
    return PlcStateText(state.state) + 1;
  }

  // Sends the state command `name` and waits for its state like tarvoctl's "state".
  std::string Command(const std::string& name, std::optional<double> wait) {
    const transfer::PlcStateCommand* command = transfer::FindPlcStateCommand(name);
    if (command == nullptr) throw py::value_error("no state command " + name);
    const std::string what = "state " + name;
    int r = Unlocked([&](CPcos& c) { return c.SetPLCState(command->command); });
    if (r != 0) Fail(what, r);
    CheckRefusal(what);
    if (Channel().GetLastCallStatus().answers == 0 || !Channel().IsLoggedIn()) {
      Raise(Channel().IsLoggedIn() ? gError : gLinkError, what, Channel().GetLastCommErrorCode(),
            "no valid answer from the PLC (" + Channel().GetLastCommErrorMessage() + ")");
    }
    if (command->target == 0) return State();
    const double seconds = wait.value_or(timeout_);
    bool reached = false;
    PLCState last{};
    r = Unlocked([&](CPcos& c) {
      return transfer::AwaitPlcState(c, command->target, Milliseconds(seconds), reached, last);
    });
    if (r != 0) Fail(what, r);
    if (!reached) {
      std::ostringstream text;
      text << "the PLC reports" << PlcStateText(last.state) << " after " << seconds << " s, not"
           << PlcStateText(command->target);
      Raise(gTimeoutError, what, 0, text.str());
    }
    return PlcStateText(last.state) + 1;
  }

  std::string Start(const std::string& kind, std::optional<double> wait) {
    if (kind != "cold" && kind != "warm") throw py::value_error("kind is \"cold\" or \"warm\"");
    return Command(kind, wait);
  }

  py::object Read(const py::args& args) {
    if (args.empty() || args.size() > kMaxReadAddresses) {
      throw py::value_error("read takes 1 to 256 addresses");
    }
    std::vector<std::string> names;
    std::vector<CPcos::StructParamDef> defs;
    names.reserve(args.size());
    defs.reserve(args.size());
    for (const auto& a : args) {
      names.push_back(py::cast<std::string>(a));
      defs.push_back(Address(names.back()));
    }
    const int count = static_cast<int>(defs.size());
    std::vector<uint32_t> values(defs.size());
    const int r = Unlocked([&](CPcos& c) {
      int handle = 0;
      int rc = c.InitReading(defs.data(), count, handle);
      if (rc != 0 || (c.GetLastCallStatus().worst & CPcos::kRefusalBits) != 0) return rc;
      return c.ReadVariables(values.data(), count, handle);
    });
    if (r != 0) Fail("read", r);
    CheckRefusal("read", names);
    // As tarvoctl --json read gives them: bytes signed (the channel widens them with their
    // sign), words and double words unsigned.
    const auto value = [&](size_t i) {
      return defs[i].size == 1 ? py::int_(static_cast<int32_t>(values[i])) : py::int_(values[i]);
    };
    if (values.size() == 1) return value(0);
    py::list out;
    for (size_t i = 0; i < values.size(); ++i) out.append(value(i));
    return out;
  }

  void Write(const py::dict& items) {
    if (items.empty()) return;
    std::vector<CPcos::StructParamDef> defs;
    std::vector<uint32_t> values;
    std::vector<std::string> names;
    for (const auto& [key, value] : items) {
      names.push_back(py::cast<std::string>(key));
      const auto address = tarvoctl::ParseIecAddress(names.back());
      if (!address) throw py::value_error(address.text);
      const tarvoctl::IecAddress& a = address.value;
      const std::string text =
          py::cast<std::string>(py::str(py::int_(py::reinterpret_borrow<py::object>(value))));
      const auto parsed = tarvoctl::ParseIecValue(text, a.size, a.bit < 8);
      if (!parsed) throw py::value_error(parsed.text + " at " + names.back());
      const uint32_t pattern = parsed.value;
      defs.push_back(Address(names.back()));
      values.push_back(pattern);
    }
    const int r = Unlocked([&](CPcos& c) {
      return c.WriteVariables(defs.data(), values.data(), static_cast<int>(defs.size()));
    });
    if (r != 0) Fail("write", r);
    CheckRefusal("write", names);
  }

  std::vector<uint32_t> Errors() {
    uint32_t codes[kMaxErrorCodes] = {};
    const int n = Unlocked([&](CPcos& c) { return c.ReadClearPlcErrors(codes, kMaxErrorCodes); });
    if (n < 0) Fail("errors", n);
    CheckRefusal("errors");
    return {codes, codes + n};
  }

  static std::vector<uint8_t> ReadDownload(const std::string& file) {
    const transfer::ReadResult content = transfer::ReadWholeFile(file, kDownloadLimit);
    if (!content.ok) {
      Raise(gError, "read " + file, -1,
            content.tooLarge ? "the file is larger than 256 MiB" : "cannot read the file");
    }
    if (content.text.empty()) Raise(gError, "read " + file, -1, "the file is empty");
    return {content.text.begin(), content.text.end()};
  }

  static void WriteResult(const std::string& file, const std::vector<uint8_t>& data) {
    std::string error;
    if (!zeldra::WriteFileReplacing(
            file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
            &error)) {
      Raise(gError, "write " + file, -1, error);
    }
  }

  size_t BootDownload(const FilePath& file, const py::object& progress) {
    const std::vector<uint8_t> bytes = ReadDownload(file.string());
    const int r = Transfer("boot_download", progress, bytes.size(), [&](CPcos& c) {
      return c.SendBootProject(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
    });
    TransferOutcome("boot_download", r);
    return bytes.size();
  }

  size_t Upload(const char* what, const char* name, uint32_t capacity, uint64_t total,
                const std::string& file, const py::object& progress) {
    std::vector<uint8_t> data;
    const int r = Transfer(what, progress, total, [&](CPcos& c) {
      return name == nullptr ? c.UploadBootProject(data, capacity, 1)
                             : c.UploadFile(data, capacity, name, 1);
    });
    TransferOutcome(what, r);
    WriteResult(file, data);
    return data.size();
  }

  size_t BootUpload(const FilePath& file, const py::object& progress) {
    return Upload("boot_upload", nullptr, kBootUploadCapacity, 0, file.string(), progress);
  }

  void BootRemove(const py::object& progress) {
    const int r =
        Transfer("boot_remove", progress, 0, [](CPcos& c) { return c.RemoveBootProject(1); });
    TransferOutcome("boot_remove", r);
  }

  std::unique_ptr<t_FlashFileDirectory> Directory() {
    auto dir = std::make_unique<t_FlashFileDirectory>();
    const int r = Unlocked([&](CPcos& c) { return c.UploadFlashFileDirectory(dir.get(), 1); });
    TransferOutcome("flash_dir", r);
    return dir;
  }

  py::dict FlashDir() {
    const auto dir = Directory();
    py::list files;
    for (const auto& e : dir->entries) {
      if (e.inUse != kFlashEntryInUse) continue;
      py::dict f;
      f["name"] =
          py::bytes(std::string(e.name, strnlen(e.name, sizeof e.name))).attr("decode")("latin-1");
      f["size"] = e.size;
      files.append(f);
    }
    py::dict d;
    d["free_bytes"] = dir->freeBytes;
    d["files"] = dir->fileCount;
    d["downloads_possible"] = dir->downloadWord != 0;
    d["entries"] = files;
    return d;
  }

  size_t FlashUpload(const std::string& name, const FilePath& path, const py::object& progress) {
    const std::string file = path.string();
    const auto dir = Directory();
    for (const auto& e : dir->entries) {
      if (e.inUse != kFlashEntryInUse ||
          std::string(e.name, strnlen(e.name, sizeof e.name)) != name) {
        continue;
      }
      if (e.size == 0) {
        WriteResult(file, {});
        return 0;
      }
      // No file is larger than the flash that holds it, whatever its entry says.
      const uint32_t capacity = dir->sizeWord != 0 ? std::min(e.size, dir->sizeWord) : e.size;
      return Upload("flash_upload", name.c_str(), capacity, capacity, file, progress);
    }
    Raise(gError, "flash_upload", -1, "no flash file " + name);
  }

  size_t FlashDownload(const FilePath& file, const std::string& name, const py::object& progress) {
    const std::vector<uint8_t> bytes = ReadDownload(file.string());
    const int r = Transfer("flash_download", progress, bytes.size(), [&](CPcos& c) {
      return c.SendFile(bytes.data(), static_cast<uint32_t>(bytes.size()), name.c_str(), 0);
    });
    TransferOutcome("flash_download", r);
    return bytes.size();
  }

  // The retain words through the boot project page's reader, writer and word loop; its log
  // lines give the reason of a failure.
  void Retain(const char* what, bool upload, const std::string& file, uint32_t start,
              uint32_t end) {
    CPcos& c = Channel();
    std::ostringstream out;
    std::ostringstream err;
    int r = 0;
    std::string log;
    {
      py::gil_scoped_release nogil;
      transfer::CConsoleHost host(out, err);
      transfer::CRetainMemory retain(host, c);
      r = upload ? retain.UploadTo(file, start, end)
                 : retain.DownloadFrom(file, start, end, nullptr);
      log = host.LogText();
    }
    if (r == 0) return;
    if (!c.IsLoggedIn()) Fail(what, r);
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    Raise(gError, what, r, log.empty() ? err.str() : log);
  }

  const std::string& Path() const { return path_; }
  double Timeout() const { return timeout_; }

 private:
  std::string path_;
  double timeout_;
  double stall_;
  std::unique_ptr<CPcos> channel_;
};

// The drive controller behind a PLC, with its definition file.
class Drive {
 public:
  Drive(Plc& plc, const FilePath& tpx, std::optional<uint32_t> writeEnableWord,
        std::optional<uint32_t> unlockValue)
      : plc_(plc), tpx_(tpx.string()) {
    if (writeEnableWord) updown_.SetWriteEnableWord(*writeEnableWord);
    if (unlockValue) updown_.SetUnlockValue(*unlockValue);
  }

  py::dict Identify() {
    uint16_t type = 0, firmwareType = 0, id = 0, version = 0, table = 0;
    std::string powerUnit;
    const int r = plc_.Unlocked([&](CPcos& c) {
      return CUpDown::TesteTarvoDrive(c, type, firmwareType, id, version, table, powerUnit);
    });
    if (r != DRIVE_ID_OK && r != DRIVE_ID_POWER_UNIT_FAILED) {
      Result("identify", CUpDown::Operation::Identify, r);
    }
    char versionText[16];
    std::snprintf(versionText, sizeof versionText, "%u.%02u", version / 100u, version % 100u);
    py::dict d;
    d["controller_type"] = type;
    d["firmware_type"] = firmwareType;
    d["firmware_identifier"] = id;
    d["firmware_version"] = std::string(versionText);
    d["parameter_table_version"] = table;
    d["power_unit"] = py::bytes(powerUnit).attr("decode")("latin-1");
    d["description"] = transfer::LongDriveDescription(version, id, type, firmwareType, table);
    d["model"] = transfer::ShortDriveDescription(type, id);
    return d;
  }

  void Upload(const FilePath& path, const std::string& comment, unsigned long options,
              const py::object& progress) {
    const std::string tpd = path.string();
    updown_.comment = comment;
    Run("upload", CUpDown::Operation::Upload, progress,
        [&](CPcos& c) { return updown_.ParameterUpload(c, tpx_.c_str(), tpd.c_str(), options); });
  }

  void Download(const FilePath& path, unsigned long options, const py::object& progress) {
    const std::string tpd = path.string();
    Run("download", CUpDown::Operation::Download, progress,
        [&](CPcos& c) { return updown_.ParameterDownload(c, tpx_.c_str(), tpd.c_str(), options); });
  }

  void EepromSave(const py::object& progress) {
    Run("eeprom_save", CUpDown::Operation::Eeprom, progress,
        [&](CPcos& c) { return updown_.ParameterToEeprom(c, tpx_.c_str(), 0); });
  }

  void Defaults(const py::object& progress) {
    Run("defaults", CUpDown::Operation::Defaults, progress,
        [&](CPcos& c) { return updown_.DefaultAllParameters(c, tpx_.c_str(), 0); });
  }

  const std::string& Tpx() const { return tpx_; }

 private:
  template <class F>
  void Run(const char* what, CUpDown::Operation op, const py::object& callable, F&& call) {
    CPcos& c = plc_.Channel();
    Progress progress(nullptr, 0, callable, 0);
    updown_.SetProgressCallback(&progress);
    int r = 0;
    {
      py::gil_scoped_release nogil;
      r = call(c);
    }
    updown_.SetProgressCallback(nullptr);
    progress.Check(what);
    Result(what, op, r);
  }

  // Raises for a result other than 0. An operation that failed because the link to the PLC
  // went down says so: the library then judges the drive by the words it could not read.
  void Result(const char* what, CUpDown::Operation op, int r) {
    if (r == 0) return;
    CPcos& c = plc_.Channel();
    if (!c.IsLoggedIn()) {
      Raise(gLinkError, what, r,
            "the link to the PLC was lost (" + c.GetLastCommErrorMessage() + ")");
    }
    PyObject* type = gError;
    if (r == UPDOWN_START_TIMEOUT || r == UPDOWN_DONE_TIMEOUT) type = gTimeoutError;
    if (r == UPDOWN_STATE_REFUSES || r == UPDOWN_WRITE_FAILED) type = gRefusedError;
    Raise(type, what, r, CUpDown::ResultText(op, r));
  }

  Plc& plc_;
  std::string tpx_;
  CUpDown updown_;
};

// One definition of a TPX file, as Python sees it.
struct TpxEntry {
  uint32_t number;
  uint32_t key;
  int32_t dataSet;
  std::string type;
  uint32_t arrayLength;
  std::string lowLimit;
  std::string highLimit;
  std::string defaultValue;
  std::string unit;
  std::string name;
  std::string description;
  uint32_t flags;
  uint32_t address;
};

class Tpx {
 public:
  explicit Tpx(const FilePath& path) : path_(path.string()) {
    bool ok = false;
    {
      py::gil_scoped_release nogil;
      ok = def_.ReadDefFile(path_.c_str());
    }
    if (!ok) Raise(gError, "tarvo.Tpx", UPDOWN_TPX_UNREADABLE, "cannot read " + path_);
    zeldra::CDriveParameter p;
    for (unsigned i = 0; i < def_.GetParameterCount(); ++i) {
      if (!def_.GetParameterByLfdNr(i, p)) continue;
      entries_.push_back({p.number, p.key, p.dataSet, p.GetDataTypeString(), p.arrayLength,
                          p.lowLimit, p.highLimit, p.defaultValue, p.unit, p.name, p.description,
                          p.flags, p.address});
    }
  }

  const std::vector<TpxEntry>& Entries() const { return entries_; }

  py::object Find(std::optional<uint32_t> key, std::optional<uint32_t> number, int dataSet) const {
    if (key.has_value() == number.has_value()) {
      throw py::value_error("find takes key= or number=");
    }
    unsigned index = 0;
    const bool found = key ? def_.GetLfdNrByKey(*key, dataSet, index)
                           : def_.GetLfdNrByPID(*number, dataSet, index);
    if (!found || index >= entries_.size()) return py::none();
    return py::cast(entries_[index]);
  }

  const zeldra::CDriveParaDef& Definitions() const { return def_; }
  const std::string& Path() const { return path_; }
  uint32_t ControllerType() const { return def_.controllerType; }
  uint32_t TableVersion() const { return def_.paramTableVersion; }
  const std::string& FirmwareVersion() const { return def_.firmwareVersion; }

 private:
  std::string path_;
  zeldra::CDriveParaDef def_;
  std::vector<TpxEntry> entries_;
};

struct TpdValue {
  uint32_t key;
  int32_t dataSet;
  uint32_t number;
  uint32_t index;
  std::string text;
  std::string name;
};

class Tpd {
 public:
  explicit Tpd(const FilePath& path) : path_(path.string()) {
    int r = 0;
    {
      py::gil_scoped_release nogil;
      r = list_.FillFromTPD(path_.c_str());
    }
    if (r != zeldra::TPD_READ_OK)
      Raise(gError, "tarvo.Tpd", UPDOWN_TPD_FAILED, "cannot read " + path_);
    zeldra::POSITION pos = list_.GetStartPosition();
    zeldra::CDriveParameterValue v;
    while (pos != 0 && list_.GetNext(pos, v) != 0) {
      values_.push_back({v.Key(), v.DataSet(), v.number, v.arrayIndex, v.valueText, v.name});
    }
  }

  const std::vector<TpdValue>& Values() const { return values_; }
  py::object Find(uint32_t key, int dataSet, uint32_t index) const {
    zeldra::CDriveParameterValue v;
    if (list_.FindParameterValueByKey(v, key, dataSet, index) == 0) return py::none();
    return py::cast(TpdValue{v.Key(), v.DataSet(), v.number, v.arrayIndex, v.valueText, v.name});
  }
  const std::string& Path() const { return path_; }
  const zeldra::CDriveParameterValueList& List() const { return list_; }

 private:
  std::string path_;
  zeldra::CDriveParameterValueList list_;
  std::vector<TpdValue> values_;
};

std::string PathOf(const py::object& o) {
  if (py::isinstance<Tpd>(o)) return o.cast<const Tpd&>().Path();
  if (py::isinstance<Tpx>(o)) return o.cast<const Tpx&>().Path();
  return py::cast<std::string>(py::module_::import("os").attr("fspath")(o));
}

py::dict CompareTpd(const py::object& a, const py::object& b, const py::object& tpx,
                    bool retainOnly, bool differencesOnly, bool downloadOnly) {
  const std::string fileA = PathOf(a);
  const std::string fileB = PathOf(b);
  const std::string fileTpx = PathOf(tpx);
  transfer::CompareOptions options;
  options.retainOnly = retainOnly;
  options.differencesOnly = differencesOnly;
  options.downloadOnly = downloadOnly;
  transfer::CompareOutcome outcome;
  std::string report;
  {
    py::gil_scoped_release nogil;
    outcome = transfer::CompareTpdFiles(fileA, fileB, fileTpx, options);
    report = transfer::CompareReport(transfer::CompareHeading(fileA, fileB, "", options), outcome,
                                     false);
  }
  if (outcome.result != 0) {
    Raise(gError, "compare_tpd", outcome.result,
          outcome.message.empty() ? "the files cannot be compared" : outcome.message);
  }
  py::dict d;
  d["differences"] = outcome.differences;
  d["equal"] = outcome.differences == 0;
  d["lines"] = py::bytes(outcome.lines).attr("decode")("latin-1");
  d["report"] = py::bytes(report).attr("decode")("latin-1");
  return d;
}

PyObject* MakeError(py::module_& m, const char* name, PyObject* base, const char* doc) {
  const std::string full = std::string("tarvo.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(full.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  py::object t = py::reinterpret_borrow<py::object>(type);
  t.attr("code") = 0;
  t.attr("text") = "";
  m.add_object(name, t);
  return type;
}

constexpr const char* kProgressDoc =
    "progress: an optional callable progress(position, total, text), called between the "
    "frames; position counts the bytes moved, total is the size or None when unknown. "
    "Returning False cancels the transfer (tarvo.Error, code 1). Ctrl-C cancels it too and "
    "raises KeyboardInterrupt; the channel stays usable.";

}  // namespace

PYBIND11_MODULE(tarvo, m) {
  m.doc() =
      "Tarvo PLCs and drive controllers from Python.\n\n"
      "    import tarvo\n"
      "    with tarvo.Plc(\"line3 : -ip 127.0.0.1 -p 10001 -TO2000 : SOCOMM.DLL\") as plc:\n"
      "        print(plc.status()[\"firmware\"])\n"
      "        plc.write({\"%MD3.100\": 42})\n"
      "        print(plc.read(\"%MD3.100\"))\n\n"
      "Paths are communication paths as tarvoctl -c takes them (device : link parameters : "
      "driver). Addresses are IEC direct addresses as tarvoctl read and write take them "
      "(%MD3.100, %MW100, %MX1.5.3, %IB0). Every failure raises tarvo.Error or one of its "
      "subclasses; the GIL is released while a device is asked, so threads can serve "
      "several PLCs at once.";

  m.attr("__version__") = TARVO_VERSION;

  gError = MakeError(m, "Error", PyExc_Exception,
                     "A failure of the channel, the PLC or a file. .code is the library's result "
                     "or error code, .text its reason.");
  gLinkError =
      MakeError(m, "LinkError", gError, "The link to the PLC could not be opened or was lost.");
  gRefusedError = MakeError(m, "RefusedError", gError,
                            "The PLC or the drive refused the request (an unknown address, a "
                            "state that does not allow it).");
  gTimeoutError = MakeError(m, "TimeoutError", gError,
                            "No answer, no progress or not the awaited state within the limit.");

  py::class_<Plc>(m, "Plc",
                  "A PLC reached over a communication path. A context manager: the channel "
                  "opens (and logs in) on enter and closes on exit; open() and close() do the "
                  "same by hand.")
      .def(py::init<std::string, double, double>(), py::arg("path"), py::arg("timeout") = 10.0,
           py::arg("stall") = 30.0,
           "path: 'device : link parameters : driver', e.g. "
           "'sim : -ip 127.0.0.1 -p 10001 -TO2000 : SOCOMM.DLL'. timeout: seconds stop(), "
           "start() and reset() wait for the state. stall: seconds a transfer may make no "
           "progress before it ends with TimeoutError (0 waits for ever).")
      .def("open", &Plc::Open, "Opens the channel and logs in; LinkError when that fails.")
      .def("close", &Plc::Close, "Closes the channel (logs out).")
      .def(
          "__enter__",
          [](Plc& p) -> Plc& {
            p.Open();
            return p;
          },
          py::return_value_policy::reference_internal)
      .def("__exit__", [](Plc& p, const py::args&) { p.Close(); })
      .def_property_readonly("is_open", &Plc::IsOpen, "Whether the channel is open.")
      .def_property_readonly("path", &Plc::Path, "The communication path.")
      .def("status", &Plc::Status,
           "The PLC's status as a dict with the keys of 'tarvoctl --json status': state, "
           "state_code, operating_system, firmware, plc_type (None when the firmware text "
           "names none), project, boot_project, errors_pending.")
      .def_property_readonly("state", &Plc::State,
                             "The PLC state from the keep-alive: 'RUN', 'STOP', 'POWER_ON', "
                             "'HALT', 'LOADING' or 'UNKNOWN'.")
      .def(
          "stop", [](Plc& p, std::optional<double> wait) { return p.Command("stop", wait); },
          py::arg("wait") = py::none(),
          "Stops the PLC and waits (timeout, or wait seconds) until it reports STOP; returns "
          "the state. TimeoutError when it does not.")
      .def("start", &Plc::Start, py::arg("kind") = "warm", py::arg("wait") = py::none(),
           "Starts the PLC, kind 'cold' or 'warm', and waits until it reports RUN; returns the "
           "state.")
      .def(
          "reset", [](Plc& p, std::optional<double> wait) { return p.Command("reset", wait); },
          py::arg("wait") = py::none(),
          "Resets the PLC (it drops its project) and waits until it reports POWER_ON.")
      .def(
          "activate", [](Plc& p) { return p.Command("activate", std::nullopt); },
          "Loads the boot project just downloaded; returns the state.")
      .def("read", &Plc::Read,
           "read(address, ...): the values of up to 256 variables as ints, as tarvoctl --json "
           "read gives them (bytes signed, words and double words unsigned): one int for one "
           "address, a list for several. RefusedError names the address the PLC "
           "refused.")
      .def("write", &Plc::Write, py::arg("values"),
           "write({address: value, ...}): writes the variables; values must fit the "
           "variable's size (-2147483648 to 4294967295 for a D). RefusedError names the "
           "address the PLC refused.")
      .def("errors", &Plc::Errors, "Reads and clears the PLC's pending errors: a list of codes.")
      .def("boot_upload", &Plc::BootUpload, py::arg("path"), py::arg("progress") = py::none(),
           (std::string("Uploads the boot project into the file path; returns its size. ") +
            kProgressDoc)
               .c_str())
      .def("boot_download", &Plc::BootDownload, py::arg("path"), py::arg("progress") = py::none(),
           (std::string("Downloads the file path as the boot project; returns its size. ") +
            kProgressDoc)
               .c_str())
      .def("boot_remove", &Plc::BootRemove, py::arg("progress") = py::none(),
           "Removes the boot project.")
      .def("flash_dir", &Plc::FlashDir,
           "The flash directory: a dict with free_bytes, files, downloads_possible and "
           "entries (a list of dicts with name and size).")
      .def("flash_upload", &Plc::FlashUpload, py::arg("name"), py::arg("path"),
           py::arg("progress") = py::none(),
           (std::string("Uploads the flash file name into the file path; returns its size. ") +
            kProgressDoc)
               .c_str())
      .def("flash_download", &Plc::FlashDownload, py::arg("path"), py::arg("name"),
           py::arg("progress") = py::none(),
           (std::string("Downloads the file path into the flash as name; returns its size. ") +
            kProgressDoc)
               .c_str())
      .def(
          "retain_upload",
          [](Plc& p, const FilePath& path, uint32_t start, uint32_t end) {
            p.Retain("retain_upload", true, path.string(), start, end);
          },
          py::arg("path"), py::arg("start"), py::arg("end"),
          "Reads the retain words %MD start, start + 4, ... up to end (0: until the first "
          "address the PLC rejects) into the retain file path.")
      .def(
          "retain_download",
          [](Plc& p, const FilePath& path, uint32_t start, uint32_t end) {
            p.Retain("retain_download", false, path.string(), start, end);
          },
          py::arg("path"), py::arg("start") = 0, py::arg("end") = 0,
          "Writes the words of the retain file path that lie in start..end (end 0: no upper "
          "limit).")
      .def("__repr__", [](const Plc& p) {
        return "tarvo.Plc(" + py::repr(py::str(p.Path())).cast<std::string>() +
               (p.IsOpen() ? ", open)" : ")");
      });

  py::class_<Drive>(m, "Drive",
                    "The drive controller behind a PLC, described by a TPX definition file. "
                    "Keeps the Plc alive while it lives.")
      .def(py::init<Plc&, const FilePath&, std::optional<uint32_t>, std::optional<uint32_t>>(),
           py::arg("plc"), py::arg("tpx"), py::kw_only(), py::arg("write_enable_word") = py::none(),
           py::arg("unlock_value") = py::none(), py::keep_alive<1, 2>(),
           "plc: an open tarvo.Plc; tpx: the definition file's path. write_enable_word and "
           "unlock_value unlock the protected keys of a download; without them those keys are "
           "passed over.")
      .def_property_readonly("tpx", &Drive::Tpx, "The definition file's path.")
      .def("identify", &Drive::Identify,
           "The drive's identification: controller_type, firmware_type, firmware_identifier, "
           "firmware_version, parameter_table_version, power_unit, description, model.")
      .def("upload", &Drive::Upload, py::arg("tpd"), py::arg("comment") = "",
           py::arg("options") = 0, py::arg("progress") = py::none(),
           "Reads the drive's parameters into the TPD file tpd (replaced only when the upload "
           "succeeds); comment goes into its first lines. progress(position, total, text): "
           "steps of the operation; False cancels.")
      .def("download", &Drive::Download, py::arg("tpd"), py::arg("options") = 0,
           py::arg("progress") = py::none(),
           "Writes the values of the TPD file tpd into the drive. options: the UPDOWN_OPT_* "
           "bits of tarvoctl param-download --options.")
      .def("eeprom_save", &Drive::EepromSave, py::arg("progress") = py::none(),
           "Saves the drive's parameters into its EEPROM.")
      .def("defaults", &Drive::Defaults, py::arg("progress") = py::none(),
           "Loads the drive's default parameters.");

  py::class_<TpxEntry>(m, "TpxEntry", "One parameter definition of a TPX file.")
      .def_readonly("number", &TpxEntry::number, "The parameter number (P number).")
      .def_readonly("key", &TpxEntry::key, "The key.")
      .def_readonly("data_set", &TpxEntry::dataSet, "-1 none, 0 the base entry, 1 to 8.")
      .def_readonly("type", &TpxEntry::type, "The data type's name ('UDINT', 'STRING', ...).")
      .def_readonly("array_length", &TpxEntry::arrayLength, "0 for a scalar.")
      .def_readonly("low_limit", &TpxEntry::lowLimit, "The lower limit as written.")
      .def_readonly("high_limit", &TpxEntry::highLimit, "The upper limit as written.")
      .def_readonly("default", &TpxEntry::defaultValue, "The default as written.")
      .def_readonly("unit", &TpxEntry::unit, "The unit.")
      .def_readonly("name", &TpxEntry::name, "The name.")
      .def_readonly("description", &TpxEntry::description, "The description.")
      .def_readonly("flags", &TpxEntry::flags,
                    "The attribute bits (retain 0x01, writable 0x02, ...).")
      .def_readonly("address", &TpxEntry::address, "The address in the drive's memory image.")
      .def("__repr__", [](const TpxEntry& e) {
        return "<tarvo.TpxEntry P" + std::to_string(e.number) + " key " + std::to_string(e.key) +
               " data set " + std::to_string(e.dataSet) + " " + e.type + " " + e.name + ">";
      });

  py::class_<Tpx>(m, "Tpx", "A TPX parameter definition file (text or XML form).")
      .def(py::init<const FilePath&>(), py::arg("path"),
           "Reads the file; tarvo.Error when it cannot.")
      .def_property_readonly("path", &Tpx::Path, "The file's path.")
      .def_property_readonly("entries", &Tpx::Entries, "Every definition, in file order.")
      .def_property_readonly("controller_type", &Tpx::ControllerType,
                             "The controller type the file is for (0: not given).")
      .def_property_readonly("table_version", &Tpx::TableVersion,
                             "The parameter table version (0: not given).")
      .def_property_readonly("firmware_version", &Tpx::FirmwareVersion,
                             "The firmware version text.")
      .def("find", &Tpx::Find, py::kw_only(), py::arg("key") = py::none(),
           py::arg("number") = py::none(), py::arg("data_set") = -1,
           "The definition of key (or number) and data_set, or None.")
      .def("__len__", [](const Tpx& t) { return t.Entries().size(); });

  py::class_<TpdValue>(m, "TpdValue", "One value line of a TPD file.")
      .def_readonly("key", &TpdValue::key, "The key.")
      .def_readonly("data_set", &TpdValue::dataSet, "-1 none, 0 to 8.")
      .def_readonly("number", &TpdValue::number, "The parameter number.")
      .def_readonly("index", &TpdValue::index, "The element of an array, 0 otherwise.")
      .def_readonly("text", &TpdValue::text, "The value exactly as written in the file.")
      .def_readonly("name", &TpdValue::name, "The name given in the file.")
      .def("__repr__", [](const TpdValue& v) {
        return "<tarvo.TpdValue key " + std::to_string(v.key) + " data set " +
               std::to_string(v.dataSet) + " = " + v.text + ">";
      });

  py::class_<Tpd>(m, "Tpd", "A TPD parameter data file.")
      .def(py::init<const FilePath&>(), py::arg("path"),
           "Reads the file; tarvo.Error when it cannot.")
      .def_property_readonly("path", &Tpd::Path, "The file's path.")
      .def_property_readonly("values", &Tpd::Values, "Every value, in file order.")
      .def("find", &Tpd::Find, py::arg("key"), py::arg("data_set") = -1, py::arg("index") = 0,
           "The last value of key, data_set and array index, or None.")
      .def("__len__", [](const Tpd& t) { return t.Values().size(); });

  m.def("compare_tpd", &CompareTpd, py::arg("a"), py::arg("b"), py::arg("tpx"), py::kw_only(),
        py::arg("retain_only") = false, py::arg("differences_only") = true,
        py::arg("download_only") = false,
        "Compares two TPD files (paths or tarvo.Tpd) through a definition file (path or "
        "tarvo.Tpx), as the program's comparison window does: a dict with differences (the "
        "number of values that differ or stand in one file only), equal, lines (the report "
        "lines) and report (the whole text).");
}
