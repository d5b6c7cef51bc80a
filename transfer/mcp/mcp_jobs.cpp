// The memory image jobs (10, 14) and the cam data jobs (33, 34) of CMcpString.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "transfer/mcp/mcp_string.h"
#include "zeldra/input_file.h"
#include "zeldra/notice.h"

namespace transfer::mcp {

namespace {

constexpr CPcos::eVARIABLEN_BEREICH kArea = CPcos::BEREICH_DRIVE;
constexpr unsigned kStringSize = 85;
constexpr int kPolls = 50;
constexpr int kDsvPolls = 400;
constexpr int kImagePolls = 3000;
constexpr int kBlockPolls = 200;
constexpr int kImageBlocks = 24;
constexpr int kCamBlocks = 10;
constexpr std::size_t kCamEntries = 513;  // 512 points and the offset
constexpr uint32_t kCamWords = 0x402;
constexpr uint32_t kCamLockedBit = 0x800;
constexpr uint32_t kRecordStatusGood = 0x1019;
// The largest memory image: its header places sections by 16-bit word offsets and sizes, so
// nothing of it lies beyond twice 0xFFFF words. 40 bytes travel per block string.
constexpr std::size_t kMaxImageBytes = 2 * (std::size_t{0xFFFF} + 0xFFFF);
constexpr int kMaxImageRequests =
    static_cast<int>((kMaxImageBytes + 40 * kImageBlocks - 1) / (40 * kImageBlocks));

void Box(const std::string& text) { zeldra::Notice(text, zeldra::NoticeSeverity::Error); }

}  // namespace

// The wait shared by the jobs: it fetches the registered variables into last_ until `done` accepts
// them, `step` asks for a cancel, a read fails or the rounds run out. `done` sees the values just
// fetched. With `show` the status values are displayed, and with `life` Advance is called between
// rounds.
CMcpString::PollEnd CMcpString::Poll(int polls, const std::function<bool(int)>& step, bool show,
                                     bool life, const std::function<bool()>& done,
                                     bool stepAfterRead) {
  for (int n = 0; n < polls; ++n) {
    if (!stepAfterRead && step && !step(n)) return PollEnd::kCancelled;
    if (!Fetch(last_)) return PollEnd::kReadFailed;
    // Stepping after the read lets the step's text show fresh values, as WaitImageState does.
    if (stepAfterRead && step && !step(n)) return PollEnd::kCancelled;
    if (show) ShowStatus(last_[2], last_[3]);
    Pump();
    // A reached state returns at once, without this round's sleep and Advance.
    if (done()) return PollEnd::kReached;
    Sleep20();
    if (life) Advance();
  }
  return PollEnd::kTimedOut;
}

int CMcpString::UploadBlocks(const std::vector<Read>& list, const BlockUpload& upload) {
  for (int r = 1;; ++r) {
    if (const int refused = upload.before(r); refused != MCP_OK) return refused;
    if (!StepF(upload.request, r)) return MCP_CANCELLED;
    Command(3);
    Advance();
    if (!Register(list)) return MCP_REGISTER_13;
    if (Poll(kPolls, {}, upload.show, true, [&] { return last_[1] == 0x1003; }) !=
        PollEnd::kReached) {
      return MCP_NO_REPLY_14;
    }
    const uint32_t left = last_[0];
    Command(17);
    for (int n = 1; n <= upload.blocks; ++n) {
      if (!StepF2(upload.block, r, n)) return MCP_CANCELLED;
      std::string text;
      if (channel_->ReadStringVariable(vars_.t[n - 1], text, kArea, 'M', kStringSize) != 0) {
        if (upload.boxes) Box("Communication link problem !");
        return MCP_BLOCK_FAILED;
      }
      if (text.empty()) {
        if (upload.boxes) Box("No Data available !");
        return MCP_BLOCK_FAILED;
      }
      if (const std::optional<int> end = upload.take(text)) return *end;
      Advance();
    }
    if (left == 0) return MCP_OK;
  }
}

// Memory image upload (job 10) -----------------------------------------------------------------

int CMcpString::ImageUpload() {
  if (!LoggedIn()) return MCP_NOT_CONNECTED;
  const std::vector<Read> list = {
      {vars_.b, 4}, {vars_.d, 2}, {vars_.e, 2}, {vars_.f, 2}, {vars_.i, 2}};
  last_.assign(list.size(), 0);
  const auto D = [&] { return last_[1]; };
  const auto I = [&] { return last_[4]; };
  if (!Step("EEPROM Upload : start")) return MCP_CANCELLED;
  if (!Register(list)) return MCP_REGISTER_7;

  Write(vars_.b, 24, 4);
  Command(24);
  if (!Step("reading MCP Parameters")) return MCP_CANCELLED;
  if (!Register(list)) return MCP_REGISTER_8;
  PollEnd e = Poll(kPolls, {}, true, true, [&] { return D() == 0x1018; });
  if (e == PollEnd::kTimedOut) return MCP_NO_REPLY_9;

  if (!Step("switch off logging")) return MCP_CANCELLED;
  Write(vars_.a, 1, 4);
  Command(12);
  if (!Register(list)) return MCP_REGISTER_10;
  e = Poll(kPolls, {}, false, true, [&] { return D() == 0x100C; });
  if (e != PollEnd::kReached) return MCP_NO_REPLY_11;
  Advance();

  if (!Step("start Data Upload")) return MCP_CANCELLED;
  Write(vars_.a, 0, 4);
  Write(vars_.b, 0, 4);
  Write(vars_.h, 0, 2);
  if (!Register(list)) return MCP_REGISTER_10;
  e = Poll(
      kDsvPolls, [&](int n) { return StepF("abort recent DSV %i", n); }, false, true,
      [&] { return I() == 0; });
  if (e == PollEnd::kCancelled) return MCP_CANCELLED;
  if (e != PollEnd::kReached) return MCP_NO_REPLY_11;

  Command(10);
  if (!Register(list)) return MCP_REGISTER_10;
  e = Poll(
      kImagePolls, [&](int n) { return StepF("create image %i", n); }, false, true,
      [&] { return D() == 0x100A && I() != 1; });
  if (e == PollEnd::kCancelled) return MCP_CANCELLED;
  if (e == PollEnd::kReadFailed) return MCP_NO_REPLY_11;

  const bool binary = HasExtension(dataFile_, "bin");
  transfer::CReplacingFile file;
  if (!file.Open(dataFile_)) return MCP_CAM_LOCKED_12;
  int r;
  try {
    r = ImageUploadRequests(file, binary);
  } catch (const std::bad_alloc& oom) {
    Box(std::string("Memory error !\n") + oom.what());
    r = MCP_NO_FILE;
  } catch (...) {
    Box("Unspecified error !");
    r = MCP_NO_FILE;
  }
  if (r != MCP_OK && r != MCP_BLOCK_FAILED) {
    file.Abandon();
    return r;
  }
  if (!file.Commit()) {
    Box("File error !\n" + file.Error());
    return MCP_NO_FILE;
  }
  if (!Step("EEPROM Upload done")) return MCP_CANCELLED;
  return r;
}

int CMcpString::ImageUploadRequests(transfer::CReplacingFile& file, bool binary) {
  const std::vector<Read> list = {
      {vars_.b, 4}, {vars_.d, 2}, {vars_.e, 2}, {vars_.f, 2}, {vars_.i, 2}};
  BlockUpload upload;
  upload.request = "Data Upload, request %i";
  upload.block = "Data Upload, read block %d.%d";
  upload.blocks = kImageBlocks;
  upload.boxes = true;
  upload.before = [&](int r) {
    if (r <= kMaxImageRequests) return MCP_OK;
    Error("more data than a memory image can hold");
    return MCP_ENDLESS_UPLOAD;
  };
  upload.take = [&](const std::string& text) -> std::optional<int> {
    bool written;
    if (binary) {
      const std::vector<uint8_t> record = DecodeImageBlock(text);
      written = file.Write(record.data(), record.size());
    } else {
      written = file.Write(text + "\r\n");
    }
    if (written) return std::nullopt;
    Box("File error !\n" + file.Error());
    return MCP_NO_FILE;
  };
  return UploadBlocks(list, upload);
}

// Memory image download (job 14) ---------------------------------------------------------------

int CMcpString::WaitImageState(const char* format, std::size_t second, int polls, bool life) {
  // `second` is the index in last_ of the second number shown. With 5, which is vars_.i in the
  // download's list, the wait also needs that value to differ from 1; with 4 the reply 0x100A is
  // enough. `format` must take two unsigned values and then the poll number.
  const PollEnd e = Poll(
      polls,
      [&](int n) {
        char buf[96];
        std::snprintf(buf, sizeof buf, format, last_[1], last_[second], n);
        return Step(buf);
      },
      false, life, [&] { return last_[1] == 0x100A && (second != 5 || last_[5] != 1); }, true);
  if (e == PollEnd::kCancelled) return MCP_CANCELLED;
  // A poll that runs out goes on, but a command the drive refused (D = 0x8000 + 10) has
  // failed: the record status it leaves may be the one of an earlier, good load.
  if (e == PollEnd::kReadFailed || (e == PollEnd::kTimedOut && last_[1] == 0x800A)) {
    Error("MCP_Control = 0x000A failed");
    return MCP_NO_REPLY_11;
  }
  return MCP_OK;
}

int CMcpString::ImageDownload() {
  if (!LoggedIn()) return MCP_NOT_CONNECTED;
  std::string data, reason;
  if (!zeldra::ReadInputFile(dataFile_, zeldra::InputKind::kMemoryImage, data, &reason)) {
    Error(reason);
    return MCP_NO_FILE;
  }
  if (data.empty()) {
    Error("Empty file: " + dataFile_);
    return MCP_REGISTER_7;
  }
  const std::vector<Read> list = {{vars_.b, 4}, {vars_.d, 2}, {vars_.e, 2},
                                  {vars_.f, 2}, {vars_.k, 2}, {vars_.i, 2}};
  last_.assign(list.size(), 0);
  if (!Register(list)) {
    Error("InitReading failed");
    return MCP_REGISTER_7;
  }
  life_ = 1;
  if (vars_.g != 0) Write(vars_.g, static_cast<uint32_t>(++life_), 2);

  if (!Step("start Data Download") || !Step("memory image RAM")) return MCP_CANCELLED;
  Write(vars_.b, 30, 4);
  if (!Step("memory image RAM")) return MCP_CANCELLED;
  Command(10);
  if (!Register(list)) {
    Error("InitReading failed");
    return MCP_REGISTER_10;
  }
  int r = WaitImageState("MCP=%x DSV=%i %i", 4, kPolls, true);
  if (r != MCP_OK) return r;

  Command(4);
  bool blockFailed = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (std::size_t at = 0, n = 1; at < data.size(); at += 40, ++n) {
    if (!StepF("Data Download, block %d", static_cast<int>(n))) return MCP_CANCELLED;
    const std::string text =
        EncodeImageBlock(bytes + at, std::min<std::size_t>(40, data.size() - at));
    if (!Accepted(
            channel_->WriteStringVariable(vars_.t[0], text.c_str(), kStringSize, kArea, 'M'))) {
      Box("Communication link problem !");
      blockFailed = true;
      break;
    }
    Advance();
  }
  return ImageDownloadFinish(list, blockFailed);
}

// Runs command 10 twice, with 30 and then 33 in vars_.b, and command 17 in between. `list` must be
// the one ImageDownload set up, because the indexes used here belong to it.
int CMcpString::ImageDownloadFinish(const std::vector<Read>& list, bool blockFailed) {
  if (!Step("memory image -> RAM")) return MCP_CANCELLED;
  Write(vars_.b, 30, 4);
  if (!Step("memory image -> RAM")) return MCP_CANCELLED;
  Command(10);
  if (!Register(list)) {
    Error("InitReading failed");
    return MCP_REGISTER_10;
  }
  int r = WaitImageState("MCP=%x DSV=%i %i", 4, kPolls, true);
  if (r != MCP_OK) return r;

  if (!Step("reset cmd state")) return MCP_CANCELLED;
  Command(17);
  if (!Step("reading MCP Parameters")) return MCP_CANCELLED;
  if (!Register(list)) {
    Error("InitReading failed");
    return MCP_REGISTER_13;
  }
  // Both uses of command 10 are answered by 0x100A. Once 0x1011 has been seen the first answer is
  // gone, so the next 0x100A belongs to the load.
  const PollEnd e = Poll(
      kPolls, [&](int) { return Step("reading MCP Parameters"); }, true, true,
      [&] { return last_[1] == 0x1011; });
  if (e == PollEnd::kCancelled) return MCP_CANCELLED;
  if (e == PollEnd::kTimedOut) {
    Error("MCP_Control = 0x0011 failed");
    return MCP_NO_REPLY_14;
  }

  if (!Step("Load memory image")) return MCP_CANCELLED;
  Write(vars_.b, 33, 4);
  if (!Step("Load memory image")) return MCP_CANCELLED;
  Command(10);
  if (!Register(list)) {
    Error("InitReading failed");
    return MCP_REGISTER_10;
  }
  Clock().SleepFor(std::chrono::milliseconds(500));
  // `life` is false, so Advance is not called during these up to 3000 polls.
  r = WaitImageState("MCP=%x DSV=%x %i", 5, kImagePolls, false);
  if (r != MCP_OK) return r;

  // The last fetched value decides, since the wait above may also end by running out of polls.
  if ((last_[5] & 0xFFFF) != kRecordStatusGood) {
    // The answer of Step is ignored, as the job has failed already.
    Step("Data Download failed");
    Error("failed: (P0311_QX_w_RecordStatus != 0x1019)");
    return MCP_RECORD_STATUS;
  }
  if (!Step("Data Download done")) return MCP_CANCELLED;
  return blockFailed ? MCP_BLOCK_FAILED : MCP_OK;
}

// Cam data upload (job 33) ---------------------------------------------------------------------

int CMcpString::CamWaitState(const std::vector<Read>& list, const char* text, uint32_t state,
                             int registerFail, int timeout) {
  // The caller passes the results for a failed registration and a timeout, because the same wait
  // stands at several places that report different numbers. A null `text` means no step is shown
  // and the wait cannot be cancelled.
  if (!Register(list)) return registerFail;
  const PollEnd e = Poll(
      kPolls, [&](int) { return text == nullptr || Step(text); }, true, true,
      [&] { return last_[1] == state; });
  if (e == PollEnd::kCancelled) return MCP_CANCELLED;
  if (e == PollEnd::kTimedOut) return timeout;
  return MCP_OK;
}

// Command 24 and then command 30 prepare the transfer, CamUploadRequests collects the points, and
// the KBIN file is written last, so a cancel before that leaves the file alone.
int CMcpString::CamUpload() {
  if (!LoggedIn()) return MCP_NOT_CONNECTED;
  // Index 4 is vars_.j here, from which the cam's offset is taken after the last request.
  const std::vector<Read> list = {
      {vars_.b, 4}, {vars_.d, 2}, {vars_.e, 2}, {vars_.f, 2}, {vars_.j, 4}};
  last_.assign(list.size(), 0);
  if (!Register(list)) return MCP_REGISTER_7;
  Write(vars_.b, 10, 4);
  Command(24);
  if (!Step("reading MCP Parameters")) return MCP_CANCELLED;
  int r = CamWaitState(list, "reading MCP Parameters", 0x1018, MCP_REGISTER_8, MCP_NO_REPLY_9);
  if (r != MCP_OK) return r;
  Advance();

  if (!Step("start Cam Data Upload")) return MCP_CANCELLED;
  Write(vars_.a, 0, 4);
  if (!Step("start Cam Data Upload")) return MCP_CANCELLED;
  Write(vars_.b, 0, 4);
  if (!Step("start Cam Data Upload")) return MCP_CANCELLED;
  Command(30);
  r = CamWaitState(list, "start Cam Data Upload", 0x101E, MCP_REGISTER_10, MCP_NO_REPLY_11);
  if (r != MCP_OK) return r;

  std::vector<uint32_t> points;
  // The start values lie at the opposite ends, so the first point replaces both. They are written
  // as they stand when no point arrives.
  uint32_t largest = 0, smallest = 0xFFFFFFFF;
  const int blocks = CamUploadRequests(list, points, largest, smallest);
  if (blocks != MCP_OK && blocks != MCP_BLOCK_FAILED) return blocks;
  const uint32_t offset = last_[4];
  if (!Step("Cam Data Upload finished")) return MCP_CANCELLED;
  Error("");
  const int w = WriteKbinFile(dataFile_, offset, largest, smallest, points);
  // The points received before a failed block are written too, and the block failure takes
  // precedence over the result of writing.
  return blocks == MCP_BLOCK_FAILED ? MCP_BLOCK_FAILED : w;
}

int CMcpString::CamUploadRequests(const std::vector<Read>& list, std::vector<uint32_t>& points,
                                  uint32_t& largest, uint32_t& smallest) {
  BlockUpload upload;
  upload.request = "Cam Data Upload, request %i";
  upload.block = "Cam Data Upload, read block %d.%d";
  upload.blocks = kCamBlocks;
  upload.show = true;
  // Every request that is not the last must bring entries; 513 of them fill the cam.
  std::size_t seen = 0;
  upload.before = [&](int r) {
    const bool brought = points.size() > seen;
    seen = points.size();
    if (r == 1 || brought) return MCP_OK;
    Error("a cam data request brought no entry");
    return MCP_ENDLESS_UPLOAD;
  };
  upload.take = [&](const std::string& text) -> std::optional<int> {
    const std::vector<uint16_t> g = DecodeGroups(text, 20);
    for (std::size_t i = 0; i + 1 < g.size(); i += 2) {
      const uint32_t entry = uint32_t{g[i + 1]} * 65536 + g[i];
      largest = std::max(largest, entry);
      smallest = std::min(smallest, entry);
      points.push_back(entry);
      if (points.size() == static_cast<std::size_t>(kKbinPoints)) return MCP_OK;
    }
    return std::nullopt;
  };
  return UploadBlocks(list, upload);
}

// Cam data download (job 34) -------------------------------------------------------------------

int CMcpString::CamDownload() {
  if (!LoggedIn()) return MCP_NOT_CONNECTED;
  std::vector<uint32_t> entries;
  // Goes in as the room in `entries` and comes back as the number of points the file offers. A
  // file cut short therefore fails the check below even when its header says 512.
  std::size_t count = kKbinPoints;
  uint32_t offset = 0, largest = 0, smallest = 0;
  if (ReadKbinFile(dataFile_, entries, count, offset, largest, smallest) != KBIN_OK) {
    return MCP_NO_FILE;
  }
  if (count != static_cast<std::size_t>(kKbinPoints)) {
    Error("We need a cam with a resolution of 512 positions (interpolation points).");
    return MCP_CAM_POINTS;
  }
  // The offset travels as entry 513, behind the points. CamDownloadBlocks counts on kCamEntries
  // entries and does not check the vector's size.
  entries.push_back(offset);
  const std::vector<Read> list = {
      {vars_.b, 4}, {vars_.d, 2}, {vars_.e, 2}, {vars_.f, 2}, {vars_.k, 2}};
  last_.assign(list.size(), 0);
  if (!Register(list)) return MCP_REGISTER_7;
  life_ = 1;
  if (vars_.g != 0) Write(vars_.g, static_cast<uint32_t>(++life_), 2);

  if (!Step("Lock Cam Data")) return MCP_CANCELLED;
  // Command 30 is used three times in this job, with 1 in vars_.b to lock, 0 before the transfer
  // and 2 to unlock.
  Write(vars_.b, 1, 4);
  if (!Step("Lock Cam Data")) return MCP_CANCELLED;
  Command(30);
  if (!Step("Lock Cam Data, wait Response")) return MCP_CANCELLED;
  int r =
      CamWaitState(list, "Lock Cam Data, wait Response", 0x101E, MCP_REGISTER_10, MCP_NO_REPLY_11);
  if (r != MCP_OK) return r;
  // Index 4 is vars_.k in this list, not vars_.j as in the upload.
  if ((last_[4] & kCamLockedBit) != 0) return MCP_CAM_LOCKED_12;

  if (!Step("set Cam Data")) return MCP_CANCELLED;
  Command(17);
  if (!Step("reading MCP Parameters")) return MCP_CANCELLED;
  // The next command 30 is answered by 0x101E like the one before. Waiting for 0x1011 first keeps
  // the old answer from being taken for the new one.
  r = CamWaitState(list, "reading MCP Parameters", 0x1011, MCP_REGISTER_13, MCP_NO_REPLY_14);
  if (r != MCP_OK) return r;

  Write(vars_.b, 0, 4);
  Command(30);
  if (!Step("reading MCP Parameters")) return MCP_CANCELLED;
  r = CamWaitState(list, "reading MCP Parameters", 0x101E, MCP_REGISTER_15, MCP_NO_REPLY_16);
  if (r != MCP_OK) return r;
  // The drive's size must match the 513 entries about to be sent, or nothing is written.
  if (last_[0] != kCamWords) return MCP_BAD_CAM_SIZE;

  const int blocks = CamDownloadBlocks(list, entries);
  // A failed block goes on to the unlock below and is reported after it.
  if (blocks != MCP_OK && blocks != MCP_BLOCK_FAILED) return blocks;

  if (!Step("Unlock Cam Data")) return MCP_CANCELLED;
  Write(vars_.b, 2, 4);
  if (!Step("Unlock Cam Data")) return MCP_CANCELLED;
  Command(30);
  r = CamWaitState(list, nullptr, 0x101E, MCP_REGISTER_10, MCP_NO_REPLY_11);
  if (r != MCP_OK) return r;
  if (!Step("Cam Data Download done")) return MCP_CANCELLED;
  return blocks;
}

int CMcpString::CamDownloadBlocks(const std::vector<Read>& list,
                                  const std::vector<uint32_t>& entries) {
  int result = MCP_OK;
  for (std::size_t index = 0, r = 1; index < kCamEntries; ++r) {
    const int request = static_cast<int>(r);
    if (!StepF("Cam Data Download, request block %d", request)) return MCP_CANCELLED;
    Command(4);
    Advance();
    if (!Register(list)) return MCP_REGISTER_13;
    const PollEnd e = Poll(
        kPolls, [&](int) { return StepF("Cam Data Download, request block %d", request); }, true,
        true, [&] { return last_[1] == 0x1004; });
    if (e == PollEnd::kCancelled) return MCP_CANCELLED;
    if (e != PollEnd::kReached) return MCP_NO_REPLY_14;
    const uint32_t before = last_[0];
    const std::string text =
        EncodeCamBlock(entries.data() + index, std::min<std::size_t>(10, kCamEntries - index));
    if (!StepF2("Cam Data Download, write block %d.%d", request, 1)) return MCP_CANCELLED;
    if (!Accepted(
            channel_->WriteStringVariable(vars_.t[0], text.c_str(), kStringSize, kArea, 'M'))) {
      Box("Communication link problem !");
      result = MCP_BLOCK_FAILED;
    }
    index += 10;
    if (!Register(list)) return MCP_REGISTER_13;
    const PollEnd w = Poll(
        kBlockPolls, [&](int) { return Step("Data Download, wait response"); }, true, true,
        [&] { return last_[0] < before; });
    if (w == PollEnd::kCancelled) return MCP_CANCELLED;
    if (w != PollEnd::kReached) return MCP_NO_REPLY_14;
    if (index < kCamEntries) Command(17);
    if (result == MCP_BLOCK_FAILED) break;
  }
  return result;
}

}  // namespace transfer::mcp
