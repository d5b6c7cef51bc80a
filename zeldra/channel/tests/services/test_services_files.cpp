// Boot projects, named files, the flash directory and removal against the simulator through
// the socket driver: block counts, busy repetition, truncated uploads, abort, background send.
#include <cstring>
#include <memory>
#include <thread>

#include "sim_channel.h"
#include "test_support/wait.h"

using tarvo::sim::Fault;
using tarvo::sim::FaultKind;

namespace {

// Records every progress call; aborts at step `abortAt` (0: never).
class RecordingProgress : public CPcos::CProgressCallback {
 public:
  explicit RecordingProgress(int abortAt = 0) : abortAt_(abortAt) {}
  void BeginProgress(int steps) override { begins.push_back(steps); }
  bool StepProgress(int position, const char* activity) override {
    positions.push_back(position);
    activities.emplace_back(activity);
    // Counts calls, not positions, because positions wrap. With abortAt 4 the first three calls
    // return true, the fourth and later ones false. The count runs on when one recorder serves
    // several transfers.
    return abortAt_ == 0 || static_cast<int>(positions.size()) < abortAt_;
  }
  void EndProgress() override { ++ends; }

  std::vector<int> begins;
  std::vector<int> positions;
  std::vector<std::string> activities;
  int ends = 0;

 private:
  int abortAt_;
};

}  // namespace

using DownloadTest = SimChannel;

TEST_F(DownloadTest, BlockCountsAndContent) {
  // Sizes at the block edges: 1 byte is one short block, 512 two full ones, 513 adds a block of
  // one byte, and 10000 gives 40 blocks, the last with 16 bytes.
  for (size_t size : {size_t{1}, size_t{512}, size_t{513}, size_t{10000}}) {
    SCOPED_TRACE(size);
    const auto bytes = Pattern(size);
    sim.ClearFrameLog();
    ASSERT_EQ(channel.SendBootProject(bytes.data(), static_cast<uint32_t>(size), 1), 0)
        << LastText();
    EXPECT_EQ(LastCode(), 0);
    EXPECT_EQ(LastText(), "plcSendBootProject() ok");
    const auto blocks = Frames(81);
    ASSERT_EQ(blocks.size(), (size + 255) / 256);
    EXPECT_EQ(blocks.back().data.size(), size % 256 == 0 ? 256 : size % 256);
    ASSERT_EQ(Frames(80).size(), 1u);
    // Byte 16 of the begin request is 1 for a boot project; SendFile puts 10 there. Bytes 4 and 5
    // hold the low half of the size, low byte first: 10000 is 0x2710, so 0x10 then 0x27.
    EXPECT_EQ(Frames(80)[0].data[16], 1);
    EXPECT_EQ(Frames(80)[0].data[4] | (Frames(80)[0].data[5] << 8),
              static_cast<int>(size & 0xFFFF));
    EXPECT_EQ(Frames(82).size(), 1u);
    ASSERT_EQ(Frames(83).size(), 1u);
    EXPECT_EQ(Frames(83)[0].data, std::vector<uint8_t>{1});
    ASSERT_TRUE(sim.BootProject().has_value());
    EXPECT_EQ(*sim.BootProject(), bytes);
  }
}

TEST_F(DownloadTest, BusyBlockIsRepeatedWithTheSameSequence) {
  const auto bytes = Pattern(300);
  // 300 bytes make two blocks. The first is answered busy twice, so requests 0 to 2 carry the same
  // block under one sequence number, and request 3 is the second block with a new one.
  sim.AddFault(Fault{FaultKind::kBusy, 81, 2, 0});
  ASSERT_EQ(channel.SendBootProject(bytes.data(), 300, 1), 0);
  const auto blocks = Frames(81);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].sequence, blocks[1].sequence);
  EXPECT_EQ(blocks[1].sequence, blocks[2].sequence);
  EXPECT_EQ(blocks[0].data, blocks[2].data);
  EXPECT_NE(blocks[2].sequence, blocks[3].sequence);
  EXPECT_EQ(*sim.BootProject(), bytes);
}

TEST_F(DownloadTest, ProgressReportsAndAbort) {
  const auto bytes = Pattern(512);
  RecordingProgress progress;
  channel.SetProgressCallback(progress);
  ASSERT_EQ(channel.SendBootProject(bytes.data(), 512, 1), 0);
  EXPECT_EQ(progress.begins, std::vector<int>{32});
  // Two steps per block and three more: 2 * 2 + 3 = 7 here, 2 * 16 + 3 = 35 for the 4096 bytes
  // below. The announced total is 32 whatever the size.
  EXPECT_EQ(progress.positions, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(progress.activities.front(), "send file");
  EXPECT_EQ(progress.ends, 1);

  // Positions count modulo 32: 16 blocks take 35 steps.
  const auto large = Pattern(4096);
  RecordingProgress wrapping;
  channel.SetProgressCallback(wrapping);
  ASSERT_EQ(channel.SendBootProject(large.data(), 4096, 1), 0);
  ASSERT_EQ(wrapping.positions.size(), 35u);
  EXPECT_EQ(wrapping.positions[30], 31);
  EXPECT_EQ(wrapping.positions[31], 0);
  EXPECT_EQ(wrapping.positions[34], 3);

  // Stopping at the fourth step lets one block out. The call returns 1, sends neither the end
  // request nor the activation, and EndProgress is not called, so a callback cannot rely on it for
  // cleanup.
  RecordingProgress aborting(4);
  channel.SetProgressCallback(aborting);
  sim.ClearFrameLog();
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 512, 1), 1);
  EXPECT_EQ(aborting.ends, 0);
  EXPECT_EQ(Frames(81).size(), 1u);
  EXPECT_TRUE(Frames(82).empty());
  EXPECT_TRUE(Frames(83).empty());
  // The recorders are locals and the channel outlives them until TearDown, so the callback must be
  // cleared before they go out of scope.
  channel.ClearProgressCallback();
  EXPECT_TRUE(channel.IsLoggedIn());
}

TEST_F(DownloadTest, EventPumpQuitEndsTheTransfer) {
  const auto bytes = Pattern(1000);
  int pumped = 0;
  // The second call returns false. The transfer then ends with -1 after one block and does not
  // call the pump again, which is why pumped stays at 2.
  channel.SetEventPump([&] { return ++pumped < 2; });
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 1000, 1), -1);
  EXPECT_EQ(pumped, 2);
  EXPECT_EQ(Frames(81).size(), 1u);
  EXPECT_TRUE(Frames(82).empty());
  channel.SetEventPump(nullptr);
}

TEST_F(DownloadTest, ReentryFromTheEventPumpIsRefused) {
  const auto bytes = Pattern(600);
  // 99 is not a result of the call, so the -1 expected later proves that the pump ran and was
  // refused.
  int inner = 99;
  std::string refusal;
  channel.SetEventPump([&] {
    // Runs inside SendBootProject, while the channel is occupied. The reason for the refusal comes
    // from GetCallRefusal(), because the last error text belongs to the outer transfer.
    PLCState s{};
    inner = channel.GetPLCState1(&s);
    refusal = channel.GetCallRefusal();
    return true;
  });
  ASSERT_EQ(channel.SendBootProject(bytes.data(), 600, 1), 0);
  EXPECT_EQ(inner, -1);
  EXPECT_EQ(refusal, "channel busy");
  EXPECT_EQ(LastText(), "plcSendBootProject() ok");

  // A transfer that ends without a text of its own (aborted) keeps the text it had: the
  // refused calls from its event pump do not replace it.
  RecordingProgress aborting(4);
  channel.SetProgressCallback(aborting);
  // The refused begin leaves "service denied" as the text. The next send is aborted and must still
  // show it, although its pump made refused calls in between.
  sim.AddFault(Fault{FaultKind::kStatus, 80, 1, 0, 0x40});
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 600, 1), -3);
  EXPECT_EQ(LastText(), "service denied");
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 600, 1), 1);
  EXPECT_EQ(inner, -1);
  EXPECT_EQ(LastText(), "service denied");
  EXPECT_EQ(LastCode(), -3);
  channel.ClearProgressCallback();
  channel.SetEventPump(nullptr);
}

TEST_F(DownloadTest, RefusedBeginAndFailedActivation) {
  const auto bytes = Pattern(10);
  sim.AddFault(Fault{FaultKind::kStatus, 80, 1, 0, 0x40});
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 10, 1), -3);
  EXPECT_EQ(LastText(), "service denied");
  EXPECT_TRUE(Frames(81).empty());

  // A refused begin returns -3, but a failed activation returns 0 with last code 1. A return of 0
  // only means the exchange ran to its end; the caller has to read the last code for the outcome.
  sim.AddFault(Fault{FaultKind::kStatus, 83, 1, 0, 0x10});
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 10, 1), 0);
  EXPECT_EQ(LastCode(), 1);
  EXPECT_EQ(LastText(), "plcSendBootProject() failed");
}

TEST_F(DownloadTest, DroppedLinkMidTransfer) {
  const auto bytes = Pattern(2000);
  // 2000 bytes need eight blocks, so the link goes while blocks are still due. That call returns
  // -2 and the login is lost; the next send returns 2.
  sim.AddFault(Fault{FaultKind::kDrop, 81, 1, 3});
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 2000, 1), -2);
  EXPECT_EQ(LastText(), "no response");
  EXPECT_FALSE(channel.IsLoggedIn());
  EXPECT_EQ(channel.SendBootProject(bytes.data(), 2000, 1), 2);
}

TEST_F(DownloadTest, ArgumentErrorsSendNothing) {
  uint8_t b[4] = {};
  uint32_t len = 4;
  // Every case returns -1, so only the last code and text tell them apart: -1 for a bad argument,
  // 0 for an unsupported nonblocking call. The 13-character name is one longer than the 12 that
  // FlashTest sends.
  struct Case {
    std::function<int()> call;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {[&] { return channel.SendBootProject(nullptr, 4, 1); }, -1, "no data"},
      {[&] { return channel.SendBootProject(b, 0, 1); }, -1, "no data size"},
      {[&] { return channel.SendFile(b, 4, nullptr, 0); }, -1, "no filename"},
      {[&] { return channel.SendFile(b, 4, "abcdefghijklm", 0); }, -1, "filename too long"},
      {[&] { return channel.UploadFile(b, len, "a.txt", 0); }, 0,
       "not supported : plcUploadFile(), nonblocking"},
      {[&] { return channel.UploadBootProject(b, len, 0); }, 0,
       "not supported : plcUploadBootProject(), nonblocking"},
      {[&] { return channel.UploadFlashFileDirectory(nullptr, 1); }, -1, "no data pointer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(LastCode(), c.code);
    EXPECT_EQ(LastText(), c.text);
  }
  EXPECT_EQ(channel.RemoveBootProject(0), -1);
  // Keep-alives are left out of this count, so it shows that no rejected call reached the
  // simulator.
  EXPECT_TRUE(ServiceFrames().empty());
}

TEST_F(DownloadTest, BackgroundBootProjectSend) {
  const auto bytes = Pattern(777, 3);
  ASSERT_EQ(channel.SendBootProject(bytes.data(), 777, 0), 0);
  EXPECT_EQ(LastText().rfind("plcSendBootProject()", 0), 0u);
  ASSERT_TRUE(
      tarvo_test::Eventually([&] { return channel.IsBusy() == 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(LastText(), "plcSendBootProject() ok");
  ASSERT_TRUE(sim.BootProject().has_value());
  EXPECT_EQ(*sim.BootProject(), bytes);
  EXPECT_EQ(Frames(81).size(), 4u);
}

TEST_F(DownloadTest, BackgroundSendWhileAJobRunsIsRefused) {
  const auto first = Pattern(600, 1);
  const auto second = Pattern(600, 2);
  sim.AddFault(Fault{FaultKind::kDelay, 81, 1, 0, 0, 0, 300});
  ASSERT_EQ(channel.SendBootProject(first.data(), 600, 0), 0);
  ASSERT_TRUE(sim.WaitForLog(
      [](const std::vector<tarvo::sim::LoggedFrame>& log) {
        return std::any_of(log.begin(), log.end(), [](const auto& f) { return f.service == 81; });
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(channel.SendBootProject(second.data(), 600, 0), -1);
  EXPECT_EQ(channel.GetCallRefusal(), "channel busy");
  EXPECT_EQ(LastText(), "plcSendBootProject(), busy");
  ASSERT_TRUE(
      tarvo_test::Eventually([&] { return channel.IsBusy() == 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(LastText(), "plcSendBootProject() ok");
  EXPECT_EQ(*sim.BootProject(), first);
}

using UploadTest = SimChannel;

TEST_F(UploadTest, BootProjectWholeAndTruncated) {
  const auto bytes = Pattern(600, 9);
  sim.SetBootProject(bytes, "P600");
  std::vector<uint8_t> buffer(1000);
  // In: the capacity of the buffer. Out: the number of bytes stored.
  uint32_t length = 1000;
  RecordingProgress progress;
  channel.SetProgressCallback(progress);
  ASSERT_EQ(channel.UploadBootProject(buffer.data(), length, 1), 0);
  channel.ClearProgressCallback();
  EXPECT_EQ(LastText(), "plcUploadFile() ok");
  // Start, one step before each of the three blocks, one before the end request.
  EXPECT_EQ(progress.begins, std::vector<int>{32});
  EXPECT_EQ(progress.positions, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(progress.activities.back(), "upload file");
  EXPECT_EQ(progress.ends, 1);
  ASSERT_EQ(length, 600u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
  ASSERT_EQ(Frames(85).size(), 1u);
  // The begin request carries the capacity offered, 1000, and not the 600 bytes of the project.
  EXPECT_EQ(Frames(85)[0].data[4] | (Frames(85)[0].data[5] << 8), 1000);

  // Too small: a block did not fit.
  for (uint32_t capacity : {300u, 512u}) {
    SCOPED_TRACE(capacity);
    length = capacity;
    // Cleared so that bytes left from the previous upload cannot satisfy the comparison below.
    std::fill(buffer.begin(), buffer.end(), 0);
    sim.ClearFrameLog();
    // A truncated upload still returns 0 and sends its end request. Only the last code -1 and the
    // text show that data is missing, as length merely equals the capacity.
    ASSERT_EQ(channel.UploadBootProject(buffer.data(), length, 1), 0);
    EXPECT_EQ(length, capacity);
    EXPECT_EQ(LastCode(), -1);
    EXPECT_EQ(LastText(), "not enought buffer");
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + capacity, buffer.begin()));
    EXPECT_EQ(Frames(87).size(), 1u);
  }
}

TEST_F(UploadTest, BusyBlockRequestIsRepeated) {
  const auto bytes = Pattern(300);
  sim.SetBootProject(bytes, "P");
  // Two blocks and two busy answers make four requests. The repeats keep the sequence number, as
  // in the download.
  sim.AddFault(Fault{FaultKind::kBusy, 86, 2, 0});
  std::vector<uint8_t> buffer(400);
  uint32_t length = 400;
  ASSERT_EQ(channel.UploadBootProject(buffer.data(), length, 1), 0);
  EXPECT_EQ(length, 300u);
  const auto requests = Frames(86);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].sequence, requests[2].sequence);
}

TEST_F(UploadTest, AbortSendsNoEndRequest) {
  sim.SetBootProject(Pattern(2000), "P");
  // The third step stops the upload: it returns 1 and the end request 87 is not sent.
  RecordingProgress aborting(3);
  channel.SetProgressCallback(aborting);
  std::vector<uint8_t> buffer(4000);
  uint32_t length = 4000;
  EXPECT_EQ(channel.UploadBootProject(buffer.data(), length, 1), 1);
  EXPECT_TRUE(Frames(87).empty());
  EXPECT_EQ(aborting.activities.front(), "upload file");
  channel.ClearProgressCallback();
}

using FlashTest = SimChannel;

TEST_F(FlashTest, NamedFilesDirectoryAndErase) {
  const auto a = Pattern(700, 1);
  const auto b = Pattern(20, 2);
  ASSERT_EQ(channel.SendFile(a.data(), 700, "abcdefghijkl", 0), 0);
  EXPECT_EQ(LastText(), "plcSendBootProject() ok");
  EXPECT_EQ(Frames(80)[0].data[16], 10);
  // The name starts at byte 19 and ends with a null, which the string constructor relies on. The
  // frame copy returned by Frames() lives until the end of this statement, so the pointer stays
  // valid.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Frames(80)[0].data[19])), "abcdefghijkl");
  ASSERT_EQ(channel.SendFile(b.data(), 20, "b.txt", 0), 0);
  EXPECT_EQ(*sim.FlashFileData("abcdefghijkl"), a);

  auto dir = std::make_unique<t_FlashFileDirectory>();
  ASSERT_EQ(channel.UploadFlashFileDirectory(dir.get(), 1), 0) << LastText();
  EXPECT_EQ(LastText(), "plcUploadFile() ok");
  EXPECT_EQ(dir->fileCount, 2u);
  std::vector<std::pair<std::string, uint32_t>> files;
  for (const auto& e : dir->entries) {
    // Only entries marked 0x3F are taken as files. strnlen bounds the read because a name may fill
    // its field without a null.
    if (e.inUse == 0x3F)
      files.emplace_back(std::string(e.name, strnlen(e.name, sizeof e.name)), e.size);
  }
  EXPECT_EQ(files,
            (std::vector<std::pair<std::string, uint32_t>>{{"abcdefghijkl", 700}, {"b.txt", 20}}));
  EXPECT_NE(dir->downloadWord, 0u);

  // The buffer has exactly the size of the file, so an exact fit must not count as truncated.
  std::vector<uint8_t> buffer(700);
  uint32_t length = 700;
  ASSERT_EQ(channel.UploadFile(buffer.data(), length, "abcdefghijkl", 1), 0);
  EXPECT_EQ(LastText(), "plcUploadFile() ok");
  EXPECT_EQ(buffer, a);

  // Sending to this name stores no file but erases the flash: afterwards there are no names, the
  // count is 0 and the free bytes equal the size word.
  const uint8_t zeros[12] = {};
  ASSERT_EQ(channel.SendFile(zeros, 12, "delete.fdisk", 0), 0);
  EXPECT_TRUE(sim.FlashFileNames().empty());
  ASSERT_EQ(channel.UploadFlashFileDirectory(dir.get(), 1), 0);
  EXPECT_EQ(dir->fileCount, 0u);
  EXPECT_EQ(dir->sizeWord, dir->freeBytes);
}

TEST_F(FlashTest, UploadOfAMissingFileIsRefused) {
  std::vector<uint8_t> buffer(10);
  uint32_t length = 10;
  // A refused begin returns -3, as for a download.
  EXPECT_EQ(channel.UploadFile(buffer.data(), length, "none.bin", 1), -3);
  EXPECT_EQ(LastText(), "service denied");
}

using RemoveTest = SimChannel;

TEST_F(RemoveTest, OutcomesByStatus) {
  ASSERT_EQ(channel.RemoveBootProject(1), 0);
  EXPECT_EQ(LastText(), "plcRemoveBootProject() ok");
  EXPECT_FALSE(sim.BootProject().has_value());

  sim.ClearFrameLog();
  // Two busy answers lead to three requests, and here the repeat takes a new sequence number,
  // while a repeated block keeps its own.
  sim.AddFault(Fault{FaultKind::kBusy, 88, 2, 0});
  ASSERT_EQ(channel.RemoveBootProject(1), 0);
  const auto removes = Frames(88);
  ASSERT_EQ(removes.size(), 3u);
  EXPECT_NE(removes[0].sequence, removes[1].sequence);

  // Status 0x41 is a refusal and returns -3. Status 0x10 returns 0 with last code 1, the same
  // split as for a failed activation.
  sim.AddFault(Fault{FaultKind::kStatus, 88, 1, 0, 0x41});
  EXPECT_EQ(channel.RemoveBootProject(1), -3);
  EXPECT_EQ(LastText(), "service denied");
  sim.AddFault(Fault{FaultKind::kStatus, 88, 1, 0, 0x10});
  EXPECT_EQ(channel.RemoveBootProject(1), 0);
  EXPECT_EQ(LastCode(), 1);
  EXPECT_EQ(LastText(), "plcRemoveBootProject() failed");
}

TEST_F(UploadTest, DroppedLinkMidUpload) {
  sim.SetBootProject(Pattern(3000), "P");
  // The link goes after two blocks have arrived. length then reports the 2 * 256 = 512 bytes
  // already stored, even though the call fails with -2.
  sim.AddFault(Fault{FaultKind::kDrop, 86, 1, 2});
  std::vector<uint8_t> buffer(4000);
  uint32_t length = 4000;
  EXPECT_EQ(channel.UploadBootProject(buffer.data(), length, 1), -2);
  EXPECT_EQ(LastText(), "no response");
  EXPECT_EQ(length, 512u);
  EXPECT_FALSE(channel.IsLoggedIn());
}
