// Every service of the simulated PLC, driven with the test's own frame client.
#include <gtest/gtest.h>

#include "sim/tests/sim_fixture.h"

using namespace simtest;
using tarvo::sim::PlcState;

namespace {

// Runs each test against a fresh default simulator with a logged-in client. The helpers turn the
// state, the pending-error flag and the error list into plain values and check the answers' layout
// on the way; they use EXPECT because gtest's ASSERT needs a function returning void.
class SimServices : public SimTest {
 protected:
  void SetUp() override { StartWith(Scenario{}); }
  // Returns the state code, the first of the 8 keep-alive bytes. A missing answer fails the test
  // and yields 0.
  uint8_t KeepAliveState() {
    const auto r = client.Call(10);
    EXPECT_TRUE(r && r->data.size() == 8);
    return r ? r->data.at(0) : 0;
  }
  // The pending-error flag is bit 0x20 in two places, byte 3 of the short state and byte 119 of
  // the status record. Both are read and must agree.
  bool PendingFlags() {
    const auto k = client.Call(10);
    const auto s = client.Call(11);
    EXPECT_TRUE(k && s);
    const bool a = k->data.at(3) & 0x20, b = s->data.at(119) & 0x20;
    EXPECT_EQ(a, b) << "short state and status record disagree";
    return a;
  }
  // Fetches pending error codes with service 33, which also removes the ones it reports. One
  // answer holds at most 63 codes, so a longer list takes several calls.
  std::vector<uint32_t> ReadClear() {
    std::vector<uint8_t> req;
    Add16(req, 0x01FE);
    const auto r = client.Call(33, req);
    EXPECT_TRUE(r.has_value());
    std::vector<uint32_t> codes;
    const uint32_t n = Get16(r->data, 2);
    // The count word sits at byte 2 and the codes follow from byte 4. With 63 codes that makes 4 +
    // 252 = 256 bytes, the most one frame can carry.
    EXPECT_EQ(r->data.size(), 4 + 4 * n);
    for (uint32_t i = 0; i < n; ++i) codes.push_back(Get32(r->data, 4 + 4 * i));
    return codes;
  }
};

TEST_F(SimServices, KeepAliveAndStatusRecord) {
  const auto k = client.Call(10);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->status, 0);
  EXPECT_EQ(k->sequence, client.LastSequence());
  // The first byte is state 2, RUN, as the default scenario sets it; the other bytes are 0 because
  // no error is pending.
  EXPECT_EQ(k->data, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));

  const auto s = client.Call(11);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->data.size(), 152u);
  EXPECT_EQ(GetText(s->data, 4, 32), "TarvoOS 3.10");
  // The scenario leaves firmware_text empty, so the text is built from type number 1436 and
  // firmware version 12.
  EXPECT_EQ(GetText(s->data, 36, 32), "1436.12 TarvoSim");
  // Offset 68 holds the loaded project and offset 80 the boot project. Both have the same name
  // here; the reset test below tells them apart.
  EXPECT_EQ(GetText(s->data, 68, 12), "SimProject");
  EXPECT_EQ(GetText(s->data, 80, 39), "SimProject");
  EXPECT_EQ(s->data[119], 0);
  EXPECT_TRUE(sim->LoggedIn());
  ASSERT_TRUE(client.Call(14));
  EXPECT_FALSE(sim->LoggedIn());
}

TEST_F(SimServices, StateMachine) {
  // Each step starts from the state the one before it left, so the order of the table matters.
  // State 2 is running, 4 stopped and 1 the state after a reset.
  struct Step {
    uint8_t command;
    uint8_t state_after;
    uint8_t status;
  };
  // From RUN with a project: stop, start, reset (project gone), starts refused, stop keeps
  // POWER_ON, activate loads the boot project and stops, cold start runs it.
  const Step steps[] = {
      {1, 4, 0},    {3, 2, 0}, {1, 4, 0}, {4, 2, 0}, {0, 1, 0}, {3, 1, 0x20},
      {4, 1, 0x20}, {1, 1, 0}, {2, 1, 0}, {5, 4, 0}, {4, 2, 0},
  };
  for (const Step& s : steps) {
    const auto r = client.Call(s.command);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, s.status) << "command " << int(s.command);
    // Just the two starts without a project are refused, with info 0x02, and they must leave the
    // state at 1.
    if (r->status == 0x20) {
      EXPECT_EQ(r->info, 0x02);
    }
    EXPECT_EQ(KeepAliveState(), s.state_after) << "after command " << int(s.command);
  }
  const auto st = client.Call(11);
  // The reset had cleared this name; it is back because command 5 loaded the boot project.
  EXPECT_EQ(GetText(st->data, 68, 12), "SimProject");
}

TEST_F(SimServices, ResetDropsTheProjectButNotTheBootProject) {
  ASSERT_TRUE(client.Call(0));
  const auto st = client.Call(11);
  EXPECT_EQ(GetText(st->data, 68, 12), "");
  EXPECT_EQ(GetText(st->data, 80, 39), "SimProject");
  // Without a boot project, activate has nothing to load.
  std::vector<uint8_t> remove = Descriptor(1, 0);
  // Kind 1 in the descriptor means the boot project. Once it is removed its name reads "None",
  // whereas a missing loaded project reads as an empty text.
  ASSERT_EQ(client.Call(88, remove)->status, 0);
  EXPECT_EQ(GetText(client.Call(11)->data, 80, 39), "None");
  const auto a = client.Call(5);
  EXPECT_EQ(a->status, 0x20);
  EXPECT_EQ(a->info, 0x04);
  EXPECT_EQ(KeepAliveState(), 1);
}

TEST_F(SimServices, UnknownServicesAreFlagged) {
  // Numbers next to the known services and the highest possible one. Each is answered with 0x02
  // and counted once, giving 8, but an unknown service is no protocol error.
  for (const uint8_t svc : std::initializer_list<uint8_t>{6, 12, 15, 31, 38, 84, 89, 255}) {
    const auto r = client.Call(svc);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0x02) << "service " << int(svc);
  }
  EXPECT_EQ(sim->Counters().unknown_services, 8u);
  EXPECT_EQ(sim->Counters().ProtocolErrors(), 0u);
}

TEST_F(SimServices, ReadListRegistrationInParts) {
  // The counts sit around the cuts, 17 elements in the first part and 18 in each further one: 35 =
  // 17 + 18 still fits two frames and 36 needs a third. For 256, the remaining 239 take 14 parts,
  // 15 frames in all.
  const struct {
    std::size_t count;
    int frames;
  } cases[] = {{1, 1}, {17, 1}, {18, 2}, {35, 2}, {36, 3}, {256, 15}};
  for (const auto& c : cases) {
    std::vector<std::vector<uint8_t>> elements;
    for (std::size_t i = 0; i < c.count; ++i) {
      // Each variable holds its own index in the low word and 0x5AA5 in the high word, so a value
      // that is lost, doubled or out of place shows up.
      sim->WriteMemory('M', 3, static_cast<uint32_t>(4 * i),
                       {uint8_t(i), uint8_t(i >> 8), 0xA5, 0x5A});
      elements.push_back(ReadElement(static_cast<uint32_t>(4 * i), 3, 4, 'M'));
    }
    EXPECT_EQ(RegisterList(elements), c.frames);
    const Fetched f = FetchValues();
    // A new registration replaces the list of the round before, so the total covers this round's
    // variables alone. The 1024 bytes of the largest case need several segments, which
    // FetchValues() joins.
    EXPECT_EQ(f.total, 4 * c.count);
    ASSERT_EQ(f.values.size(), 4 * c.count) << c.count << " variables";
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(Get32(f.values, 4 * i), 0x5AA50000u | static_cast<uint32_t>(i));
    }
  }
  EXPECT_EQ(sim->Counters().ProtocolErrors(), 0u);
}

TEST_F(SimServices, ValuesAreLittleEndianInTheirSizesAndBits) {
  // Address 100 holds a byte, 101 the word 0x8000, 103 the double word 0x12345678, and 107 a byte
  // with just bit 2 set. The odd addresses show that no alignment is needed.
  sim->WriteMemory('M', 3, 100, {0x80, 0x00, 0x80, 0x78, 0x56, 0x34, 0x12, 0b0000'0100});
  sim->WriteMemory('I', 0, 7, {0x42});
  sim->WriteMemory('Q', 3, 9, {0x43});
  RegisterList({ReadElement(100, 3, 1, 'M'), ReadElement(101, 3, 2, 'M'),
                ReadElement(103, 3, 4, 'M'), ReadElement(107, 3, 1, 'M', 4, 3),
                ReadElement(107, 3, 1, 'M', 4, 2), ReadElement(7, 0, 1, 'I'),
                ReadElement(9, 3, 1, 'Q')});
  const Fetched f = FetchValues();
  // Values follow each other without padding. The last argument of a bit element is the bit number
  // plus one, so 3 reads bit 2 as 1 and 2 reads bit 1 as 0.
  EXPECT_EQ(f.values,
            (std::vector<uint8_t>{0x80, 0x00, 0x80, 0x78, 0x56, 0x34, 0x12, 1, 0, 0x42, 0x43}));
}

TEST_F(SimServices, SegmentationSplitsWhereTold) {
  sim->SetSegmentSize(64);
  const std::vector<uint8_t> bytes = Pattern(100);
  sim->WriteMemory('M', 3, 0, bytes);
  std::vector<std::vector<uint8_t>> elements;
  for (uint32_t a = 0; a < 100; a += 2) elements.push_back(ReadElement(a, 3, 2, 'M'));
  RegisterList(elements);
  Fetched f = FetchValues();
  EXPECT_EQ(f.total, 100u);
  // The size limits the whole data part, and the first answer spends 4 bytes on its head: 64 - 4 =
  // 60 values, then the remaining 40.
  EXPECT_EQ(f.segment_sizes, (std::vector<std::size_t>{60, 40}));
  EXPECT_EQ(f.values, bytes);

  // A 4-byte value spanning bytes 58 to 61 of the values is cut across the two segments.
  elements.clear();
  // The element at 58 grows to 4 bytes and covers 58 to 61. Dropping the word at 60, which has
  // index 30, keeps the total at 100 bytes in the same order.
  for (uint32_t a = 0; a < 100; a += 2) elements.push_back(ReadElement(a, 3, a == 58 ? 4 : 2, 'M'));
  elements.erase(elements.begin() + 30);  // the word at 60 is inside the long value now
  RegisterList(elements);
  f = FetchValues();
  EXPECT_EQ(f.segment_sizes, (std::vector<std::size_t>{60, 40}));
  EXPECT_EQ(f.values, bytes);

  // Five is the smallest size a scenario allows, as it leaves one byte beside the 4-byte head. The
  // 8 value bytes come as 1, 5 and 2.
  sim->SetSegmentSize(5);
  RegisterList({ReadElement(0, 3, 4, 'M'), ReadElement(4, 3, 4, 'M')});
  f = FetchValues();
  EXPECT_EQ(f.segment_sizes, (std::vector<std::size_t>{1, 5, 2}));
  EXPECT_EQ(f.values, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
}

TEST_F(SimServices, FetchWithoutAListAndSegmentWithoutFetch) {
  std::vector<uint8_t> req;
  Add16(req, 0x0112);
  // The login registers no list, so there is nothing to fetch and no segment to go on with; both
  // requests get info 0x04.
  auto r = client.Call(37, req);
  EXPECT_EQ(r->status, 0x20);
  EXPECT_EQ(r->info, 0x04);
  r = client.Call(36);
  EXPECT_EQ(r->status, 0x20);
  EXPECT_EQ(r->info, 0x04);
  // Continuing a registration that was never begun is out of order.
  r = client.Call(35, ReadElement(0, 3, 4, 'M'));
  EXPECT_EQ(r->status, 0x20);
  EXPECT_EQ(r->info, 0x10);
}

TEST_F(SimServices, WritesNumbersBitsAndStrings) {
  ASSERT_EQ(WriteValue(200, 3, 'M', {0x11})->status, 0);
  ASSERT_EQ(WriteValue(202, 3, 'M', {0x22, 0x33})->status, 0);
  ASSERT_EQ(WriteValue(204, 3, 'M', {0x44, 0x55, 0x66, 0x77})->status, 0);
  // The bit is passed as its number plus one, so 8 means bit 7 and the byte becomes 0x80.
  ASSERT_EQ(WriteValue(208, 3, 'M', {1}, 8)->status, 0);  // bit 7
  // Address 201 was never written. Its 0 shows that the one-byte write at 200 did not spill over.
  EXPECT_EQ(sim->ReadMemory('M', 3, 200, 9),
            (std::vector<uint8_t>{0x11, 0, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x80}));
  ASSERT_EQ(WriteValue(208, 3, 'M', {0}, 8)->status, 0);
  EXPECT_EQ(sim->ReadMemory('M', 3, 208, 1)[0], 0);

  // Many values in one frame, as the channel packs them.
  std::vector<uint8_t> body;
  // Each value takes a 16-byte element and 4 data bytes. Twelve make 240, and the 6-byte head
  // brings the request to 246; a thirteenth would pass the limit of 256.
  for (uint32_t i = 0; i < 12; ++i) {
    const auto e = WriteElement(300 + 4 * i, 3, 4, 'M');
    body.insert(body.end(), e.begin(), e.end());
    Add32(body, 0x01020304u * (i + 1));
  }
  std::vector<uint8_t> req;
  Add16(req, 0x0291);
  Add16(req, static_cast<uint32_t>(body.size()));
  Add16(req, 12);
  req.insert(req.end(), body.begin(), body.end());
  EXPECT_EQ(req.size(), 246u);
  ASSERT_EQ(client.Call(32, req)->status, 0);
  for (uint32_t i = 0; i < 12; ++i) {
    const auto m = sim->ReadMemory('M', 3, 300 + 4 * i, 4);
    EXPECT_EQ(Get32(m, 0), 0x01020304u * (i + 1));
  }

  // A string: 85 bytes, length word and characters; read back with the string read.
  std::vector<uint8_t> value(85, 0);
  const std::string text = "Power unit 7.5 kW";
  // The text has 17 characters, so the low byte of the length word is enough and the high byte
  // stays 0. The characters start right after that word.
  value[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), value.begin() + 2);
  ASSERT_EQ(WriteValue(1000, 3, 'M', value)->status, 0);
  std::vector<uint8_t> reg;
  Add16(reg, 0x0311);
  Add16(reg, 14);
  Add16(reg, 1);
  const auto e = ReadElement(1000, 3, 85, 'M', 0x10);
  reg.insert(reg.end(), e.begin(), e.end());
  ASSERT_EQ(client.Call(32, reg)->status, 0);
  std::vector<uint8_t> start;
  Add16(start, 0x0312);
  start.push_back(1);
  // A string read takes three requests in order: register the element with 32, start the read with
  // 34, then fetch with 37.
  ASSERT_EQ(client.Call(34, start)->status, 0);
  std::vector<uint8_t> fetch;
  Add16(fetch, 0x0312);
  const auto s = client.Call(37, fetch);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, 0);
  // The string answer has 8 bytes before the text, the length word first, and then 80 characters.
  ASSERT_EQ(s->data.size(), 88u);
  EXPECT_EQ(Get16(s->data, 0), text.size());
  EXPECT_EQ(GetText(s->data, 8, 80), text);
}

TEST_F(SimServices, MalformedRequestsAreRefusedAndCounted) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},                         // no list kind
      {0x99, 0x99},               // unknown list kind
      {0x11, 0x01, 14, 0, 2, 0},  // count 2 but 14 bytes announced
      {0x91, 0x02, 20, 0, 1, 0},  // write: bytes announced but missing
  };
  for (const auto& d : bad) {
    const auto r = client.Call(32, d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0x40);
  }
  // A write element of size 3 writes nothing.
  std::vector<uint8_t> req;
  Add16(req, 0x0291);
  // The 16-byte element and its 3 value bytes make 19, so the announced length is right and the
  // size of 3 is what gets the request refused.
  Add16(req, 19);
  Add16(req, 1);
  const auto e = WriteElement(0, 3, 3, 'M');
  req.insert(req.end(), e.begin(), e.end());
  req.insert(req.end(), {1, 2, 3});
  EXPECT_EQ(client.Call(32, req)->status, 0x40);
  EXPECT_EQ(sim->ReadMemory('M', 3, 0, 3), (std::vector<uint8_t>{0, 0, 0}));
  // Read elements: a number of 3 bytes, a string of 256, an unknown kind.
  for (const auto& read : {ReadElement(0, 3, 3, 'M'), ReadElement(0, 3, 256, 'M', 0x10),
                           ReadElement(0, 3, 4, 'M', 7)}) {
    // Each bad element goes alone into an otherwise correct registration, so the refusal can come
    // from nothing else.
    std::vector<uint8_t> reg;
    Add16(reg, 0x0111);
    Add16(reg, 14);
    Add16(reg, 1);
    reg.insert(reg.end(), read.begin(), read.end());
    EXPECT_EQ(client.Call(32, reg)->status, 0x40);
  }
  // Four bad list heads, one write element and three read elements.
  EXPECT_EQ(sim->Counters().malformed_requests, 8u);
}

TEST_F(SimServices, AccessOutsideTheRangesFlagsAPendingError) {
  EXPECT_FALSE(PendingFlags());
  // The drive identification words: nothing answers there by default.
  RegisterList({ReadElement(10000000, 3, 2, 'M'), ReadElement(10000002, 3, 2, 'M'),
                ReadElement(0, 3, 2, 'M')});
  // WriteMemory() ignores the ranges, so a value really lies at the dead address and the zero in
  // the answer proves that it is held back. The list was registered without complaint: the ranges
  // count when the values are fetched.
  sim->WriteMemory('M', 3, 10000000, {0x34, 0x12});
  sim->WriteMemory('M', 3, 0, {0x78, 0x56});
  const Fetched f = FetchValues();
  EXPECT_EQ(f.first_status, 0x20);
  EXPECT_EQ(f.first_info, 0x01);
  // Words that do not answer still take their place as zeros, so the third value keeps its
  // position.
  EXPECT_EQ(f.values, (std::vector<uint8_t>{0, 0, 0, 0, 0x78, 0x56})) << "no value from outside";
  EXPECT_TRUE(PendingFlags());

  const auto w = WriteValue(0xFFFFF0, 0, 'M', {1, 2, 3, 4});
  EXPECT_EQ(w->status, 0x20);
  EXPECT_EQ(w->info, 0x01);
  EXPECT_EQ(sim->ReadMemory('M', 0, 0xFFFFF0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));

  // One code comes from the fetch and one from the write. The fetch met two dead words but added a
  // single code, since a request adds at most one.
  EXPECT_EQ(ReadClear(), (std::vector<uint32_t>{37, 37}));
  EXPECT_FALSE(PendingFlags());
  EXPECT_TRUE(ReadClear().empty());

  // The retain words of area 0 answer up to 10057323.
  sim->ClearFrameLog();
  // Four bytes from 10057320 end exactly on the last valid address, 10057323. The next write
  // starts one past it and is refused, which leaves the one code read below.
  EXPECT_EQ(WriteValue(10057320, 0, 'M', {1, 2, 3, 4})->status, 0);
  EXPECT_EQ(WriteValue(10057324, 0, 'M', {1, 2, 3, 4})->status, 0x20);
  EXPECT_EQ(ReadClear().size(), 1u);
}

TEST_F(SimServices, PendingErrorsStayBoundedUnderRepeatedAccessErrors) {
  // A client polling a dead address adds one code per request; the list stops growing at its
  // limit and stays readable.
  RegisterList({ReadElement(10000000, 3, 2, 'M')});
  const std::size_t limit = tarvo::sim::Plc::kMaxPendingErrors;
  std::vector<uint8_t> fetch;
  Add16(fetch, 0x0112);
  // The loop runs 100 requests past the limit. Each is still answered with the access error, even
  // when its code no longer fits into the list.
  for (std::size_t i = 0; i < limit + 100; ++i) {
    ASSERT_TRUE(client.Send(37, fetch));
    const auto r = client.Receive();
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->status, 0x20) << i;
  }
  EXPECT_EQ(sim->PendingErrors().size(), limit);
  sim->AddPendingError(0x77);
  EXPECT_EQ(sim->PendingErrors().size(), limit);
  EXPECT_TRUE(PendingFlags());
  // One read takes the 63 codes that fit into an answer, and just those leave the list.
  EXPECT_EQ(ReadClear().size(), 63u);
  EXPECT_EQ(sim->PendingErrors().size(), limit - 63);
}

TEST_F(SimServices, ErrorsAreReportedAtMost63AtATime) {
  // Seventy codes need two reads, 63 and then 7. The flag must stay set in between, and the codes
  // come out in the order they went in.
  for (uint32_t i = 0; i < 70; ++i) sim->AddPendingError(0x00100000u + i);
  auto codes = ReadClear();
  ASSERT_EQ(codes.size(), 63u);
  EXPECT_EQ(codes.front(), 0x00100000u);
  EXPECT_TRUE(PendingFlags());
  codes = ReadClear();
  ASSERT_EQ(codes.size(), 7u);
  EXPECT_EQ(codes.back(), 0x00100000u + 69);
  EXPECT_FALSE(PendingFlags());
}

TEST_F(SimServices, BootProjectDownloadStoresExactlyTheBytes) {
  // The sizes lie around the 256-byte block: 512 fills two blocks, 513 needs a third for one byte,
  // and 70000 takes 274.
  for (std::size_t size : {1u, 256u, 512u, 513u, 70000u}) {
    const auto bytes = Pattern(size, static_cast<unsigned>(size));
    // Emptied for each size, so that the count of service 81 frames below covers this download
    // alone.
    sim->ClearFrameLog();
    ASSERT_EQ(Download(1, "", bytes), 0) << size;
    EXPECT_EQ(sim->BootProject(), bytes);
    const auto log = sim->FrameLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& f) { return f.service == 81; }),
              static_cast<long>((size + 255) / 256));
    EXPECT_EQ(Upload(1, ""), bytes);
  }
  // The downloaded project is loaded by the activate command.
  ASSERT_TRUE(client.Call(0));
  ASSERT_EQ(client.Call(5)->status, 0);
  const auto st = client.Call(11);
  EXPECT_EQ(st->data[0], 4);
  EXPECT_EQ(GetText(st->data, 68, 12), "SimProject");
}

TEST_F(SimServices, DownloadsThatDoNotAddUpAreNotStored) {
  const auto before = sim->BootProject();
  // Fewer bytes than announced: the end request says so and nothing is stored.
  ASSERT_EQ(client.Call(80, Descriptor(1, 600))->status, 0);
  ASSERT_EQ(client.Call(81, Pattern(256))->status, 0);
  auto end = client.Call(82);
  EXPECT_EQ(end->status, 0x20);
  EXPECT_EQ(end->info, 0x04);
  // After an end request that failed there is nothing to activate, and the old boot project stays.
  EXPECT_EQ(client.Call(83, {1})->status, 0x10);
  EXPECT_EQ(sim->BootProject(), before);
  // More bytes than announced.
  ASSERT_EQ(client.Call(80, Descriptor(10, 10, "a.sk"))->status, 0);
  const auto over = client.Call(81, Pattern(11));
  EXPECT_EQ(over->status, 0x20);
  EXPECT_EQ(over->info, 0x08);
  // Blocks and ends out of order.
  EXPECT_EQ(client.Call(81, Pattern(4))->status, 0);
  EXPECT_EQ(client.Call(82)->status, 0x20);  // 4 of 10
  EXPECT_EQ(client.Call(81, Pattern(4))->info, 0x10);
  EXPECT_FALSE(sim->FlashFileData("a.sk"));
}

TEST_F(SimServices, FlashFilesAndTheirDirectory) {
  const auto cam = Pattern(3000, 3), table = Pattern(12, 4);
  ASSERT_EQ(Download(10, "camdata.sk", cam), 0);
  ASSERT_EQ(Download(10, "12345678.123", table), 0);
  EXPECT_EQ(sim->FlashFileData("camdata.sk"), cam);
  EXPECT_EQ(Upload(10, "12345678.123"), table);
  EXPECT_EQ(Upload(10, "missing.sk"), std::nullopt);
  // A name of 13 characters has no terminator in the descriptor.
  EXPECT_EQ(Download(10, "1234567890123", table), 0x100 | 0x40);

  const auto dir = Upload(10, "getdir.fdisk");
  ASSERT_TRUE(dir);
  // The directory has a fixed size whatever the flash holds: 408 bytes of head and 256 entries of
  // 48 bytes, 408 + 12288 = 12696.
  ASSERT_EQ(dir->size(), 12696u);
  EXPECT_EQ(Get32(*dir, 4), 512u * 1024);
  // The two files take 3000 + 12 bytes of the flash.
  EXPECT_EQ(Get32(*dir, 8), 512u * 1024 - 3012);
  EXPECT_EQ(Get32(*dir, 20), 2u);
  EXPECT_NE(Get32(*dir, 32), 0u);
  // A used entry starts with 0x3F, then come the name at +1 and the size at +44, so the first size
  // is at 452. The third entry, 96 bytes on, is free and starts with 0.
  EXPECT_EQ((*dir)[408], 0x3F);
  EXPECT_EQ(GetText(*dir, 409, 43), "camdata.sk");
  EXPECT_EQ(Get32(*dir, 452), 3000u);
  EXPECT_EQ(GetText(*dir, 409 + 48, 43), "12345678.123");
  EXPECT_EQ((*dir)[408 + 96], 0);

  // Replacing a file keeps one entry; a file larger than the free space is refused.
  ASSERT_EQ(Download(10, "camdata.sk", table), 0);
  EXPECT_EQ(sim->FlashFileNames().size(), 2u);
  // The file is as large as the whole flash while two small files are stored, so the begin request
  // is refused and no block is sent.
  EXPECT_EQ(Download(10, "big.bin", Pattern(512 * 1024)), 0x100 | 0x40);

  // The pseudo files are no place for data: the directory cannot be written, and an erase
  // request announcing more than a block is refused before a byte is taken.
  EXPECT_EQ(Download(10, "getdir.fdisk", table), 0x100 | 0x40);
  EXPECT_EQ(client.Call(80, Descriptor(10, 0x40000000, "delete.fdisk"))->status, 0x40);
  EXPECT_EQ(sim->FlashFileNames().size(), 2u);

  // Downloading to this name stores no file but empties the flash, so the free space equals the
  // whole size again.
  ASSERT_EQ(Download(10, "delete.fdisk", std::vector<uint8_t>(12, 0)), 0);
  EXPECT_TRUE(sim->FlashFileNames().empty());
  const auto empty = Upload(10, "getdir.fdisk");
  EXPECT_EQ(Get32(*empty, 4), Get32(*empty, 8));
  EXPECT_EQ(Get32(*empty, 20), 0u);
}

TEST_F(SimServices, UploadEndsEarlyAndRemoveBootProject) {
  // An upload ended before the last block is answered as failed.
  ASSERT_EQ(client.Call(85, Descriptor(1, 300))->status, 0);
  auto r = client.Call(86);
  EXPECT_EQ(r->status, 0x08);
  EXPECT_EQ(r->data.size(), 256u);
  EXPECT_EQ(client.Call(87)->status, 0x10);
  EXPECT_EQ(client.Call(86)->info, 0x10);

  ASSERT_EQ(client.Call(88, Descriptor(1, 0))->status, 0);
  EXPECT_FALSE(sim->BootProject());
  EXPECT_EQ(client.Call(85, Descriptor(1, 300))->status, 0x40);
  EXPECT_EQ(client.Call(88, Descriptor(10, 0, "x"))->status, 0x40);
}

}  // namespace

namespace {

// A device with five identification words at M 10000000 of area 3 that refuses writes to its
// first word and remembers the others.
class IdDevice : public tarvo::sim::Device {
 public:
  std::vector<tarvo::sim::MemoryRange> Ranges() const override { return {{'M', 3, 10000000, 10}}; }
  // The address is absolute, so the range's start is subtracted to index the array. There is no
  // bounds check here: the caller must pass values that lie wholly inside the range.
  bool Read(const tarvo::sim::MemoryRange& r, uint32_t address, std::span<uint8_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytes[address - r.start + i];
    ++reads;
    return true;
  }
  bool Write(const tarvo::sim::MemoryRange& r, uint32_t address,
             std::span<const uint8_t> in) override {
    if (address == r.start) return false;
    for (std::size_t i = 0; i < in.size(); ++i) bytes[address - r.start + i] = in[i];
    return true;
  }
  // Five little-endian words: 2000, 1, 12345, 308 and 5.
  uint8_t bytes[10] = {0xD0, 0x07, 1, 0, 0x39, 0x30, 0x34, 0x01, 5, 0};
  int reads = 0;
};

TEST_F(SimServices, DevicesBehindThePlcAnswerTheirRanges) {
  auto dev = std::make_shared<IdDevice>();
  // By default M in area 3 ends at 65535, so without the device these addresses would not answer.
  sim->AddDevice(dev);
  std::vector<std::vector<uint8_t>> words;
  for (uint32_t a = 10000000; a < 10000010; a += 2) words.push_back(ReadElement(a, 3, 2, 'M'));
  RegisterList(words);
  const Fetched f = FetchValues();
  EXPECT_EQ(f.first_status, 0);
  EXPECT_EQ(f.values, std::vector<uint8_t>(dev->bytes, dev->bytes + 10));
  // Read() is called once for each element, not once for the whole block.
  EXPECT_EQ(dev->reads, 5);
  EXPECT_EQ(WriteValue(10000002, 3, 'M', {7, 0})->status, 0);
  EXPECT_EQ(dev->bytes[2], 7);
  const auto refused = WriteValue(10000000, 3, 'M', {1, 0});
  EXPECT_EQ(refused->status, 0x20);
  EXPECT_EQ(refused->info, 0x01);
  // A value reaching past the device's range does not answer either.
  RegisterList({ReadElement(10000008, 3, 4, 'M')});
  EXPECT_EQ(FetchValues().first_status, 0x20);
  // One code is from the write the device refused, the other from the 4-byte read at 10000008,
  // which would end at 10000011 while the range ends at 10000009.
  EXPECT_EQ(sim->PendingErrors(), (std::vector<uint32_t>{37, 37}));
}

TEST(SimDevices, ScenarioDevicesComeFromRegisteredTypes) {
  const tarvo::sim::ScopedDeviceType type(
      "test-id",
      [](const std::string& json, std::string& error) -> std::shared_ptr<tarvo::sim::Device> {
        // A factory reports failure by returning nullptr with a reason in `error`; the parser puts
        // the entry's place in front of it, as in "devices[0]: bad device".
        if (json.find("\"bad\"") != std::string::npos) {
          error = "bad device";
          return nullptr;
        }
        return std::make_shared<IdDevice>();
      });
  ASSERT_TRUE(type.Registered());
  EXPECT_FALSE(tarvo::sim::RegisterDeviceType("test-id", [](const std::string&, std::string&) {
    return std::shared_ptr<tarvo::sim::Device>();
  })) << "a type is registered once";
  auto r = tarvo::sim::ParseScenario(R"({"devices": [{"type": "test-id", "lc": 2000}]})", ".");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.scenario.devices.size(), 1u);
  Simulator sim(r.scenario);
  ASSERT_TRUE(sim.StartTcp(0));
  FrameClient c(sim.Port());
  // The registration is built by hand, since this test has no SimTest fixture and so no
  // RegisterList().
  std::vector<uint8_t> reg;
  Add16(reg, 0x0111);
  Add16(reg, 14);
  Add16(reg, 1);
  const auto e = ReadElement(10000000, 3, 2, 'M');
  reg.insert(reg.end(), e.begin(), e.end());
  ASSERT_EQ(c.Call(32, reg)->status, 0);
  std::vector<uint8_t> fetch;
  Add16(fetch, 0x0112);
  const auto v = c.Call(37, fetch);
  EXPECT_EQ(v->status, 0);
  // The value follows the 4-byte head. The 2000 is the device's own first word; the factory does
  // not read the "lc" entry of the scenario.
  EXPECT_EQ(Get16(v->data, 4), 2000u);

  r = tarvo::sim::ParseScenario(R"({"devices": [{"type": "test-id", "bad": 1}]})", ".");
  EXPECT_EQ(r.error, "devices[0]: bad device");
  r = tarvo::sim::ParseScenario(R"({"devices": [{"type": "warp-drive"}]})", ".");
  EXPECT_EQ(r.error, "devices[0]: unknown device type \"warp-drive\"");
  r = tarvo::sim::ParseScenario(R"({"devices": [{"lc": 1}]})", ".");
  EXPECT_EQ(r.error, "devices[0]: needs a type");
}

}  // namespace
