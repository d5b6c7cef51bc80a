// PLC state, read lists, segmented fetches, packed writes, strings and PLC errors against the
// simulator through the socket driver.
#include <cstring>

#include "sim_channel.h"

using tarvo::sim::Fault;
using tarvo::sim::FaultKind;

namespace {

// Builds one list entry, by default a whole four-byte 'M' value in the drive area. Bits 0 to 7
// pick a single bit; 8 stands for the whole value. The record's order is address, area, size,
// letter, bit, which differs from the parameter order here.
CPcos::StructParamDef Md(uint32_t address, uint32_t size = 4, char letter = 'M',
                         uint32_t area = CPcos::BEREICH_DRIVE, uint32_t bit = 8) {
  return {address, static_cast<CPcos::eVARIABLEN_BEREICH>(area), size,
          static_cast<uint32_t>(letter), bit};
}

// Gives the low `size` bytes, lowest first: 0x12345678 with size 4 becomes 78 56 34 12. Higher
// bytes are dropped when size is smaller than 4.
std::vector<uint8_t> Le(uint32_t v, size_t size) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

}  // namespace

using StateTest = SimChannel;

TEST_F(StateTest, StatusRecordShortStateAndCommands) {
  ExtendedPLCState s;
  // The record starts without a zero byte, so the texts below are terminated by the call and not
  // by luck.
  std::memset(&s, 0x5A, sizeof s);
  ASSERT_EQ(channel.GetPLCState(&s), 0);
  EXPECT_EQ(LastText(), "plcGetStatus()");
  EXPECT_STREQ(s.operatingSystem, "TarvoOS 3.10");
  EXPECT_STREQ(s.firmware, "1436.12 TarvoSim");
  EXPECT_STREQ(s.projectName, "SimProject");
  EXPECT_STREQ(s.bootProjectName, "SimProject");

  PLCState shortState{};
  ASSERT_EQ(channel.GetPLCState1(&shortState), 0);
  EXPECT_EQ(shortState.state, PLC_STATE_RUN);

  // The PLC was running just before, so both commands bring a visible change: 1 stops it and 3
  // starts it again.
  EXPECT_EQ(channel.SetPLCState(1), 0);
  EXPECT_EQ(sim.State(), PLC_STATE_STOP);
  EXPECT_EQ(channel.SetPLCState(3), 0);
  EXPECT_EQ(sim.State(), PLC_STATE_RUN);
  // Each command travels as a service of the same number, 1 or 3, and is sent once.
  ASSERT_EQ(Frames(1).size(), 1u);
  ASSERT_EQ(Frames(3).size(), 1u);
}

TEST_F(StateTest, ArgumentErrorsSendNothing) {
  // Removes the frames sent while the channel was opened; the final check demands an empty list.
  sim.ClearFrameLog();
  EXPECT_EQ(channel.SetPLCState(6), 3);
  EXPECT_EQ(channel.SetPLCState(-1), 3);
  EXPECT_EQ(channel.GetPLCState(nullptr), 3);
  EXPECT_EQ(LastText(), "Nullpointer pps");
  EXPECT_EQ(channel.GetPLCState1(nullptr), 3);
  // Each argument has its own code: 9 for the letter, 10 for the size (3 is none of 1, 2 and 4), 8
  // for the address.
  EXPECT_EQ(channel.WriteVariable(10, 1, 4, CPcos::BEREICH_DRIVE, 'X', 8), 9);
  EXPECT_EQ(channel.WriteVariable(10, 1, 3, CPcos::BEREICH_DRIVE, 'M', 8), 10);
  EXPECT_EQ(channel.WriteVariable(0xFFFFFF, 1, 4, CPcos::BEREICH_DRIVE, 'M', 8), 8);
  const auto def = Md(10);
  int handle = 0;
  EXPECT_EQ(channel.InitReading(&def, 0, handle), 7);
  // `def` is a single entry, so the count must be refused before the list is read. Reading allows
  // 1 to 256 entries; writing allows up to 512, hence the 513 below.
  EXPECT_EQ(channel.InitReading(&def, 257, handle), 7);
  EXPECT_EQ(LastText(), "wrong parameter");
  uint32_t value = 0;
  EXPECT_EQ(channel.ReadVariables(&value, 0, handle), 7);
  const uint32_t values[1] = {0};
  EXPECT_EQ(channel.WriteVariables(&def, values, 513), 7);
  std::string text;
  // The length of a string is refused with the same code 10 as the size of a variable.
  EXPECT_EQ(channel.ReadStringVariable(10, text, CPcos::BEREICH_DRIVE, 'M', 256), 10);
  EXPECT_EQ(channel.WriteStringVariable(10, nullptr, 85, CPcos::BEREICH_DRIVE, 'M'), 4);
  EXPECT_EQ(channel.WriteStringVariable(10, "x", 85, CPcos::BEREICH_DRIVE, 'Z'), 9);
  EXPECT_TRUE(ServiceFrames().empty());
}

TEST_F(StateTest, ClosedChannelRefusesWithTwo) {
  channel.CloseChannel();
  // Cleared after the close, so that the logout frame does not count against the refused services.
  sim.ClearFrameLog();
  ExtendedPLCState s{};
  EXPECT_EQ(channel.GetPLCState(&s), 2);
  EXPECT_EQ(channel.SetPLCState(1), 2);
  uint32_t v = 0;
  // No list was ever registered, yet the answer is 2: the login is checked before the list
  // matters.
  EXPECT_EQ(channel.ReadVariables(&v, 1, 1), 2);
  EXPECT_EQ(channel.ReadClearPlcErrors(nullptr, 0), 2);
  EXPECT_TRUE(sim.FrameLog().empty());
}

using ReadListTest = SimChannel;

// Checks how a list is spread over one first frame (service 32) and its continuations (35), then
// reads it back to prove that no entry was lost or moved.
TEST_F(ReadListTest, RegistrationFrameCounts) {
  struct Case {
    int count;
    size_t first;
    size_t further;
  };
  // A frame holds 256 data bytes and an entry takes 14. The first frame also has a 6-byte head, so
  // 17 fit (244 bytes); a continuation takes 18 (252 bytes). 35 entries are 17 + 18, 36 need one
  // frame more, and 256 leave 239 for 14 continuations.
  for (const Case c :
       {Case{17, 1, 0}, Case{18, 1, 1}, Case{35, 1, 1}, Case{36, 1, 2}, Case{256, 1, 14}}) {
    SCOPED_TRACE(c.count);
    std::vector<CPcos::StructParamDef> defs;
    for (int i = 0; i < c.count; ++i) {
      defs.push_back(Md(static_cast<uint32_t>(4 * i)));
      // Each address gets its own value, so a swapped or repeated entry would show.
      sim.WriteMemory('M', 3, static_cast<uint32_t>(4 * i),
                      Le(1000u + static_cast<uint32_t>(i), 4));
    }
    sim.ClearFrameLog();
    int handle = 0;
    ASSERT_EQ(channel.InitReading(defs.data(), c.count, handle), 0) << LastText();
    // The handle is 1 for every one of the five lists registered in turn on this channel.
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(Frames(32).size(), c.first);
    EXPECT_EQ(Frames(35).size(), c.further);
    ASSERT_FALSE(Frames(32).empty());
    EXPECT_EQ(Frames(32)[0].data.size(), 6u + 14u * static_cast<size_t>(std::min(c.count, 17)));
    std::vector<uint32_t> values(static_cast<size_t>(c.count));
    ASSERT_EQ(channel.ReadVariables(values.data(), c.count, handle), 0) << LastText();
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(values[static_cast<size_t>(i)], 1000u + static_cast<uint32_t>(i));
  }
}

TEST_F(ReadListTest, ValueConversionAndBits) {
  sim.WriteMemory('M', 3, 0, {0x80});
  sim.WriteMemory('M', 3, 2, {0x00, 0x80});
  sim.WriteMemory('M', 3, 4, {0x78, 0x56, 0x34, 0x12});
  sim.WriteMemory('M', 3, 8, {0x7F});
  sim.WriteMemory('I', 0, 5, {0x08});
  // One- and two-byte values with the top bit set, a four-byte value, a positive byte, and two
  // bits of the same input byte.
  const CPcos::StructParamDef defs[] = {
      Md(0, 1), Md(2, 2), Md(4, 4), Md(8, 1), Md(5, 1, 'I', 0, 3), Md(5, 1, 'I', 0, 2)};
  int handle = 0;
  ASSERT_EQ(channel.InitReading(defs, 6, handle), 0);
  uint32_t v[6] = {};
  ASSERT_EQ(channel.ReadVariables(v, 6, handle), 0);
  // One byte is sign-extended, two bytes are not: 0x80 gives 0xFFFFFF80 but 0x8000 stays
  // 0x00008000.
  EXPECT_EQ(v[0], 0xFFFFFF80u);
  EXPECT_EQ(v[1], 0x00008000u);
  EXPECT_EQ(v[2], 0x12345678u);
  EXPECT_EQ(v[3], 0x7Fu);
  // The byte is 0x08, so bit 3 reads as 1 and bit 2 as 0.
  EXPECT_EQ(v[4], 1u);
  EXPECT_EQ(v[5], 0u);
}

TEST_F(ReadListTest, ValuesSplitAcrossSegments) {
  // 1-, 2- and 4-byte values in turn, cut by segments of 7 bytes.
  std::vector<CPcos::StructParamDef> defs;
  std::vector<uint32_t> expected;
  uint32_t address = 0;
  for (int i = 0; i < 60; ++i) {
    const uint32_t size = (i % 3 == 0) ? 1 : (i % 3 == 1) ? 2 : 4;
    // One-byte values run from 0x11 to 0x4A and stay positive. The two-byte ones have the top bit
    // set and must come back without sign extension.
    const uint32_t raw = size == 1 ? 0x11u + i : size == 2 ? 0xA000u + i : 0xC0DE0000u + i;
    sim.WriteMemory('M', 3, address, Le(raw, size));
    defs.push_back(Md(address, size));
    expected.push_back(size == 1 ? static_cast<uint32_t>(static_cast<int8_t>(raw & 0xFF)) : raw);
    address += size;
  }
  sim.SetSegmentSize(7);
  int handle = 0;
  ASSERT_EQ(channel.InitReading(defs.data(), 60, handle), 0);
  sim.ClearFrameLog();
  std::vector<uint32_t> values(60);
  ASSERT_EQ(channel.ReadVariables(values.data(), 60, handle), 0) << LastText();
  EXPECT_EQ(values, expected);
  // The values take 20 x (1 + 2 + 4) = 140 bytes. One fetch request (37) starts the transfer and
  // the continuations (36) bring the rest, so a value cut by a segment end has to be joined again.
  EXPECT_EQ(Frames(37).size(), 1u);
  EXPECT_GT(Frames(36).size(), 10u);
}

TEST_F(ReadListTest, CorruptCheckWordRestartsTheFetchOnce) {
  std::vector<CPcos::StructParamDef> defs;
  for (uint32_t i = 0; i < 40; ++i) {
    defs.push_back(Md(4 * i));
    sim.WriteMemory('M', 3, 4 * i, Le(0x100 + i, 4));
  }
  // 40 values are 160 bytes, more than two segments of 64, so the fetch needs the continuations
  // that the faults below aim at.
  sim.SetSegmentSize(64);
  int handle = 0;
  ASSERT_EQ(channel.InitReading(defs.data(), 40, handle), 0);

  sim.ClearFrameLog();
  // One continuation arrives damaged. The whole fetch starts over with a second request 37, and
  // the values must show nothing left over from the broken first run.
  sim.AddFault(Fault{FaultKind::kCorruptCheckWord, 36, 1, 1});
  std::vector<uint32_t> values(40);
  ASSERT_EQ(channel.ReadVariables(values.data(), 40, handle), 0) << LastText();
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(values[i], 0x100 + i);
  EXPECT_EQ(Frames(37).size(), 2u);

  sim.ClearFrameLog();
  // Two damaged answers spoil the restarted fetch as well. There is no third try, so request 37
  // again counts two; the call fails but the login stays.
  sim.AddFault(Fault{FaultKind::kCorruptCheckWord, 36, 2, 0});
  EXPECT_EQ(channel.ReadVariables(values.data(), 40, handle), -1);
  EXPECT_EQ(LastCode(), -2);
  EXPECT_EQ(LastText(), "no response on data request");
  EXPECT_EQ(Frames(37).size(), 2u);
  EXPECT_TRUE(channel.IsLoggedIn());
}

TEST_F(ReadListTest, StaleAnswerIsSkippedByItsSequenceNumber) {
  sim.WriteMemory('M', 3, 0, Le(42, 4));
  const auto def = Md(0);
  // Registration and fetch each meet one answer with a foreign sequence number. It has to be
  // dropped and the matching one received, or the registration would fail or the value be wrong.
  sim.AddFault(Fault{FaultKind::kStaleSequence, 32, 1, 0});
  sim.AddFault(Fault{FaultKind::kStaleSequence, 37, 1, 0});
  int handle = 0;
  ASSERT_EQ(channel.InitReading(&def, 1, handle), 0) << LastText();
  uint32_t v = 0;
  ASSERT_EQ(channel.ReadVariables(&v, 1, handle), 0) << LastText();
  EXPECT_EQ(v, 42u);
}

TEST_F(ReadListTest, FewerRegisteredThanAskedFetchesTheRegistered) {
  sim.WriteMemory('M', 3, 0, Le(5, 4));
  const auto def = Md(0);
  int handle = 0;
  ASSERT_EQ(channel.InitReading(&def, 1, handle), 0);
  // The nines mark untouched places. One entry is registered and three are asked for: the call
  // succeeds, fills v[0] and leaves the others alone.
  uint32_t v[3] = {9, 9, 9};
  ASSERT_EQ(channel.ReadVariables(v, 3, handle), 0);
  EXPECT_EQ(v[0], 5u);
  EXPECT_EQ(v[1], 9u);
}

using WriteTest = SimChannel;

// Checks how many values go into one write frame and that the simulator's memory holds them all
// afterwards.
TEST_F(WriteTest, PackingPerFrame) {
  struct Case {
    uint32_t size;
    int count;
    std::vector<size_t> perFrame;
  };
  // An element takes 16 bytes plus its value, after a 6-byte head, within 256 bytes. Size 4: 12 x
  // 20 + 6 = 246. Size 1: 14 x 17 + 6 = 244. Size 2: 13 x 18 + 6 = 240. One more would exceed 256
  // each time. 512 is the largest count allowed; its empty list skips the frame check.
  for (const Case& c :
       {Case{4, 20, {12, 8}}, Case{1, 28, {14, 14}}, Case{2, 15, {13, 2}}, Case{4, 512, {}}}) {
    SCOPED_TRACE(testing::Message() << c.size << " x " << c.count);
    std::vector<CPcos::StructParamDef> defs;
    std::vector<uint32_t> values;
    for (int i = 0; i < c.count; ++i) {
      defs.push_back(Md(static_cast<uint32_t>(i) * c.size, c.size));
      // For sizes 1 and 2 the high bytes do not fit and are cut, just as Le() cuts them in the
      // comparison below.
      values.push_back(0x5A000000u + static_cast<uint32_t>(i) * 3u);
    }
    sim.ClearFrameLog();
    ASSERT_EQ(channel.WriteVariables(defs.data(), values.data(), c.count), 0) << LastText();
    const auto frames = Frames(32);
    if (!c.perFrame.empty()) {
      ASSERT_EQ(frames.size(), c.perFrame.size());
      for (size_t f = 0; f < frames.size(); ++f) {
        // The frame's data holds the element count at bytes 4 and 5, low byte first.
        const size_t elements = frames[f].data[4] | (frames[f].data[5] << 8);
        EXPECT_EQ(elements, c.perFrame[f]);
        EXPECT_EQ(frames[f].data.size(), 6 + elements * (16 + c.size));
      }
    }
    for (int i = 0; i < c.count; ++i) {
      const auto got = sim.ReadMemory('M', 3, static_cast<uint32_t>(i) * c.size, c.size);
      EXPECT_EQ(got, Le(values[static_cast<size_t>(i)], c.size)) << i;
    }
  }
}

TEST_F(WriteTest, SingleWriteAndBit) {
  ASSERT_EQ(channel.WriteVariable(100, 0xDEADBEEF, 4, CPcos::BEREICH_DRIVE, 'M', 8), 0);
  EXPECT_EQ(LastText(), "plcWriteVariable()");
  EXPECT_EQ(sim.ReadMemory('M', 3, 100, 4), Le(0xDEADBEEF, 4));
  // The byte starts at zero, so that writing bit 5 must give exactly 0x20.
  sim.WriteMemory('Q', 0, 7, {0x00});
  ASSERT_EQ(channel.WriteVariable(7, 1, 1, CPcos::BEREICH_STANDARD, 'Q', 5), 0);
  EXPECT_EQ(sim.ReadMemory('Q', 0, 7, 1), std::vector<uint8_t>{0x20});
  // A refused write still counts as sent; the classification keeps the reason.
  ASSERT_EQ(
      channel.WriteVariable(100, 1, 4, static_cast<CPcos::eVARIABLEN_BEREICH>(0x01000000), 'M', 8),
      0);
  // 100 is the code for QSINFO_ERR_DETECT, taken from the PLC's answer. A caller who looks at the
  // return value alone would miss the refusal.
  EXPECT_EQ(LastCode(), 100);
}

TEST_F(WriteTest, StringRoundTrip) {
  ASSERT_EQ(channel.WriteStringVariable(200, "hello drive", 85, CPcos::BEREICH_DRIVE, 'M'), 0);
  const auto frames = Frames(32);
  ASSERT_EQ(frames.size(), 1u);
  // The frame carries the full 85 bytes whatever the length of the text: 6 of head, 16 of element
  // description, 85 of string.
  EXPECT_EQ(frames[0].data.size(), 22u + 85u);
  std::string text = "old";
  ASSERT_EQ(channel.ReadStringVariable(200, text, CPcos::BEREICH_DRIVE, 'M', 85), 0) << LastText();
  EXPECT_EQ(text, "hello drive");

  const std::string tooLong(221, 'a');
  // Unlike the argument codes, this refusal returns -1 and puts its reason, 6, into the last
  // error.
  EXPECT_EQ(channel.WriteStringVariable(200, tooLong.c_str(), 85, CPcos::BEREICH_DRIVE, 'M'), -1);
  EXPECT_EQ(LastCode(), 6);
  EXPECT_EQ(LastText(), "String too long");
  EXPECT_EQ(channel.WriteStringVariable(200, "x", 17, CPcos::BEREICH_DRIVE, 'M'), -1);
  EXPECT_EQ(LastText(), "DataSize error");
}

using ErrorListTest = SimChannel;

TEST_F(ErrorListTest, CountCapacityAndClearing) {
  for (uint32_t i = 0; i < 25; ++i) sim.AddPendingError(0x1000 + i);
  uint32_t codes[10] = {};
  // The result is the number copied, not the 25 pending. The request clears the PLC's list, so the
  // 15 codes that did not fit are gone.
  EXPECT_EQ(channel.ReadClearPlcErrors(codes, 10), 10);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(codes[i], 0x1000 + i);
  EXPECT_TRUE(sim.PendingErrors().empty());

  sim.AddPendingError(7);
  sim.AddPendingError(8);
  // A null buffer with capacity 0 is allowed and gives the number of pending codes.
  EXPECT_EQ(channel.ReadClearPlcErrors(nullptr, 0), 2);
  EXPECT_EQ(LastText(), "plcReadClearPlcErrors()");
}

TEST_F(ErrorListTest, DroppedLinkClosesTheChannel) {
  sim.AddFault(Fault{FaultKind::kDrop, 33, 1, 0});
  // A lost link also closes the channel, so the same call right after is refused with 2 as on any
  // closed channel.
  EXPECT_EQ(channel.ReadClearPlcErrors(nullptr, 0), -12);
  EXPECT_EQ(LastText(), "no response on data request");
  EXPECT_FALSE(channel.IsLoggedIn());
  EXPECT_EQ(channel.ReadClearPlcErrors(nullptr, 0), 2);
}

TEST_F(ReadListTest, FewerValuesThanRegisteredFail) {
  const CPcos::StructParamDef defs[2] = {Md(0), Md(4)};
  sim.WriteMemory('M', 3, 0, Le(11, 4));
  int handle = 0;
  ASSERT_EQ(channel.InitReading(defs, 2, handle), 0);
  // The PLC loses its list: a registration announcing two elements carries only one.
  sim.WithPlc([](tarvo::sim::Plc& plc) {
    // The head announces two elements and 28 bytes, which is 2 x 14, but the frame is resized to
    // one element of 14.
    std::vector<uint8_t> part = {0x11, 0x01, 28, 0, 2, 0};
    part.resize(6 + 14, 0);
    part[6 + 3] = 3;
    part[6 + 6] = 4;
    part[6 + 9] = 4;
    part[6 + 11] = 'M';
    // Runs in the simulated PLC behind the channel's back, so the channel still counts on two
    // registered values.
    plc.Execute(32, part);
    return 0;
  });
  uint32_t v[2] = {77, 77};
  // One of two values is missing, so the fetch fails, and the 77 shows that the missing value's
  // place is not written.
  EXPECT_EQ(channel.ReadVariables(v, 2, handle), -1);
  EXPECT_EQ(LastCode(), -8);
  EXPECT_EQ(LastText(), "unsegmented large response");
  EXPECT_EQ(v[1], 77u);
}

TEST_F(StateTest, RefusedStatusAndLostKeepAlive) {
  // Status 0x10 refuses the status request. The service replaces the general PLC error with its
  // own code -3 and text.
  sim.AddFault(Fault{FaultKind::kStatus, 11, 1, 0, 0x10});
  ExtendedPLCState s{};
  EXPECT_EQ(channel.GetPLCState(&s), -1);
  EXPECT_EQ(LastCode(), -3);
  EXPECT_EQ(LastText(), "getStatus() failed");
  EXPECT_STREQ(PlcStateText(32), " LOADING");
  EXPECT_STREQ(PlcStateText(16), " UNKNOWN");

  // The short state uses service 10, the same as the keep-alive, so a link lost here closes the
  // channel with the keep-alive's text.
  sim.AddFault(Fault{FaultKind::kDrop, 10, 1, 0});
  PLCState shortState{};
  EXPECT_EQ(channel.GetPLCState1(&shortState), -1);
  EXPECT_EQ(LastCode(), 1);
  EXPECT_EQ(LastText(), "link broken, channel closed");
  EXPECT_FALSE(channel.IsLoggedIn());
}

TEST_F(ReadListTest, BusyContinuationIsRepeatedOnce) {
  std::vector<CPcos::StructParamDef> defs;
  for (uint32_t i = 0; i < 20; ++i) defs.push_back(Md(4 * i));
  // Of the 20 entries 17 go into the first frame, so the other three need the continuation that is
  // answered with busy.
  sim.AddFault(Fault{FaultKind::kBusy, 35, 1, 0});
  int handle = 0;
  ASSERT_EQ(channel.InitReading(defs.data(), 20, handle), 0) << LastText();
  auto continued = Frames(35);
  ASSERT_EQ(continued.size(), 2u);
  // The equal sequence numbers show that the same request is repeated, not a new one made.
  EXPECT_EQ(continued[0].sequence, continued[1].sequence);

  sim.ClearFrameLog();
  // Two busy answers use up the one repeat, and the registration fails.
  sim.AddFault(Fault{FaultKind::kBusy, 35, 2, 0});
  EXPECT_EQ(channel.InitReading(defs.data(), 20, handle), -1);
  EXPECT_EQ(LastCode(), -3);
  EXPECT_EQ(LastText(), "QS_BUSY");
  // The PLC holds a half list: a fetch delivers nothing and says so.
  std::vector<uint32_t> values(20, 5);
  EXPECT_EQ(channel.ReadVariables(values.data(), 20, handle), -1);
  EXPECT_EQ(LastCode(), -8);
  EXPECT_EQ(values[0], 5u);
}

TEST_F(ReadListTest, CheckWordErrorsOfStringsAndErrorListAreResent) {
  ASSERT_EQ(channel.WriteStringVariable(500, "abc", 85, CPcos::BEREICH_DRIVE, 'M'), 0);
  sim.ClearFrameLog();
  sim.AddFault(Fault{FaultKind::kCorruptCheckWord, 37, 1, 0});
  std::string text;
  ASSERT_EQ(channel.ReadStringVariable(500, text, CPcos::BEREICH_DRIVE, 'M', 85), 0) << LastText();
  EXPECT_EQ(text, "abc");
  // The damaged answer is not used; the request goes out a second time, which costs nothing for a
  // string that stays in the PLC's memory.
  EXPECT_EQ(Frames(37).size(), 2u);

  sim.AddPendingError(0x77);
  sim.ClearFrameLog();
  sim.AddFault(Fault{FaultKind::kCorruptCheckWord, 33, 1, 0});
  // The corrupted answer was the PLC's only report: the list is cleared by the first request.
  uint32_t code = 0;
  // The repeated request succeeds but finds an empty list, so the result is 0 and the pending code
  // is lost.
  EXPECT_EQ(channel.ReadClearPlcErrors(&code, 1), 0);
  EXPECT_EQ(Frames(33).size(), 2u);
  EXPECT_TRUE(channel.IsLoggedIn());
}
