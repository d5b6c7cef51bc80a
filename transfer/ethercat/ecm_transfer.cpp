#include "transfer/ethercat/ecm_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "transfer/common/files.h"
#include "transfer/common/text.h"
#include "transfer/fieldbus/ecm_files.h"
#include "transfer/fieldbus/ftp_client.h"
#include "zeldra/replace_file.h"

namespace transfer::ethercat {

using fieldbus::CCANopenObject;
using fieldbus::CCANopenObjectList;
using fieldbus::COnlineEmx2CmdChannel;
namespace emx2 = fieldbus::emx2;

namespace {

constexpr int kBusLimitSeconds = 60;
constexpr int kPlcStopLimitSeconds = 60;
constexpr int kPollMs = 50;

bool PlcStopped(int state) { return state == PLC_STATE_STOP || state == PLC_STATE_HALT; }

// The mask keeps the text at four digits: 0x1A gives "001A", and higher bits are dropped.
std::string Hex04(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFFu);
  return b;
}

// The callbacks hold the host by reference and the channel gets a pointer to the progress, so both
// must outlive cmd. Download and Upload satisfy this with a local cmd and a host and progress that
// belong to the job.
void SetupChannel(COnlineEmx2CmdChannel& cmd, IHost& host, const CGlobalSettings& settings,
                  fieldbus::CFieldbusProgress& progress) {
  cmd.SetProgress(&progress);
  cmd.SetLog([&host](const std::string& line) { host.AppendLine(line); });
  cmd.SetPump([&host] { host.PumpEvents(); });
  cmd.SetWriteErrorPolicy(settings.FbcDontAbortOnSingleWriteErrors,
                          settings.FbcDontAbortOnAnyWriteErrors);
}

}  // namespace

std::string AccessText(uint32_t attribute) {
  // Bit 0 is read and bit 1 is write; higher attribute bits are ignored. An attribute of 0x12
  // leaves 2 and gives "wo".
  switch (attribute & 3u) {
    case 3:
      return "rw";
    case 1:
      return "ro";
    case 2:
      return "wo";
    default:
      return "??";
  }
}

RowSelection ObjectPreview(const CCANopenObjectList& list, const std::string& title) {
  RowSelection s;
  s.title = title;
  // The cells of each row below must follow this column order.
  s.columns = {
      {"Object", 60}, {"SubIndex", 60}, {"Access", 30}, {"Description", 180}, {"Value", 340}};
  for (const auto& o : list.Items) {
    s.rows.push_back(
        {Hex04(o.Index), std::to_string(o.SubIndex), AccessText(o.Attribute), o.Name, o.Data});
  }
  return s;
}

// Objects of 1, 2 or 4 bytes are equal if their texts give the same number, however they are
// written. Any other size, 8 included, is compared as text without regard to case.
bool ValuesEqual(const std::string& a, const std::string& b, uint32_t size) {
  if (size == 1 || size == 2 || size == 4) {
    return a == b || fieldbus::DataNumber(a) == fieldbus::DataNumber(b);
  }
  return EqualsNoCase(a, b);
}

// Decides by the ending after the last dot, in any case: "cfg.ECT" is binary, a path without a dot
// is not.
bool IsBinaryName(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot != std::string::npos && EqualsNoCase(path.substr(dot + 1), "ect");
}

std::string TimeText(std::time_t t) {
  std::tm tm{};
  // localtime_r fills the caller's buffer, whereas localtime would use a shared one.
  localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%H:%M:%S", &tm);
  return b;
}

// ---- the transfer window's job ----------------------------------------------------------------

CEcmProgressJob::CEcmProgressJob(EcmJob& job) : job_(job) {}

std::string CEcmProgressJob::TitleFor(EcmJob::Mode mode) {
  return mode == EcmJob::Mode::Download ? " EtherCAT Configuration Download"
                                        : " EtherCAT Configuration Upload";
}

// The change callback refers to the local host, so it is installed after the progress window is
// opened and cleared before the window closes and this method returns.
int CEcmProgressJob::Run() {
  IHost& host = *job_.host;
  progress_.SetRange(0, 10);
  progress_.SetPosition(0);
  host.BeginProgress(TitleFor(job_.mode), 10);
  // The window shows title and status; its Cancel answers false to the step.
  progress_.OnChange = [this, &host] {
    // The line break is put in only if there is a status to stand below the title.
    if (!host.StepProgress(
            progress_.Position(),
            progress_.Title() + (progress_.Status().empty() ? "" : "\n") + progress_.Status())) {
      Cancel();
    }
  };
  // Cancel tests this flag: outside the two assignments it has nothing to abort and answers true
  // at once.
  running_ = true;
  job_.result = job_.mode == EcmJob::Mode::Download ? Download() : Upload();
  running_ = false;
  // Result 1 means aborted or declined by the user and needs no error box. The text shown was left
  // in failure_ by Fail, which each failing path of Upload goes through.
  if (job_.mode == EcmJob::Mode::Upload && job_.result != 0 && job_.result != 1) {
    host.Error("Upload failed.\r\n" + failure_);
  }
  progress_.OnChange = nullptr;
  host.EndProgress();
  return job_.result;
}

// While a job runs this only raises the abort flag and answers false; the job ends later, when the
// step at work notices the flag. The message gets its text once, however often Cancel is called.
bool CEcmProgressJob::Cancel() {
  if (!running_) return true;
  if (!cancelNoted_) {
    job_.message += "aborted by user.";
    cancelNoted_ = true;
  }
  progress_.RequestAbort();
  return false;
}

// For display only: timeouts are measured with the channel's clock, so a replaced wall clock does
// not affect them.
std::string CEcmProgressJob::Now() const {
  return TimeText(job_.wallClock ? job_.wallClock() : std::time(nullptr));
}

void CEcmProgressJob::Pump() { job_.host->PumpEvents(); }

// Waits on the channel's clock and then handles window events, so a press of Cancel is seen
// between two polls.
void CEcmProgressJob::Sleep(int ms) {
  job_.channel->Clock().SleepFor(std::chrono::milliseconds(ms));
  Pump();
}

void CEcmProgressJob::Step(int position, const std::string& title) {
  // A negative position leaves the bar where it is; the check after an FTP download uses this for
  // its substeps.
  if (position >= 0) progress_.SetPosition(position);
  progress_.SetTitle(title);
  progress_.SetStatus(title + " " + Now());
  job_.host->AppendLine(title + "  (..please wait)");
}

void CEcmProgressJob::Ok(const std::string& text) {
  progress_.SetStatus(text);
  job_.host->AppendLine(text);
}

// Returns the code unchanged, so a caller can report and leave in one statement. With code 1 and
// the abort flag raised, "Error accessing EtherCAT master" becomes "aborted by user.", while
// "Restart PLC was aborted by user." already says so and is kept.
int CEcmProgressJob::Fail(int code, const std::string& why) {
  // A command-channel job that met the raised abort flag ends with 1.
  const std::string text =
      code == 1 && progress_.AbortRequested() && why.find("aborted") == std::string::npos
          ? std::string("aborted by user.")
          : why;
  failure_ = text;
  progress_.SetStatus(text);
  job_.host->AppendLine("error : " + text);
  // The cancel button wrote "aborted by user." already.
  if (cancelNoted_ && text == "aborted by user.") return code;
  // The message collects several failures, for example a failed FTP transfer and then a failed
  // object, each on its own line.
  if (!job_.message.empty() && job_.message.back() != '\n') job_.message += "\r\n";
  job_.message += text;
  return code;
}

int CEcmProgressJob::StopPlc() {
  if (!job_.settings->StopPlcBeforeDownload || !job_.plcState || job_.plcState() != PLC_STATE_RUN) {
    return 0;
  }
  Step(10, "Stop PLC");
  if (const int rc = job_.channel->SetPLCState(CPcos::PlcCommand::kStop); rc != 0) {
    return Fail(kResultPlc, Printf("Error #%i stopping the PLC.", rc));
  }
  auto& clock = job_.channel->Clock();
  const auto start = clock.Now();
  for (;;) {
    if (PlcStopped(job_.plcState())) break;
    const auto gone = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start);
    if (gone.count() >= kPlcStopLimitSeconds) return Fail(kResultPlc, "Timeout stopping the PLC.");
    progress_.SetStatus(Printf("Check PLC operation (..%us)",
                               static_cast<unsigned>(kPlcStopLimitSeconds - gone.count())));
    Sleep(kPollMs);
  }
  Ok("PLC stopped " + Now());
  stoppedPlc_ = true;
  return 0;
}

int CEcmProgressJob::StartPlc() {
  const int mode = job_.settings->StartPlcAfterDownload;
  int command = 0;
  if (mode == 1 || (mode == 3 && stoppedPlc_)) {
    command = static_cast<int>(CPcos::PlcCommand::kColdStart);
  } else if (mode == 2 || (mode == 4 && stoppedPlc_)) {
    command = static_cast<int>(CPcos::PlcCommand::kWarmStart);
  } else {
    return 0;
  }
  Step(10, "Start PLC");
  if (const int rc = job_.channel->SetPLCState(command); rc != 0) {
    return Fail(kResultPlc, Printf("Error #%i starting the PLC.", rc));
  }
  const int limit =
      job_.settings->TimeOutRestartPlc_sec <= 0 ? 5 : job_.settings->TimeOutRestartPlc_sec;
  auto& clock = job_.channel->Clock();
  const auto start = clock.Now();
  for (;;) {
    if (job_.plcState && job_.plcState() == PLC_STATE_RUN) break;
    if (progress_.AbortRequested()) return Fail(1, "Restart PLC was aborted by user.");
    const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start);
    if (gone.count() >= limit * 1000LL) return Fail(kResultPlc, "Timeout (re)starting the PLC.");
    progress_.SetStatus(
        Printf("Check PLC operation (..%us)", static_cast<unsigned>(limit - gone.count() / 1000)));
    Sleep(kPollMs);
  }
  Ok("PLC started " + Now());
  return 0;
}

int PollBus(COnlineEmx2CmdChannel& cmd, zeldra::IClock& clock,
            fieldbus::CFieldbusProgress& progress, IHost* host, int wanted, const char* format) {
  const auto start = clock.Now();
  for (;;) {
    int state = -1;
    std::string name;
    if (cmd.GetBusState(state, name) != 0) return kResultBusUnreadable;
    if (state == wanted) return 0;
    if (wanted == emx2::kBusPreOperational && state == emx2::kBusFatalError) return kResultBusFatal;
    const auto gone = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start);
    if (gone.count() > kBusLimitSeconds) return kResultBusTimeout;
    progress.SetStatus(Printf(format, static_cast<unsigned>(kBusLimitSeconds - gone.count())));
    clock.SleepFor(std::chrono::milliseconds(kPollMs));
    if (host != nullptr) host->PumpEvents();
  }
}

int StopBusForTransfer(COnlineEmx2CmdChannel& cmd, zeldra::IClock& clock,
                       fieldbus::CFieldbusProgress& progress, IHost* host, int state,
                       const BusStop& stop) {
  bool confirmed = false;
  if (state == emx2::kBusOperational && stop.ask) {
    const std::string question = std::string("Fieldbus EtherCAT is OPERATIONAL !\r\n") + stop.job +
                                 " needs to stop the bus.\r\nDo you really want to stop the bus ?";
    if (host == nullptr || host->AskYesNoCancel(question) != Answer::Yes) return stop.cancelled();
    confirmed = true;
  }
  if (stop.onlyPowerOnOrConfirmed ? state != emx2::kBusPowerOn && !confirmed
                                  : state == emx2::kBusReset) {
    return 0;
  }
  if (stop.stopping) stop.stopping();
  if (const int rc = cmd.SetBusState(emx2::kBusReset); rc != 0) {
    return stop.fail(rc, "Stop EtherCAT failed");
  }
  if (stop.stopped) stop.stopped();
  const int rc = PollBus(cmd, clock, progress, host, emx2::kBusReset, stop.pollFormat);
  if (rc == kResultBusUnreadable) return stop.fail(rc, "Unable to check EtherCAT operation mode.");
  if (rc != 0) return stop.fail(kResultBusTimeout, "Timeout stopping the bus.");
  if (stop.reset) stop.reset();
  return 0;
}

int CEcmProgressJob::StopBus(COnlineEmx2CmdChannel& cmd, int state, EcmJob::Mode mode) {
  const bool upload = mode == EcmJob::Mode::Upload;
  BusStop stop;
  stop.job = upload ? "Upload" : "Download";
  stop.ask = !job_.settings->DontAskUserToConfirmBusReset;
  stop.onlyPowerOnOrConfirmed = upload;
  stop.pollFormat = upload ? "Check EtherCAT operation (%us)" : "Check EtherCAT operation (..%us)";
  stop.cancelled = [this] { return Fail(1, "canceled by user"); };
  stop.stopping = [this, upload] { Step(2, upload ? "Reset EtherCAT" : "Stop EtherCAT"); };
  stop.stopped = [this, upload] {
    Ok(upload ? "Stop EtherCAT ok" : "Stop EtherCAT, ok");
    if (!upload) Step(3, "Check EtherCAT operation");
  };
  stop.reset = [this] { Ok("EtherCAT in RESET, ok."); };
  stop.fail = [this](int code, const std::string& why) { return Fail(code, why); };
  return StopBusForTransfer(cmd, job_.channel->Clock(), progress_, job_.host, state, stop);
}

int CEcmProgressJob::RunFtpDownload(bool& again) {
  const auto& s = *job_.settings;
  fieldbus::FtpJobSetup setup;
  setup.user = s.FtpConfigUser;
  setup.password = s.FtpConfigPassword;
  setup.port = static_cast<uint16_t>(s.FtpConfigPort);
  setup.retrieveLimit = fieldbus::FtpRetrieveLimit(s.FtpRetrieveLimitMiB);
  setup.clock = &job_.channel->Clock();
  setup.pump = [this] { Pump(); };
  setup.log = [this](const std::string& text) { job_.host->Append(text); };
  setup.progress = &progress_;
  again = false;
  const char* failedQuestion = nullptr;
  Step(5, "Download ECM config file by FTP");
  // Without a private temporary folder nothing was written: the store fails as for a file
  // that cannot be read, with the reason.
  const bool noFile = job_.localFile.empty();
  const int rc =
      job_.localFile.empty()
          ? fieldbus::FTP_FILE_FAILED
          : fieldbus::RunFtpJob(setup, job_.moduleAddress, fieldbus::FtpJob::Store, job_.localFile);
  if (rc == 1) return Fail(1, "aborted by user.");
  if (rc != 0) {
    Fail(rc, (noFile ? job_.tempFolderError + "\r\n" : std::string()) +
                 Printf("error #%i writing ECM config file.", rc));
    failedQuestion = "FTP download failed !\r\n\r\nDo you want to download objects step by step ?";
  } else {
    Ok("Download done " + Now());
    if (!job_.checkByUpload) return 0;
    Step(-1, "Upload ECM config file by FTP");
    const std::string test = job_.tempFolder + "_test_.ect";
    const int up = fieldbus::RunFtpJob(setup, job_.moduleAddress, fieldbus::FtpJob::Retrieve, test);
    if (up == 1) return Fail(1, "aborted by user.");
    int check = 0;
    if (up != 0) {
      Fail(up, Printf("error #%i uploading ECM config..", up));
      check = up;
    } else {
      Step(-1, "compare them");
      // The module keeps what it received: the bytes fetched back are the bytes sent, and then
      // its objects pass the check.
      std::string text;
      check = SameBytes(job_.localFile, test, text);
      if (check == 0) check = CheckDownloadByUpload(job_.localFile, test, s, text);
      if (check == 0) {
        Ok(" = no differences.");
      } else {
        job_.host->AppendLine(" = differences!");
        if (!text.empty()) job_.host->AppendLine(text);
        Fail(check, Printf("error #%i comparing ECM config upload to download..", check));
      }
    }
    if (check == 0) return 0;
    failedQuestion =
        "FTP download check failed !\r\n\r\nDo you want to download objects step by step ?";
  }
  if (job_.downloadAgain) {
    job_.host->AppendLine("INI file option: download again object by object..");
  } else if (job_.host->AskYesNoCancel(failedQuestion) == Answer::Yes) {
    job_.host->AppendLine("user decided: download again object by object..");
  } else {
    return 1;
  }
  progress_.ResetAbort();
  again = true;
  return 0;
}

int CEcmProgressJob::Download() {
  COnlineEmx2CmdChannel cmd(job_.channel, job_.windowBase, *job_.token);
  SetupChannel(cmd, *job_.host, *job_.settings, progress_);
  if (cmd.InitResult() != 0) {
    return Fail(cmd.InitResult(), "Error accessing EtherCAT master");
  }
  if (const int rc = StopPlc(); rc != 0) return rc;

  Step(1, "Check EtherCAT operation");
  int state = -1;
  std::string name;
  if (const int rc = cmd.GetBusState(state, name); rc != 0) {
    return Fail(rc, "Error accessing EtherCAT master");
  }
  job_.busStateText = name;
  Ok(Printf("Check EtherCAT operation = %X = ", state) + name);
  if (const int rc = StopBus(cmd, state, EcmJob::Mode::Download); rc != 0) return rc;
  Step(4, "Load default configuration");
  if (const int rc = cmd.LoadDefaultConfiguration(); rc != 0) {
    progress_.SetStatus("Load default configuration failed.");
    return Fail(rc, "failed.");
  }
  bool byObjects = !job_.useFtp;
  if (job_.useFtp) {
    bool again = false;
    if (const int rc = RunFtpDownload(again); rc != 0) return rc;
    byObjects = again;
  }
  if (byObjects) {
    Step(5, "Download ECM objects");
    uint16_t index = 0;
    uint8_t sub = 0;
    int position = 0;
    const int rc = cmd.WriteObjects(job_.objects, index, sub, position);
    if (rc == 1) return Fail(1, "aborted by user.");
    if (rc != 0) return Fail(rc, Printf("error writing ECM-Object %04X:%i", index, sub));
    Ok("Download done " + Now());
  }
  Step(6, "Store cfg to flash EEPROM");
  progress_.SetStatus("storing ");
  if (const int rc = cmd.StoreConfiguration(); rc != 0) {
    return Fail(rc, Printf("error #%i storing cfg to flash", rc));
  }
  Ok("Stored " + Now());
  if (job_.startToPreop) {
    Step(7, "Start EtherCAT to PREOP");
    cmd.SetBusState(emx2::kBusPreOperational);
    progress_.SetPosition(8);
    const int rc = PollBus(cmd, job_.channel->Clock(), progress_, job_.host,
                           emx2::kBusPreOperational, "Check EtherCAT operation (..%us)");
    if (rc == kResultBusUnreadable) return Fail(rc, "Unable to check EtherCAT operation mode.");
    if (rc == kResultBusFatal) return Fail(rc, "Fatal error on bus, cfg doesn't fit.");
    if (rc != 0) return Fail(rc, "Timeout starting the bus.");
    Ok("EtherCAT in PREOP, ok.");
  }
  return StartPlc();
}

int CEcmProgressJob::Upload() {
  COnlineEmx2CmdChannel cmd(job_.channel, job_.windowBase, *job_.token);
  SetupChannel(cmd, *job_.host, *job_.settings, progress_);
  if (cmd.InitResult() != 0) return Fail(cmd.InitResult(), "Error accessing EtherCAT master");
  Step(1, "Check EtherCAT operation");
  int state = -1;
  std::string name;
  if (const int rc = cmd.GetBusState(state, name); rc != 0) {
    return Fail(rc, "Error accessing EtherCAT master");
  }
  job_.busStateText = name;
  Ok(Printf("Check EtherCAT operation = %X = ", state) + name);
  if (const int rc = StopBus(cmd, state, EcmJob::Mode::Upload); rc != 0) return rc;
  Step(3, "Load object list");
  std::string definition = job_.settings->EcmDefinitionFile;
  if (!definition.empty() && !std::filesystem::exists(definition)) {
    std::string text = "The EtherCAT Master Object Definition file\r\n" + definition;
    std::error_code ec;
    const auto full = std::filesystem::absolute(definition, ec).string();
    if (!ec && full != definition) text += "\r\n(" + full + ")";
    job_.host->AppendLine(text + "\r\ndoes not exist! The default one is used instead.");
    definition.clear();
  }
  const fieldbus::CQxECMObjectList definitions(definition);
  if (definitions.List.Count() == 0) {
    return Fail(-3, Printf("error #%i initializing object list", -3));
  }
  const uint16_t fwTyp = job_.objects.FwTyp, fwVer = job_.objects.FwVer,
                 dic = job_.objects.ObjDicVer;
  job_.objects = definitions.List;
  job_.objects.FwTyp = fwTyp;
  job_.objects.FwVer = fwVer;
  job_.objects.ObjDicVer = dic;
  Step(4, "Upload ECM objects");
  uint16_t index = 0;
  uint8_t sub = 0;
  int position = 0;
  const int rc = cmd.ReadObjects(job_.objects, index, sub, position);
  if (rc == 1) return Fail(1, "aborted by user.");
  if (rc != 0) {
    const std::string text =
        Printf("error #%i reading %i. ECM-Object %04X:%i", rc, position, index, sub) +
        "\r\nUpload failed ";
    return Fail(rc, text);
  }
  Ok("Upload done " + Now());
  return 0;
}

// ---- the check of an FTP download -------------------------------------------------------------

int CheckDownloadByUpload(const std::string& downloadFile, const std::string& fetchedFile,
                          const CGlobalSettings& settings, std::string& message) {
  std::string definition = settings.EcmDefinitionFile;
  if (!definition.empty() && !std::filesystem::exists(definition)) definition.clear();
  const fieldbus::CQxECMObjectList definitions(definition);
  if (definitions.List.Count() == 0) {
    message = Printf("Unable to load ECM object definition file %32s..", definitions.Path.c_str());
    return -3;
  }
  CCANopenObjectList fetched;
  if (const int rc = fieldbus::LoadConfigurationFile(fetched, fetchedFile, definitions.Path);
      !fieldbus::EcmFileLoaded(rc)) {
    message = Printf("Unable to load upload file %32s..", fetchedFile.c_str());
    return -1;
  }
  CCANopenObjectList downloaded;
  if (const int rc = fieldbus::LoadConfigurationFile(downloaded, downloadFile, definitions.Path);
      !fieldbus::EcmFileLoaded(rc)) {
    message = Printf("Unable to load download file %32s..", downloadFile.c_str());
    return -2;
  }
  auto defs = definitions.List;
  for (const CCANopenObject& o : downloaded.Items) {
    auto def = fieldbus::FindObject(defs, o.Index, o.SubIndex, nullptr);
    if (def == defs.Items.end()) {
      auto table = fieldbus::FindObject(defs, static_cast<uint16_t>((o.Index & 0xFC00) + 1),
                                        o.SubIndex, nullptr);
      if (table != defs.Items.end() && (table->Attribute & fieldbus::ATTR_TABLE) != 0) def = table;
    }
    if (def == defs.Items.end()) {
      message = Printf("Object 0x%04X:%d is unknown.", o.Index, o.SubIndex);
      if (!settings.FbcDontAbortOnSingleWriteErrors) return 4;
      continue;
    }
    if ((def->Attribute & fieldbus::ATTR_WRITE) == 0) continue;
    const uint32_t size = o.Size != 0 ? o.Size : def->Size != 0 ? def->Size : o.EffectiveLength();
    auto got = fieldbus::FindObject(fetched, o.Index, o.SubIndex, nullptr);
    if (got != fetched.Items.end()) {
      if (!ValuesEqual(o.Data, got->Data, size)) {
        if (o.Index >= 0x3C01 && o.Index <= 0x3FFF && size >= 9) continue;
        message = Printf("Object 0x%04X:%d is different.", o.Index, o.SubIndex);
        return 1;
      }
    } else if (!ValuesEqual(o.Data, def->Data, size)) {
      message = Printf("Object 0x%04X:%d is not default ", o.Index, o.SubIndex) +
                "and not found in upload.";
      return 5;
    }
  }
  return 0;
}

int SameBytes(const std::string& sentFile, const std::string& fetchedFile, std::string& message) {
  const ReadResult fetched = ReadWholeFile(fetchedFile);
  if (!fetched.ok) {
    message = Printf("Unable to load upload file %32s..", fetchedFile.c_str());
    return -1;
  }
  const ReadResult sent = ReadWholeFile(sentFile);
  if (!sent.ok) {
    message = Printf("Unable to load download file %32s..", sentFile.c_str());
    return -2;
  }
  if (fetched.text == sent.text) return 0;
  const auto mismatch =
      std::mismatch(sent.text.begin(), sent.text.end(), fetched.text.begin(), fetched.text.end());
  message = Printf(
      "The configuration fetched back (%zu bytes) differs from the one sent (%zu "
      "bytes) from byte %zu on.",
      fetched.text.size(), sent.text.size(),
      static_cast<size_t>(mismatch.first - sent.text.begin()));
  return 1;
}

// ---- files ----------------------------------------------------------------------------------

namespace {

// Keeps the slash, so a name can be appended: "/a/b.ect" gives "/a/". A bare name gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Whether `path` could be written without touching an existing file's content.
bool Writable(const std::string& path) {
  // An existing path must be a regular file with write permission; for a new one the folder
  // decides.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
  return zeldra::FolderWritable(FolderOf(path));
}

}  // namespace

// Returns the proposed path without a dialog when it can be used as it stands, otherwise the
// user's choice, which is empty if none was made.
std::optional<std::string> ChooseSaveConfigurationFile(IHost& host, CGlobalSettings& settings,
                                                       const std::string& proposed) {
  if (!settings.FbcUploadAskAlwaysForNewFile && !proposed.empty() &&
      proposed.find_first_of("*?;#") == std::string::npos && Writable(proposed)) {
    return proposed;
  }
  FileRequest request;
  request.filter = fieldbus::kEcmDialogFilter;
  request.defaultExtension = settings.FbcPreferBinaryFiles ? "ect" : "ecm";
  request.startFolder = settings.FolderWriteFbcfiles;
  // A proposal with one of these characters is not offered as a name, and the dialog starts with
  // an empty one.
  if (proposed.find_first_of("*?;#") == std::string::npos) request.fileName = proposed;
  auto chosen = host.ChooseSaveFile(request);
  // The folder is remembered only after a choice in the dialog, not when the proposal was taken
  // directly.
  if (chosen && settings.RememberFolders) settings.FolderWriteFbcfiles = FolderOf(*chosen);
  return chosen;
}

// The comment goes only into the ECM form; the binary form is written without it.
int WriteConfigurationFile(const CCANopenObjectList& list, const std::string& path,
                           const std::string& comment) {
  return IsBinaryName(path) ? fieldbus::WriteBinaryFile(list, path)
                            : fieldbus::WriteEcmFile(list, path, comment);
}

}  // namespace transfer::ethercat
