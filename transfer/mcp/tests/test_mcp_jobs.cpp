// The MCP jobs against the simulated compact drive: step texts, round trips of cam data,
// memory images and CANopen settings, the variable set from the TPX, the life counter, the
// result codes with their faults, polls on the virtual clock, cancel and message boxes.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "mcp_fixture.h"

namespace {

using namespace mcp_test;
using namespace transfer::mcp;
using tarvo::sim::McpCommandFault;
using tarvo::sim::McpConfig;
using tarvo::sim::McpUploadFault;

// Binary mode keeps CR LF pairs as they are, which the size checks on text images depend on. A
// file that does not exist reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces an existing file. The temporary stream is closed at the end of the statement, so the
// data is on disk before a job opens it.
void Put(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Zero read counts make the simulated MCP answer without delay, which lets tests compare complete
// lists of step texts and exact times on the virtual clock.
McpConfig Immediate() {
  McpConfig c;
  c.replyReads = 0;
  c.busyReads = 0;
  return c;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Reduces recorded commands to their codes, in the order they arrived.
std::vector<uint32_t> Codes(const std::vector<tarvo::sim::McpCommand>& cmds) {
  std::vector<uint32_t> c;
  for (const auto& x : cmds) c.push_back(x.code);
  return c;
}

class McpJobs : public McpSim {};

// Compares the complete list of step texts, so an extra or missing poll fails the test as much as
// a wrong order does.
TEST_F(McpJobs, CamDownloadStepTextsAndRoundTripWithSave) {
  Start(PlainTpx(), Immediate());
  const std::vector<uint32_t> points = Ramp(512);
  // The offset is a value found nowhere in the ramp. The largest and smallest points are stored
  // too, so that the upload at the end can be checked against all three.
  ASSERT_EQ(WriteKbinFile(Path("a.tpd.kbin"), 0xCAFE, points.back(), points.front(), points), 0);
  auto mcp = Mcp();
  ASSERT_EQ(mcp->TransferCamData(Path("a.tpd.kbin"), true, true), 0) << progress_.error;
  EXPECT_EQ(Device().Cam(), points);
  EXPECT_EQ(Device().CamOffset(), 0xCAFEu);
  EXPECT_FALSE(Device().CamLocked());
  // 29 is the drive's save command. It comes from the save flag, the last argument of the
  // transfer.
  EXPECT_EQ(Device().DriveCommands(), (std::vector<uint32_t>{29}));

  std::vector<std::string> want = {"read TPX file",
                                   "Lock Cam Data",
                                   "Lock Cam Data",
                                   "Lock Cam Data, wait Response",
                                   "Lock Cam Data, wait Response",
                                   "set Cam Data",
                                   "reading MCP Parameters",
                                   "reading MCP Parameters",
                                   "reading MCP Parameters",
                                   "reading MCP Parameters"};
  // A block carries 10 points, so 512 points need 52 requests: 51 full blocks make 510 and the
  // last one brings the remaining 2. A request takes four steps.
  for (int r = 1; r <= 52; ++r) {
    const std::string n = std::to_string(r);
    want.push_back("Cam Data Download, request block " + n);
    want.push_back("Cam Data Download, request block " + n);
    want.push_back("Cam Data Download, write block " + n + ".1");
    want.push_back("Data Download, wait response");
  }
  for (const char* t : {"Unlock Cam Data", "Unlock Cam Data", "Cam Data Download done"}) {
    want.push_back(t);
  }
  EXPECT_EQ(progress_.texts, want);
  EXPECT_EQ(progress_.begun, (std::vector<int>{32}));
  EXPECT_EQ(progress_.ended, 1);
  // Positions run 1..31, 0, 1, ...
  for (std::size_t i = 0; i < progress_.positions.size(); ++i) {
    EXPECT_EQ(progress_.positions[i], static_cast<int>((i + 1) & 31)) << i;
  }

  // Without the save flag: no drive command; the upload reads the cam back.
  const auto before = Device().DriveCommands().size();
  ASSERT_EQ(Mcp()->TransferCamData(Path("a.tpd.kbin"), true, false), 0);
  EXPECT_EQ(Device().DriveCommands().size(), before);
  ASSERT_EQ(Mcp()->TransferCamData(Path("up.kbin"), false, false), 0);
  std::vector<uint32_t> back;
  // Passed in as the room for points and returned as the number found, so it has to be set again
  // before another read.
  std::size_t count = 512;
  uint32_t offset = 0, largest = 0, smallest = 0;
  ASSERT_EQ(ReadKbinFile(Path("up.kbin"), back, count, offset, largest, smallest), 0);
  EXPECT_EQ(back, points);
  EXPECT_EQ(offset, 0xCAFEu);
  EXPECT_EQ(largest, points.back());
  EXPECT_EQ(smallest, points.front());
}

// An upload the drive ends early is a success with fewer points, while a block without data is a
// failure that still leaves the points read before it in the file.
TEST_F(McpJobs, CamUploadEndingEarlyAndFailedBlock) {
  McpConfig c;
  c.cam = Ramp(512, 7);
  c.camOffset = 9;
  // The drive ends the upload after two requests. A request brings 10 blocks of 10 points, which
  // makes the 200 points expected below.
  c.camRequests = 2;
  Start(PlainTpx(), c);
  ASSERT_EQ(Mcp()->TransferCamData(Path("early.kbin"), false, false), 0);
  // The file keeps its full length, 512 points of four bytes and 32 bytes more, even though just
  // 200 points are valid.
  EXPECT_EQ(Slurp(Path("early.kbin")).size(), 2080u);
  std::vector<uint32_t> back;
  std::size_t count = 512;
  uint32_t offset = 0, largest = 0, smallest = 0;
  ASSERT_EQ(ReadKbinFile(Path("early.kbin"), back, count, offset, largest, smallest), 0);
  EXPECT_EQ(count, 200u);
  EXPECT_EQ(offset, 9u);

  // Takes the limit of two requests away, so that the empty block is the one thing that ends the
  // next upload.
  Device().SetCamRequests(-1);
  // Block 3 of request 1 comes back empty. Blocks 1 and 2 hold 10 points each, hence the count of
  // 20.
  Device().AddUploadFault({1, 3, McpUploadFault::Kind::kEmpty});
  EXPECT_EQ(Mcp()->TransferCamData(Path("part.kbin"), false, false), MCP_BLOCK_FAILED);
  // The previous read left 200 here, which would be taken as the room for points.
  count = 512;
  ASSERT_EQ(ReadKbinFile(Path("part.kbin"), back, count, offset, largest, smallest), 0);
  EXPECT_EQ(count, 20u);
}

// A drive that always answers "more to come", or sends block strings without one whole group,
// ends the upload with a protocol error after what the data can be; the old file stays.
TEST_F(McpJobs, EndlessUploadsAreBoundedAndKeepTheOldFile) {
  McpConfig c = Immediate();
  c.image = Bytes(std::string(100, '\x11'));
  c.cam = Ramp(512, 7);
  c.endlessUpload = true;
  c.uploadFaults = {{0, 0, McpUploadFault::Kind::kShort}};  // every block reads "ABC"
  Start(PlainTpx(), c);
  struct Case {
    const char* name;
    bool cam;
    int maxRequests;
  } cases[] = {{"old.bin", false, 274}, {"old.kbin", true, 1}};
  for (const Case& k : cases) {
    Put(Path(k.name), "old");
    progress_.texts.clear();
    auto mcp = Mcp();
    int r = 0;
    if (k.cam) {
      r = mcp->TransferCamData(Path(k.name), false, false);
    } else {
      mcp->SetDataFile(Path(k.name));
      r = mcp->RunMcpJob(MCP_JOB_IMAGE_UPLOAD);
    }
    EXPECT_EQ(r, MCP_ENDLESS_UPLOAD) << k.name;
    // The earlier file must survive untouched, because data from an upload without an end is not a
    // usable result.
    EXPECT_EQ(Slurp(Path(k.name)), "old") << k.name;
    const auto requests = std::count_if(
        progress_.texts.begin(), progress_.texts.end(),
        [&](const std::string& t) { return t.find("Upload, request ") != std::string::npos; });
    EXPECT_EQ(requests, k.maxRequests) << k.name;
    // A failed upload must not leave a temporary file behind in the folder either.
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

// The file name decides the form: a .bin extension in upper or lower case gives raw bytes, other
// names give lines of hex text.
TEST_F(McpJobs, ImageUploadFormsByName) {
  // 1000 bytes are more than the 960 of one request (24 blocks of 40 bytes), so the job has to
  // make a second one.
  std::string image(1000, '\0');
  // Steps of 7 run through all 256 byte values before repeating, so blocks in the wrong order
  // would not match.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  McpConfig c = Immediate();
  c.image = Bytes(image);
  Start(PlainTpx(), c);
  // A folder whose name ends in .bin. The extension must be taken from the file's own name, so
  // v2.bin/img is still written as text.
  std::filesystem::create_directories(Path("v2.bin"));
  struct Case {
    std::string name;
    bool binary;
  } cases[] = {{"img.BIN", true}, {"img.txt", false}, {"img", false}, {"v2.bin/img", false}};
  for (const Case& k : cases) {
    auto mcp = Mcp();
    mcp->SetDataFile(Path(k.name));
    ASSERT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_UPLOAD), 0) << k.name << " " << progress_.error;
    const std::string got = Slurp(Path(k.name));
    if (k.binary) {
      // Two requests of 24 blocks with 40 bytes make 1920 bytes. The image fills 1000 of them and
      // the other 920 are zero.
      ASSERT_EQ(got.size(), 1920u) << k.name;
      EXPECT_EQ(got.substr(0, 1000), image);
      EXPECT_EQ(got.substr(1000), std::string(920, '\0'));
    } else {
      // The same 48 blocks as text: 80 hex characters for 40 bytes, then CR LF, which makes 82
      // characters a line.
      EXPECT_EQ(got.size(), 48u * 82u) << k.name;
      EXPECT_EQ(got.substr(80, 2), "\r\n") << k.name;
    }
  }
  EXPECT_TRUE(Device().LoggingOff());
  progress_.texts.clear();
  auto mcp = Mcp();
  mcp->SetDataFile(Path("x.bin"));
  ASSERT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_UPLOAD), 0);
  std::vector<std::string> want = {
      "read TPX file",     "EEPROM Upload : start", "reading MCP Parameters", "switch off logging",
      "start Data Upload", "abort recent DSV 0",    "create image 0"};
  // Blocks are numbered from 1 within their request, so the second request starts again at 2.1.
  for (int r = 1; r <= 2; ++r) {
    want.push_back("Data Upload, request " + std::to_string(r));
    for (int b = 1; b <= 24; ++b) {
      want.push_back("Data Upload, read block " + std::to_string(r) + "." + std::to_string(b));
    }
  }
  want.push_back("EEPROM Upload done");
  EXPECT_EQ(progress_.texts, want);
}

TEST_F(McpJobs, ImageDownloadBlocksTextsAndRecordStatus) {
  Start(PlainTpx(), Immediate());
  // One byte more than a block holds, so a second block is needed that is almost entirely padding.
  Put(Path("odd.bin"), std::string(41, '\x5C'));
  auto mcp = Mcp();
  mcp->SetDataFile(Path("odd.bin"));
  const auto start = clock_.Elapsed();
  // The MCP takes both blocks and the load command, but the record status comes back as 0x1020
  // instead of 0x1019. Accepted commands alone are therefore not enough for a good result.
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD), MCP_RECORD_STATUS);
  EXPECT_EQ(clock_.Elapsed() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(progress_.error, "failed: (P0311_QX_w_RecordStatus != 0x1019)");
  // Block numbers of the device start at 0, so this is the block shown as "block 2". It holds the
  // last byte as two hex digits, followed by 78 zeros.
  EXPECT_EQ(Device().Block(1), "5C" + std::string(78, '0'));
  EXPECT_EQ(progress_.texts,
            (std::vector<std::string>{
                "read TPX file", "start Data Download", "memory image RAM", "memory image RAM",
                "MCP=100a DSV=0 0", "Data Download, block 1", "Data Download, block 2",
                "memory image -> RAM", "memory image -> RAM", "MCP=100a DSV=0 0", "reset cmd state",
                "reading MCP Parameters", "reading MCP Parameters", "Load memory image",
                "Load memory image", "MCP=100a DSV=1020 0", "Data Download failed"}));
  // The refused image must not have become the drive's stored image.
  EXPECT_TRUE(Device().Image().empty());
}

// A block write the PLC refuses (the first text variable where it has no memory, as a wrong TPX
// would put it) is not taken as sent: the download stops at that block with the link box.
TEST_F(McpJobs, AnImageBlockThePlcRefusesIsNotTakenAsSent) {
  Start(PlainTpx(), Immediate());
  // The simulator was started with the plain definition, and the job alone reads this changed
  // copy. The two therefore disagree about where the first block string lies.
  TpxBuilder moved = PlainTpx();
  moved.Add(Def{.key = 1032, .type = "STRING", .offset = 0xF00000});
  moved.Write(Path("moved.tpx"));
  Put(Path("image.bin"), std::string(100, '\x11'));
  auto mcp = Mcp();
  mcp->SetDefinitionFile(Path("moved.tpx"));
  mcp->SetDataFile(Path("image.bin"));
  mcp->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD);
  EXPECT_TRUE(progress_.Saw("Data Download, block 1"));
  // Going on after the refused write would load an image with a gap in it.
  EXPECT_FALSE(progress_.Saw("Data Download, block 2"));
  EXPECT_NE(
      std::find(notices_.notices.begin(), notices_.notices.end(), "Communication link problem !"),
      notices_.notices.end());
}

// Settings text is turned into an image and back first, which gives the exact wording the format
// table writes. The drive's image and the uploaded file can then be compared with that text
// character by character.
TEST_F(McpJobs, CanOpenRoundTripAgainstTheFormatTable) {
  Start(PlainTpx());
  // A settings file as the format table writes it.
  const std::string text = CosTextToImageBytes("x\r\n[0x1005]= 0x80\r\n[0x1A03:8]= 0x60000120\r\n",
                                               {3000, 1, 1363, 212, 7});
  std::string cos;
  ASSERT_EQ(CosImageBytesToText(text, cos), COS_OK);
  // The first line of a settings file is a heading and not a setting, so one is put in front here.
  // The "x" lines in other tests serve the same purpose.
  Put(Path("a.tpd.cos"), "head line\r\n" + cos);
  auto mcp = Mcp();
  // The same identity as the one used for the expected text above.
  mcp->SetDriveIdent({3000, 1, 1363, 212, 7});
  ASSERT_EQ(mcp->TransferCanOpenSettings(Path("a.tpd.cos"), true, true), 0) << progress_.error;
  const std::vector<uint8_t> committed = Device().Image();
  ASSERT_GE(committed.size(), 1300u);
  std::string fromDrive;
  ASSERT_EQ(CosImageBytesToText(std::string(committed.begin(), committed.end()), fromDrive), 0);
  EXPECT_EQ(fromDrive, cos);
  EXPECT_EQ(Codes(Device().Commands()).back(), 15u);  // job 15 after the save flag
  // The binary image made from the settings file stays beside it after the job.
  EXPECT_TRUE(std::filesystem::exists(Path("a.tpd.cos.bin")));

  // The same download without the save flag must send commands but not end with job 15. The count
  // shows that the check on the last code is not just looking at the first run's commands.
  const auto count = Device().Commands().size();
  ASSERT_EQ(Mcp()->TransferCanOpenSettings(Path("a.tpd.cos"), true, false), 0);
  EXPECT_NE(Codes(Device().Commands()).back(), 15u);
  EXPECT_GT(Device().Commands().size(), count);

  ASSERT_EQ(Mcp()->TransferCanOpenSettings(Path("back.cos"), false, false), 0) << progress_.error;
  // Equal to `cos` without the head line, since the drive's image does not contain that line.
  EXPECT_EQ(Slurp(Path("back.cos")), cos);

  // An unreadable settings file sends nothing.
  const auto sent = Device().Commands().size();
  // The file is converted before the channel is used, so a missing one leaves the drive's command
  // list unchanged.
  EXPECT_EQ(Mcp()->TransferCanOpenSettings(Path("none.cos"), true, false), COS_UNREADABLE);
  EXPECT_EQ(Device().Commands().size(), sent);
}

// With these keys in the definition, the drive and the job must both take the addresses from the
// TPX file. If one of them kept other addresses, the cam would not arrive.
TEST_F(McpJobs, TpxMovesTheVariablesAndTheLifeCounter) {
  TpxBuilder tpx = PlainTpx();
  tpx.Add(Def{.key = 1029});
  tpx.Add(Def{.key = 1030});
  tpx.Add(Def{.key = 1031, .type = "UINT"});
  tpx.Add(Def{.key = 1050, .type = "UINT"});
  tpx.Add(Def{.key = 1032, .type = "STRING"});
  tpx.Add(Def{.key = 1033, .type = "STRING"});
  for (unsigned k = 1051; k <= 1058; ++k) tpx.Add(Def{.key = k, .type = "STRING"});
  tpx.Add(Def{.key = 886, .type = "UINT"});
  Start(tpx, Immediate());
  // The two numbers are addresses these variables must no longer have once the TPX file defines
  // them.
  EXPECT_NE(Device().Where().a, 10010600u);
  EXPECT_NE(Device().Where().t[0], 10020500u);
  // Without an address for the life counter there would be no writes to check further down.
  ASSERT_NE(Device().Where().g, 0u);
  const std::vector<uint32_t> points = Ramp(512);
  ASSERT_EQ(WriteKbinFile(Path("c.kbin"), 1, 0, 0, points), 0);
  ASSERT_EQ(Mcp()->TransferCamData(Path("c.kbin"), true, false), 0) << progress_.error;
  EXPECT_EQ(Device().Cam(), points);
  const std::vector<uint32_t> g = Device().LifeWrites();
  ASSERT_GE(g.size(), 3u);
  // The counter goes up by 2 with each of the writes checked here: 2, 4, 6.
  EXPECT_EQ(g[0], 2u);  // downloads start at 1, written as 2
  EXPECT_EQ(g[1], 4u);
  EXPECT_EQ(g[2], 6u);
}

// These checks come before the first command, so a wrong file name or a missing channel must leave
// the drive untouched.
TEST_F(McpJobs, PreparationFailures) {
  Start(PlainTpx());
  Put(Path("bad.tpx"), "not a definition file");
  struct Case {
    // The data name "x" belongs to no file this test writes. For the preparation it is enough that
    // the name is not empty.
    std::string tpx, data;
    bool connected;
    int result;
    std::string error;
  } cases[] = {
      {"", "x", true, MCP_NO_FILE, "We need a TPX file"},
      {Path("drive.tpx"), "", true, MCP_NO_FILE, "We need a Data file"},
      {Path("missing.tpx"), "x", true, MCP_NO_FILE, "no or invalid TPX file"},
      {Path("drive.tpx"), "x", false, MCP_NOT_CONNECTED, "no connection"},
  };
  for (const Case& c : cases) {
    // A new recorder for each row, so that an error text cannot be carried over from the row
    // before.
    progress_ = Recorder();
    auto mcp = Mcp();
    mcp->SetDefinitionFile(c.tpx);
    mcp->SetDataFile(c.data);
    if (!c.connected) mcp->SetChannel(nullptr);
    EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_READ_OPTIONS), c.result) << c.error;
    EXPECT_EQ(progress_.error, c.error);
    if (!c.connected) {
      EXPECT_TRUE(progress_.Saw("no connection"));
    }
  }
  // Any other job code: 0 after the preparation.
  auto mcp = Mcp();
  mcp->SetDataFile("x");
  EXPECT_EQ(mcp->RunMcpJob(99), 0);
  // Covers the whole test: neither the failing rows nor the unknown job code sent a command.
  EXPECT_TRUE(Device().Commands().empty());
}

// Every result code with the fault that causes it.
TEST_F(McpJobs, ResultCodesWithTheirFaults) {
  using K = McpCommandFault::Kind;
  // An empty argument makes the fault match the command whatever its argument is. Command 30 needs
  // one, because a cam job sends it with 1 to lock, 0 to open and 2 to unlock, and the result
  // depends on which of them fails.
  struct Case {
    const char* name;
    int job;
    McpCommandFault fault;
    int result;
    const char* error;
  } cases[] = {
      {"options never", MCP_JOB_READ_OPTIONS, {15, {}, K::kSilent}, MCP_NO_REPLY_11, ""},
      {"up 24", MCP_JOB_IMAGE_UPLOAD, {24, {}, K::kSilent}, MCP_NO_REPLY_9, ""},
      {"up 12", MCP_JOB_IMAGE_UPLOAD, {12, {}, K::kRefuse}, MCP_NO_REPLY_11, ""},
      {"up 3", MCP_JOB_IMAGE_UPLOAD, {3, {}, K::kSilent}, MCP_NO_REPLY_14, ""},
      {"down 17",
       MCP_JOB_IMAGE_DOWNLOAD,
       {17, {}, K::kSilent},
       MCP_NO_REPLY_14,
       "MCP_Control = 0x0011 failed"},
      {"cam up 24", MCP_JOB_CAM_UPLOAD, {24, {}, K::kSilent}, MCP_NO_REPLY_9, ""},
      {"cam up 30", MCP_JOB_CAM_UPLOAD, {30, 0, K::kSilent}, MCP_NO_REPLY_11, ""},
      {"cam up 3", MCP_JOB_CAM_UPLOAD, {3, {}, K::kStall}, MCP_NO_REPLY_14, ""},
      {"cam lock", MCP_JOB_CAM_DOWNLOAD, {30, 1, K::kSilent}, MCP_NO_REPLY_11, ""},
      {"cam 17", MCP_JOB_CAM_DOWNLOAD, {17, {}, K::kSilent}, MCP_NO_REPLY_14, ""},
      {"cam open", MCP_JOB_CAM_DOWNLOAD, {30, 0, K::kSilent}, MCP_NO_REPLY_16, ""},
      {"cam 4", MCP_JOB_CAM_DOWNLOAD, {4, {}, K::kSilent, 3}, MCP_NO_REPLY_14, ""},
      {"cam unlock", MCP_JOB_CAM_DOWNLOAD, {30, 2, K::kRefuse}, MCP_NO_REPLY_11, ""},
  };
  Start(PlainTpx(), Immediate());
  const std::vector<uint32_t> points = Ramp(512);
  ASSERT_EQ(WriteKbinFile(Path("c.kbin"), 1, 0, 0, points), 0);
  Put(Path("i.bin"), std::string(100, '\x11'));
  for (const Case& c : cases) {
    // A new device for each row, so a fault of one row cannot reach the next. The files written
    // above stay in the folder.
    Start(PlainTpx(), Immediate());
    // The drive gets both an image and a cam, so an upload row fails through its fault and not
    // because there is nothing to read.
    Device().SetImage(std::vector<uint8_t>(100, 1));
    Device().SetCam(points, 5);
    Device().AddCommandFault(c.fault);
    progress_ = Recorder();
    auto mcp = Mcp();
    // Keeps the save after a download out of the test, so that the result comes from the step
    // under test.
    mcp->SetSaveAfterDownload(false);
    // Downloads need an existing file of the right kind. The remaining jobs get a name they may
    // write to.
    mcp->SetDataFile(c.job == MCP_JOB_IMAGE_DOWNLOAD ? Path("i.bin")
                     : c.job == MCP_JOB_CAM_DOWNLOAD ? Path("c.kbin")
                                                     : Path("out.bin"));
    EXPECT_EQ(mcp->RunMcpJob(c.job), c.result) << c.name;
    EXPECT_EQ(progress_.error, c.error) << c.name;
  }
}

// The status left by an earlier good load must not be mistaken for the answer to the next one.
TEST_F(McpJobs, ARefusedLoadAfterAGoodOneIsAFailure) {
  Start(PlainTpx(), Immediate());
  Put(Path("i.bin"), CosTextToImageBytes("x\r\n[0x1005]= 0x80\r\n", {}));
  {
    auto mcp = Mcp();
    mcp->SetSaveAfterDownload(false);
    mcp->SetDataFile(Path("i.bin"));
    ASSERT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD), MCP_OK);
  }
  // The good load's record status stays in I; the refusal of the next load must still count.
  Device().AddCommandFault({10, 33, McpCommandFault::Kind::kRefuse});
  progress_ = Recorder();
  auto mcp = Mcp();
  mcp->SetSaveAfterDownload(false);
  mcp->SetDataFile(Path("i.bin"));
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD), MCP_NO_REPLY_11);
  // 0x000A is command 10 in hex.
  EXPECT_EQ(progress_.error, "MCP_Control = 0x000A failed");
}

// First come files that are refused before anything is sent, then drives that cannot take the cam,
// and finally a download that breaks off halfway.
TEST_F(McpJobs, CamDownloadRefusalsAndAStallLeavesTheCamLocked) {
  Start(PlainTpx(), Immediate());
  const std::vector<uint32_t> points = Ramp(512);
  ASSERT_EQ(WriteKbinFile(Path("c.kbin"), 1, 0, 0, points), 0);
  // One point short of the 512 the job requires.
  ASSERT_EQ(WriteKbinFile(Path("short.kbin"), 1, 0, 0, Ramp(511)), 0);
  Put(Path("bad.kbin"), "KX");

  EXPECT_EQ(Mcp()->TransferCamData(Path("short.kbin"), true, false), MCP_CAM_POINTS);
  EXPECT_EQ(progress_.error,
            "We need a cam with a resolution of 512 positions (interpolation points).");
  EXPECT_EQ(Mcp()->TransferCamData(Path("bad.kbin"), true, false), MCP_NO_FILE);
  EXPECT_EQ(Mcp()->TransferCamData(Path("gone.kbin"), true, false), MCP_NO_FILE);
  EXPECT_TRUE(Device().Commands().empty());

  Device().SetCamState(0x800);
  EXPECT_EQ(Mcp()->TransferCamData(Path("c.kbin"), true, false), MCP_CAM_LOCKED_12);
  // Undone at once, so that the locked state is tested by one transfer alone.
  Device().SetCamState(0);

  // The drive reports a cam size of 1000, which the job must reject instead of writing 512 points
  // into it.
  Start(PlainTpx(), [] {
    McpConfig c = Immediate();
    c.camSize = 1000;
    return c;
  }());
  EXPECT_EQ(Mcp()->TransferCamData(Path("c.kbin"), true, false), MCP_BAD_CAM_SIZE);

  // A block the MCP does not take: B does not go down, 200 polls of 20 ms, then -14.
  Start(PlainTpx(), Immediate());
  Device().RefuseDownloadBlock(2);
  progress_ = Recorder();
  const auto start = clock_.Elapsed();
  EXPECT_EQ(Mcp()->TransferCamData(Path("c.kbin"), true, false), MCP_NO_REPLY_14);
  EXPECT_EQ(clock_.Elapsed() - start, std::chrono::milliseconds(200 * 20));
  // Block 1 is taken after a single wait text and block 2 uses up the 200 polls, which makes 201.
  EXPECT_EQ(std::count(progress_.texts.begin(), progress_.texts.end(),
                       std::string("Data Download, wait response")),
            201);

  Start(PlainTpx(), Immediate());
  Device().AddCommandFault({4, {}, McpCommandFault::Kind::kStall, 2, 1});
  // The save flag is set here, yet the failed transfer neither saves nor unlocks. The drive thus
  // keeps a half-written cam out of use.
  EXPECT_EQ(Mcp()->TransferCamData(Path("c.kbin"), true, true), MCP_NO_REPLY_14);
  EXPECT_TRUE(Device().CamLocked());
  EXPECT_TRUE(Device().DriveCommands().empty());

  Start(PlainTpx(), [] {
    McpConfig c = Immediate();
    // A lock left by an earlier broken download must not block the next one. A complete transfer
    // ends with the cam unlocked.
    c.camLocked = true;
    c.refuseDownloadBlocks = {};
    return c;
  }());
  ASSERT_EQ(Mcp()->TransferCamData(Path("c.kbin"), true, false), 0);
  EXPECT_FALSE(Device().CamLocked());
}

TEST_F(McpJobs, ImageDownloadFailuresAndAFailedBlock) {
  Start(PlainTpx(), Immediate());
  const std::string image = CosTextToImageBytes("x\r\n[0x1005]= 0x80\r\n", {});
  Put(Path("good.bin"), image);
  Put(Path("empty.bin"), "");

  auto mcp = Mcp();
  mcp->SetDataFile(Path("empty.bin"));
  // An empty file and a missing file have different results, and neither of them sends a command.
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD), MCP_REGISTER_7);
  EXPECT_EQ(progress_.error, "Empty file: " + Path("empty.bin"));
  mcp->SetDataFile(Path("none.bin"));
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD), MCP_NO_FILE);
  EXPECT_FALSE(progress_.error.empty());
  EXPECT_TRUE(Device().Commands().empty());

  // A block write answered with a broken frame: the load still runs, the job reports 2 and the box.
  Start(PlainTpx(), Immediate(), 300);
  mcp = Mcp();
  // The fault is added when the step text of block 3 appears, so it hits the write of that block
  // and not an earlier frame.
  progress_.onStep = [&](const std::string& t) {
    if (t == "Data Download, block 3") {
      sim_->AddFault(
          {tarvo::sim::FaultKind::kCorruptCheckWord, tarvo::sim::service::kVariableList, 1});
    }
  };
  mcp->SetDataFile(Path("good.bin"));
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD), MCP_BLOCK_FAILED);
  EXPECT_EQ(notices_.notices, (std::vector<std::string>{"Communication link problem !"}));
  // The hook belongs to the fixture and would act on the next download as well.
  progress_.onStep = nullptr;

  // The MCP never reports 0x100A: the blocks go after 50 polls; record status 0x1019 wins.
  Start(PlainTpx());
  Device().AddCommandFault({10, {}, McpCommandFault::Kind::kSilent});
  auto m2 = Mcp();
  m2->SetDataFile(Path("good.bin"));
  EXPECT_EQ(m2->RunMcpJob(MCP_JOB_IMAGE_DOWNLOAD), 0) << progress_.error;
  // Polls are counted from 0, so 49 is the last of the 50. The zero after MCP= shows that the
  // command was still unanswered.
  EXPECT_TRUE(progress_.Saw("MCP=0 DSV=0 49"));
  EXPECT_TRUE(progress_.Saw("Data Download, block 33"));
  // The final wait is longer, 3000 polls counted from 0. The result is 0 because the record status
  // decides, even though the MCP did not answer.
  EXPECT_TRUE(progress_.Saw("MCP=0 DSV=1019 2999"));
  // 33 blocks of 40 bytes, so no block was left out in spite of the missing answer.
  EXPECT_EQ(Device().Image().size(), 1320u);
}

// A failure in the middle of an upload keeps the blocks read so far, while a failure before the
// first block leaves no file.
TEST_F(McpJobs, ImageUploadBoxesPollLimitsAndClock) {
  Start(PlainTpx(), Immediate());
  Device().SetImage(std::vector<uint8_t>(2000, 3));
  Device().AddUploadFault({2, 5, McpUploadFault::Kind::kEmpty});
  auto mcp = Mcp();
  mcp->SetDataFile(Path("u.bin"));
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_UPLOAD), MCP_BLOCK_FAILED);
  // Request 1 is complete with 960 bytes, and request 2 adds the 4 blocks of 40 bytes before the
  // empty one, which makes 1120.
  EXPECT_EQ(Slurp(Path("u.bin")).size(), 960u + 4 * 40u);  // kept: blocks before the failure
  // A refused block string (access error) reads empty.
  Device().AddUploadFault({1, 2, McpUploadFault::Kind::kRefuse});
  mcp->SetDataFile(Path("v.bin"));
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_UPLOAD), MCP_BLOCK_FAILED);
  // One box for each of the two failed uploads: an empty string and a refused one look the same to
  // the user.
  EXPECT_EQ(notices_.notices,
            (std::vector<std::string>{"No Data available !", "No Data available !"}));
  // A block string answered with broken frames: the link box.
  Start(PlainTpx(), Immediate(), 300);
  // Start created a new device, so the image has to be set again.
  Device().SetImage(std::vector<uint8_t>(2000, 3));
  mcp = Mcp();
  progress_.onStep = [&](const std::string& t) {
    if (t == "Data Upload, read block 1.2") {
      sim_->AddFault(
          {tarvo::sim::FaultKind::kCorruptCheckWord, tarvo::sim::service::kDataRequest, 2});
    }
  };
  mcp->SetDataFile(Path("v.bin"));
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_UPLOAD), MCP_BLOCK_FAILED);
  EXPECT_EQ(notices_.notices.back(), "Communication link problem !");
  // Block 1.1 alone arrived before the broken frames.
  EXPECT_EQ(Slurp(Path("v.bin")).size(), 40u);
  progress_.onStep = nullptr;

  // I never clears after H := 0: 400 polls, then -11.
  Device().SetDsvBusyReads(-1);
  progress_ = Recorder();
  const auto start = clock_.Elapsed();
  mcp->SetDataFile(Path("w.bin"));
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_IMAGE_UPLOAD), MCP_NO_REPLY_11);
  // Polls are counted from 0, so 399 is the last of the 400, and 400 times 20 ms give the 8
  // seconds checked below.
  EXPECT_TRUE(progress_.Saw("abort recent DSV 399"));
  EXPECT_EQ(clock_.Elapsed() - start, std::chrono::milliseconds(400 * 20));
  EXPECT_FALSE(std::filesystem::exists(Path("w.bin")));

  // The drive save waits while bit 0 of I is set and gives up after 50 polls without 29.
  EXPECT_EQ(mcp->DriveSave(), MCP_SAVE_BUSY);
  EXPECT_TRUE(Device().DriveCommands().empty());

  // Job 15 that never sees 0x100F: -11 after 50 polls of 20 ms.
  Device().AddCommandFault({15, {}, McpCommandFault::Kind::kSilent});
  const auto t15 = clock_.Elapsed();
  mcp->SetDataFile("x");
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_READ_OPTIONS), MCP_NO_REPLY_11);
  EXPECT_EQ(clock_.Elapsed() - t15, std::chrono::milliseconds(50 * 20));
}

TEST_F(McpJobs, CancelThroughThePumpAndTheInternalCallback) {
  Start(PlainTpx(), Immediate());
  ASSERT_EQ(WriteKbinFile(Path("c.kbin"), 1, 0, 0, Ramp(512)), 0);
  // Cancels at the first, a middle and a late step of the download. The result and the error text
  // must be the same wherever it falls.
  for (int n : {1, 5, 40}) {
    int pumps = 0;
    progress_ = Recorder();
    auto mcp = Mcp();
    mcp->SetEventPump([&] { return ++pumps < n; });
    EXPECT_EQ(mcp->TransferCamData(Path("c.kbin"), true, false), MCP_CANCELLED) << n;
    EXPECT_EQ(progress_.error, "aborted by user") << n;
  }

  // The built-in callback: its cancel flag, set by the pump, stops at the next step.
  struct View : IMcpProgressView {
    void SetRange(int upper) override { range = upper; }
    void SetPosition(int p) override { positions.push_back(p); }
    void SetText(const std::string& t) override { text = t; }
    int range = -1;
    std::vector<int> positions;
    std::string text;
  } view;
  bool cancel = false;
  std::string error;
  int pumps = 0;
  auto mcp = Mcp();
  // The callback reports a cancel and its error text through these two variables, so they have to
  // outlive the job.
  mcp->InternalProgress().Bind(&view, &cancel, &error);
  mcp->SetProgressCallback(&mcp->InternalProgress());
  mcp->SetEventPump([&] { return ++pumps < 20; });
  mcp->InternalProgress().BeginProgress(0);
  // A range of 0 is replaced by 10. The job then sets its own range of 32, checked below.
  EXPECT_EQ(view.range, 10);
  EXPECT_EQ(mcp->TransferCamData(Path("c.kbin"), true, false), MCP_CANCELLED);
  EXPECT_TRUE(cancel);
  EXPECT_TRUE(mcp->InternalProgress().Aborted());
  EXPECT_EQ(error, "aborted by user");
  EXPECT_EQ(view.range, 32);
  ASSERT_GE(view.positions.size(), 3u);

  // The internal bar wraps at its range.
  CMcpString::CMcpInternalProgressCallback bar;
  View v2;
  // The cancel flag and the error text are optional, and the bar has to work without them.
  bar.Bind(&v2, nullptr, nullptr);
  bar.BeginProgress(2);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(bar.StepProgress(99, "t"));
  // BeginProgress shows 0, then the steps show 1, 2, 0 and 1. The position 99 passed in is
  // ignored, as the bar counts for itself.
  EXPECT_EQ(v2.positions, (std::vector<int>{0, 1, 2, 0, 1}));
}

// A job may not use the channel while somebody else holds its token, unless its caller declares
// that the token is already held on the job's behalf.
TEST_F(McpJobs, TheChannelTokenIsHeldAndRespected) {
  Start(PlainTpx(), Immediate());
  auto other = token_.TryAcquire("watch list");
  ASSERT_TRUE(other);
  auto mcp = Mcp();
  mcp->SetDataFile("x");
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_READ_OPTIONS), MCP_NOT_CONNECTED);
  // The error names the present holder, so the user can see what has to be closed first.
  EXPECT_EQ(progress_.error, "channel in use: watch list");
  mcp->SetCallerHoldsToken(true);
  EXPECT_EQ(mcp->RunMcpJob(MCP_JOB_READ_OPTIONS), 0);
  // The second job has to take the token itself, which it could not do while the watch list still
  // held it.
  other->Release();
  bool heldDuring = false;
  auto m2 = Mcp();
  m2->SetDataFile("x");
  m2->SetEventPump([&] {
    // The pump runs in the middle of the job. Once the token has been seen as held, the flag stays
    // true through the later calls.
    heldDuring = heldDuring || token_.IsHeld();
    return true;
  });
  EXPECT_EQ(m2->RunMcpJob(MCP_JOB_READ_OPTIONS), 0);
  EXPECT_TRUE(heldDuring);
  EXPECT_FALSE(token_.IsHeld());
}

}  // namespace
