#include "transfer/mcp/mcp_string.h"

#include <algorithm>
#include <chrono>

#include "transfer/common/text.h"
#include "zeldra/params/drive_para_def.h"

namespace transfer::mcp {

namespace {

constexpr CPcos::eVARIABLEN_BEREICH kArea = CPcos::BEREICH_DRIVE;
// Addresses are cut to 24 bits before use; decimal defaults such as 10010600 lie below 0xFFFFFF
// (16777215) and pass unchanged.
constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr int kOptionsPolls = 50;
constexpr int kSavePolls = 50;
constexpr uint32_t kDriveSaveCommand = 29;

}  // namespace

const char* McpResultText(int result) {
  struct Entry {
    int code;
    const char* text;
  };
  static const Entry kTable[] = {
      {MCP_OK, "ok"},
      {MCP_CANCELLED, "aborted by user"},
      {MCP_BLOCK_FAILED, "a data block could not be transferred"},
      {MCP_NO_FILE, "definition or data file missing or unreadable"},
      {MCP_CAM_POINTS, "not a cam of 512 points, or not a memory image"},  // and COS_NOT_H
      {MCP_NOT_CONNECTED, "no connection"},
      {MCP_REGISTER_7, "the drive's MCP words could not be registered or read"},
      {MCP_REGISTER_8, "the drive's MCP words could not be registered or read"},
      {MCP_REGISTER_10, "the drive's MCP words could not be registered or read"},
      {MCP_REGISTER_13, "the drive's MCP words could not be registered or read"},
      {MCP_REGISTER_15, "the drive's MCP words could not be registered or read"},
      {MCP_NO_REPLY_9, "the MCP did not answer in time"},
      {MCP_NO_REPLY_11, "the MCP did not answer in time"},
      {MCP_NO_REPLY_14, "the MCP did not answer in time"},
      {MCP_NO_REPLY_16, "the MCP did not answer in time"},
      {MCP_CAM_LOCKED_12, "the cam is locked, or the upload file cannot be created"},
      {MCP_BAD_CAM_SIZE, "the MCP reports another cam size"},
      {MCP_RECORD_STATUS, "the MCP did not accept the memory image"},
      {MCP_ENDLESS_UPLOAD, "the MCP sent more than the data can hold"},
      {COS_BAD_VERSION, "unknown image header version"},
      {COS_UNWRITABLE, "the file cannot be written"},
  };
  for (const Entry& e : kTable) {
    if (e.code == result) return e.text;
  }
  return "failed";
}

// The built-in callback ------------------------------------------------------------------

void CMcpString::CMcpInternalProgressCallback::BeginProgress(int steps) {
  range_ = steps == 0 ? 10 : steps;
  position_ = 0;
  if (view_ != nullptr) {
    view_->SetRange(range_);
    view_->SetPosition(0);
  }
}

bool CMcpString::CMcpInternalProgressCallback::StepProgress(int, const char* text) {
  // The bar ignores the position passed in and counts by itself: a range of 32 gives 1 to 32, then
  // 0.
  position_ = position_ >= range_ ? 0 : position_ + 1;
  if (view_ != nullptr) {
    view_->SetText(text);
    view_->SetPosition(position_);
  }
  if (cancel_ != nullptr && *cancel_) {
    aborted_ = true;
    SetErrorText("aborted by user");
    return false;
  }
  return true;
}

// Frame --------------------------------------------------------------------------------------

CMcpString::CMcpString(transfer::CChannelToken& token) : token_(token) {}

// A nested call, such as TransferCamData starting RunMcpJob, finds holding_ set and runs under the
// token already taken; the outermost call's local hold keeps it until the end. A refused token
// also yields MCP_NOT_CONNECTED, so the error text is what tells a busy channel from a missing
// login.
int CMcpString::Guarded(const std::function<int()>& body) {
  if (holding_ || callerHoldsToken_) return body();
  auto hold = token_.TryAcquire("compact drive transfer");
  if (!hold) {
    Error("channel in use: " + token_.User());
    return MCP_NOT_CONNECTED;
  }
  holding_ = true;
  const int r = body();
  holding_ = false;
  return r;
}

// A stop request is stored, not returned, and takes effect at the next Step. It goes into the
// internal callback's cancel flag if that callback is active and has one, otherwise into
// pumpCancelled_.
void CMcpString::Pump() {
  if (!pump_ || pump_()) return;
  if (internal_.CancelFlag() != nullptr && progress_ == &internal_) {
    *internal_.CancelFlag() = true;
  } else {
    pumpCancelled_ = true;
  }
}

bool CMcpString::Step(const char* text) {
  Pump();
  // Call 31 reports 31, call 32 reports 0 and call 33 reports 1, which stays inside the 32 steps
  // the transfers announce.
  const int position = ++stepCounter_ & 31;
  bool go = progress_ == nullptr || progress_->StepProgress(position, text);
  if (go && pumpCancelled_) {
    Error("aborted by user");
    go = false;
  }
  return go;
}

bool CMcpString::StepF(const char* format, int a) { return Step(Printf(format, a).c_str()); }

bool CMcpString::StepF2(const char* format, int a, int b) {
  return Step(Printf(format, a, b).c_str());
}

void CMcpString::ShowStatus(uint32_t e, uint32_t f) {
  if (progress_ != nullptr) {
    progress_->ShowStatus(LoggedIn(), static_cast<int>(e), static_cast<int>(f));
  }
}

void CMcpString::Error(const std::string& text) {
  errorText_ = text;
  if (progress_ != nullptr) progress_->SetErrorText(text);
}

void CMcpString::Sleep20() { Clock().SleepFor(std::chrono::milliseconds(20)); }

void CMcpString::Advance() {
  ++life_;
  // Without an address nothing is written. With one, life_ rises by two per call, so a job writes
  // 2, 4, 6 and so on; the mask turns 65536 into 0 to fit two bytes.
  if (vars_.g == 0) return;
  ++life_;
  Write(vars_.g, static_cast<uint32_t>(life_) & 0xFFFF, 2);
}

bool CMcpString::Accepted(int result) const {
  // A write the PLC answered with a refusal returns 0 too: only its answer tells.
  return result == 0 && (channel_->GetLastCallStatus().worst & CPcos::kRefusalBits) == 0;
}

bool CMcpString::Write(uint32_t address, uint32_t value, unsigned size) {
  return Accepted(channel_->WriteVariable(address & kAddressMask, value, size, kArea, 'M', 8));
}

// List order fixes the order of the values in Fetch, whose vector must have the list's length.
// There is one handle, so register the matching list before fetching.
bool CMcpString::Register(const std::vector<Read>& list) {
  std::vector<CPcos::StructParamDef> defs;
  defs.reserve(list.size());
  for (const Read& r : list) {
    defs.push_back({r.address & kAddressMask, kArea, r.size, 'M', 8});
  }
  return channel_->InitReading(defs.data(), static_cast<int>(defs.size()), listHandle_) == 0;
}

bool CMcpString::Fetch(std::vector<uint32_t>& values) {
  return channel_->ReadVariables(values.data(), static_cast<int>(values.size()), listHandle_) == 0;
}

// Both file names are required, even for ReadOptions, which uses no data file.
int CMcpString::Prepare() {
  if (definitionFile_.empty()) {
    Error("We need a TPX file");
    return MCP_NO_FILE;
  }
  if (dataFile_.empty()) {
    Error("We need a Data file");
    return MCP_NO_FILE;
  }
  if (!Step("read TPX file")) return MCP_CANCELLED;
  Pump();
  // The values follow the field order of Vars. They stay in force for keys the definition file
  // lacks; the zero disables the write in Advance unless key 886 supplies an address.
  vars_ = Vars{10010600, 10010604, 10010608, 10010612, 10001404, 10001416,
               0,        10001440, 10001444, 10008560, 10001012, {}};
  for (uint32_t n = 0; n < 24; ++n) vars_.t[n] = 10020500 + 100 * n;
  zeldra::CDriveParaDef defs;
  if (!defs.ReadDefFile(definitionFile_.c_str())) {
    Error("no or invalid TPX file");
    return MCP_NO_FILE;
  }
  const auto byKey = [&](unsigned key, uint32_t& slot) {
    zeldra::CDriveParameter p;
    if (defs.GetParameterByKey(key, -1, p)) slot = p.address & kAddressMask;
  };
  byKey(1029, vars_.a);
  byKey(1030, vars_.b);
  byKey(1031, vars_.c);
  byKey(1050, vars_.d);
  byKey(1032, vars_.t[0]);
  byKey(1033, vars_.t[1]);
  // Keys 1051 to 1072 fill t[2] to t[23]. They do not continue 1032 and 1033, so the first two
  // places are looked up separately.
  for (unsigned n = 2; n < 24; ++n) byKey(1049 + n, vars_.t[n]);
  byKey(87, vars_.e);
  byKey(73, vars_.f);
  byKey(886, vars_.g);
  byKey(74, vars_.h);
  byKey(75, vars_.i);
  return MCP_OK;
}

int CMcpString::RunMcpJob(int job) {
  return Guarded([&] { return RunJobBody(job); });
}

int CMcpString::RunJobBody(int job) {
  pumpCancelled_ = false;
  int r = Prepare();
  if (r != MCP_OK) return r;
  // Cam jobs need two more addresses, found by PID instead of key. Prepare has already rejected an
  // unreadable definition file by this point.
  if (job == MCP_JOB_CAM_UPLOAD || job == MCP_JOB_CAM_DOWNLOAD) {
    zeldra::CDriveParaDef defs;
    defs.ReadDefFile(definitionFile_.c_str());
    zeldra::CDriveParameter p;
    if (defs.GetParameterByPID(2090, -1, p)) vars_.j = p.address & kAddressMask;
    if (defs.GetParameterByPID(203, -1, p)) vars_.k = p.address & kAddressMask;
  }
  // Set before the check so the callback has the text when Step reports the failure; cleared once
  // the login is confirmed.
  Error("no connection");
  if (!LoggedIn()) {
    Step("no connection");
    Pump();
    return MCP_NOT_CONNECTED;
  }
  Error("");
  life_ = 0;
  switch (job) {
    case MCP_JOB_IMAGE_UPLOAD:
      return ImageUpload();
    case MCP_JOB_IMAGE_DOWNLOAD:
      return ImageDownload();
    case MCP_JOB_READ_OPTIONS:
      return ReadOptions();
    case MCP_JOB_CAM_UPLOAD:
      return CamUpload();
    case MCP_JOB_CAM_DOWNLOAD:
      r = CamDownload();
      // The save result is not merged into r, so MCP_OK speaks for the download alone.
      if (r == MCP_OK && saveAfterDownload_ && LoggedIn()) DriveSave();
      return r;
    default:
      return MCP_OK;
  }
}

// Small jobs ---------------------------------------------------------------------------------

int CMcpString::ReadOptions() {
  if (!LoggedIn()) return MCP_NOT_CONNECTED;
  if (!Step("Read MCP options")) return MCP_CANCELLED;
  Pump();
  Command(15);
  if (!Register({{vars_.b, 4}, {vars_.d, 2}})) return MCP_REGISTER_7;
  std::vector<uint32_t> v(2);
  // Fifty rounds of 20 ms give about one second, plus reading time, before MCP_NO_REPLY_11.
  for (int n = 0; n < kOptionsPolls; ++n) {
    if (!Step("Read MCP options")) return MCP_CANCELLED;
    Pump();
    if (!Fetch(v)) return MCP_REGISTER_8;
    // 0x100F is 0x1000 plus the command code 15 written above. Until it appears v[0] is not taken,
    // and options_ keeps its earlier value.
    if (v[1] == 0x100F) {
      options_ = v[0];
      return MCP_OK;
    }
    Sleep20();
    Advance();
  }
  return MCP_NO_REPLY_11;
}

// Relies on addresses filled in by Prepare, so a job must have run on this object first.
// MCP_SAVE_OK means the command was issued, not that saving has finished. The loop pumps without
// Step, so a stop request does not end it.
int CMcpString::DriveSave() {
  // Zero first, so that the later 29 changes the word even if an earlier save left 29 there.
  if (!Write(vars_.h, 0, 2)) return MCP_SAVE_WRITE_FAILED;
  if (!Register({{vars_.h, 2}, {vars_.i, 2}})) return MCP_SAVE_REGISTER_FAILED;
  std::vector<uint32_t> v(2);
  for (int n = 0; n < kSavePolls; ++n) {
    if (!Fetch(v)) return MCP_SAVE_READ_FAILED;
    Pump();
    if ((v[1] & 1) == 0) {
      Write(vars_.h, kDriveSaveCommand, 2);
      return MCP_SAVE_OK;
    }
    Sleep20();
  }
  return MCP_SAVE_BUSY;
}

// Transfers ----------------------------------------------------------------------------------

int CMcpString::TransferCamData(const std::string& file, bool download, bool save) {
  return Guarded([&] {
    stepCounter_ = 0;
    if (progress_ != nullptr) {
      progress_->BeginProgress(32);
      progress_->ShowStatus(false, 0, 0);
    }
    dataFile_ = file;
    int r;
    if (download) {
      // RunJobBody reads the member, so the argument replaces it for this run and the setter's
      // value returns afterwards.
      const bool previous = saveAfterDownload_;
      saveAfterDownload_ = save;
      r = RunMcpJob(MCP_JOB_CAM_DOWNLOAD);
      saveAfterDownload_ = previous;
    } else {
      r = RunMcpJob(MCP_JOB_CAM_UPLOAD);
    }
    if (progress_ != nullptr) progress_->EndProgress();
    return r;
  });
}

// The extension is kept: "axis.cos" with folder "/tmp/" gives "/tmp/axis.cos.bin". The folder is
// joined as it stands, so without its trailing separator it would merge with the name.
std::string CMcpString::TempImageName(const std::string& cosFile, const std::string& folder) {
  const std::size_t sep = cosFile.find_last_of("\\/");
  const std::string name = sep == std::string::npos ? cosFile : cosFile.substr(sep + 1);
  return (folder.empty() ? std::string("./") : folder) + name + ".bin";
}

int CMcpString::TransferCanOpenSettings(const std::string& file, bool download, bool save) {
  return Guarded([&] {
    stepCounter_ = 0;
    if (progress_ != nullptr) {
      progress_->BeginProgress(32);
      progress_->ShowStatus(false, 0, 0);
    }
    const std::string image = TempImageName(file, tempFolder_);
    int r;
    if (download) {
      // Converting first means a bad settings file ends the transfer, with its COS_ code, before
      // anything goes to the drive.
      r = CanOpenTextToImage(file, image, ident_);
      if (r == COS_OK) {
        dataFile_ = image;
        r = RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD);
        if (r == MCP_OK && save) r = RunMcpJob(MCP_JOB_READ_OPTIONS);
      }
    } else {
      // The text file is produced from the image after a successful upload; a failed upload does
      // not reach the conversion.
      dataFile_ = image;
      r = RunMcpJob(MCP_JOB_IMAGE_UPLOAD);
      if (r == MCP_OK) r = CanOpenImageToText(image, file);
    }
    if (progress_ != nullptr) progress_->EndProgress();
    return r;
  });
}

}  // namespace transfer::mcp
