// The master command channel against the simulated master module, through the real socket
// driver and the simulated PLC, on a virtual clock.
#include <cstring>

#include "channel_fixture.h"
#include "transfer/fieldbus/ecm_files.h"

namespace {

using namespace transfer::fieldbus;
using namespace fieldbus_test;
using Jobs = std::vector<std::pair<uint16_t, uint16_t>>;

// Two uppercase digits per byte in memory order, without a prefix: {0x0A, 0xFF} gives "0AFF". The
// buffer has room for the two digits and the terminating zero. The tests use such text as the data
// of objects whose Size is 0, where the text itself sets the length.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

// Builds one list entry for a read or a write. The writing tests pass size 0 with plain hex data,
// so that the digits alone decide how many bytes go out, and size 4 with a number, which is then
// padded: "3" is stored as 03 00 00 00.
CCANopenObject Obj(uint16_t idx, uint8_t sub, uint32_t attr, uint32_t size, const std::string& data,
                   const std::string& name = "") {
  CCANopenObject o;
  o.Index = idx;
  o.SubIndex = sub;
  o.Attribute = attr;
  o.Size = size;
  o.Data = data;
  o.Name = name;
  return o;
}

// Fills in what the tests vary and leaves the other members at their defaults, so a caller that
// needs a status or a certain object sets it on the returned value before AddFault. The default is
// one faulty answer at once; the tests pass a count of -1 for a fault that has to last.
tarvo::sim::MasterFault Fault(const char* kind, int skip = 0, int count = 1) {
  tarvo::sim::MasterFault f;
  f.kind = kind;
  f.skip = skip;
  f.count = count;
  return f;
}

class Channel : public MasterSim {};

// Writes values on both sides of the one-job limit and compares the second number of the jobs the
// master logged. The expected lists show its use: 0 for a value that fits in one job, otherwise 1
// for the first segment, 2 for those between and 3 for the last.
TEST_F(Channel, WritesSegmentAtTheLimits) {
  Start();
  struct Case {
    size_t n;
    std::vector<uint16_t> parameters;
  };
  // 120 bytes still fit in one job and 121 need two. The largest value, 1024 bytes, takes nine:
  // one first segment, seven middle ones and the last.
  const Case cases[] = {{120, {0}}, {121, {1, 3}}, {1024, {1, 2, 2, 2, 2, 2, 2, 2, 3}}};
  for (const Case& c : cases) {
    Put(0x2100, 1, std::vector<uint8_t>(c.n, 0), static_cast<uint32_t>(c.n));
    // Start runs once for the three cases, so the job log keeps growing. The count taken here
    // marks where this case's jobs begin.
    const auto jobsBefore = master_->Jobs().size();
    CCANopenObjectList list;
    const auto value = Pattern(c.n, static_cast<unsigned>(c.n));
    list.Append(Obj(0x2100, 1, ATTR_WRITE, 0, Hex(value)));
    uint16_t idx = 0;
    uint8_t sub = 0;
    int pos = 0;
    ASSERT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 0) << c.n;
    EXPECT_EQ(master_->Object(0x2100, 1), value) << c.n;
    const auto jobs = master_->Jobs();
    std::vector<uint16_t> parameters;
    for (size_t i = jobsBefore; i < jobs.size(); ++i) parameters.push_back(jobs[i].second);
    EXPECT_EQ(parameters, c.parameters) << c.n;
    // The lock is checked from both sides: the byte in the master's mailbox and the channel's own
    // idea of it. A write that left either one set would block or confuse the next job.
    EXPECT_EQ(master_->LockByte(2), 0) << c.n;
    EXPECT_FALSE(cmd_->LockHeld());
  }
  EXPECT_TRUE(LogHas("Written: 1 objects from total 1."));
}

// Reads values of several lengths and checks text, job count and lock. Values of 1, 2 and 4 bytes
// come back as little-endian numbers with 0x, so 34 12 reads "0x1234"; other lengths come back as
// lowercase hex in byte order. The letter case is part of the contract: one byte gives "0xab",
// four bytes give "0xAB345678".
TEST_F(Channel, ReadsValuesAsTextAndSegments) {
  Start();
  struct Case {
    std::vector<uint8_t> value;
    std::string text;
    size_t jobs;
  };
  // A single read job carries up to 126 bytes, six more than a single write job. 127 bytes take a
  // second job and 1024 bytes take nine. An empty text means that the loop works out the expected
  // digits from the value.
  const Case cases[] = {
      {{0xAB}, "0xab", 1},
      {{0x34, 0x12}, "0x1234", 1},
      {{0x78, 0x56, 0x34, 0xAB}, "0xAB345678", 1},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02}, "deadbeef0102", 1},
      {Pattern(126), "", 1},
      {Pattern(127), "", 2},
      {Pattern(1024), "", 9},
  };
  for (const Case& c : cases) {
    Put(0x2200, 3, c.value);
    const auto before = master_->Jobs().size();
    uint16_t status = 0;
    std::string text;
    // On success the result is the length in bytes, while the master's own answer comes back
    // separately in status, where 1 means done.
    ASSERT_EQ(cmd_->ReadObject(0x2200, 3, status, text), static_cast<int>(c.value.size()));
    EXPECT_EQ(status, 1);
    std::string expected = c.text;
    if (expected.empty()) {
      char b[3];
      for (uint8_t v : c.value) {
        std::snprintf(b, sizeof b, "%02x", v);
        expected += b;
      }
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(master_->Jobs().size() - before, c.jobs) << c.value.size();
    EXPECT_EQ(master_->LockByte(2), 0);
  }
  // One byte more than the 1024 that a read accepts. The length error is -22, and the lock has to
  // be given back although the transfer had begun.
  Put(0x2200, 4, Pattern(1025));
  uint16_t status = 0;
  std::string text;
  EXPECT_EQ(cmd_->ReadObject(0x2200, 4, status, text), -22);
  EXPECT_EQ(master_->LockByte(2), 0) << "released in the middle of a segmented read";
  // Result -23 says that the master refused the object, and status tells why. Object 0x2200 exists
  // without subindex 9, which gives 14; object 0x2999 does not exist at all, which gives 13.
  EXPECT_EQ(cmd_->ReadObject(0x2200, 9, status, text), -23);
  EXPECT_EQ(status, 14);
  EXPECT_EQ(cmd_->ReadObject(0x2999, 0, status, text), -23);
  EXPECT_EQ(status, 13);
}

TEST_F(Channel, AReadWhoseSegmentsNeverEndIsAProtocolError) {
  // 50 faulty continuations: without the bound the read would still end, with a wrong value.
  struct Case {
    const char* fault;
    size_t jobs;  // the first segment and the continuations asked for
  };
  // 200 bytes need one continuation after the first 126. An empty continuation makes no progress,
  // so the read gives up at once after 2 jobs. Short ones do make progress, so there the bound is
  // the number of jobs: 1024 / 128 + 1 = 9.
  const Case cases[] = {{"empty-segments", 2}, {"short-segments", 1024 / 128 + 1}};
  for (const Case& c : cases) {
    // The fixture's steps are called by hand to give each case a new simulator, with no faults or
    // jobs left from the case before. The framework calls TearDown once more after the test, which
    // ends the last Start.
    TearDown();
    Start();
    Put(0x2200, 3, Pattern(200));
    master_->AddFault(Fault(c.fault, 0, 50));
    uint16_t status = 0;
    std::string text;
    EXPECT_EQ(cmd_->ReadObject(0x2200, 3, status, text), -22) << c.fault;
    EXPECT_EQ(master_->Jobs().size(), c.jobs) << c.fault;
    EXPECT_EQ(master_->LockByte(2), 0) << c.fault;
    EXPECT_FALSE(cmd_->LockHeld());
  }
}

// Reads a list of two objects and requests the abort from inside the pump while the second read is
// waiting. The list read has to return 1, the code for a user abort, and leave "aborted" as the
// status with the lock free.
TEST_F(Channel, AReadAbortedWhileItWaitsEndsTheUpload) {
  // The abort strikes in the job of the list's last read; nothing may take its place.
  struct Case {
    const char* what;
    CCANopenObject last;
    const char* status;
  };
  // The second case carries the table flags, so the rules that decide where a table ends also see
  // the interrupted read. They must not turn the abort into a normal end of the table, which would
  // return 0.
  const Case cases[] = {
      {"a plain object", Obj(0x2100, 2, ATTR_WRITE, 1, ""), "read ECM-Object 2100:2"},
      {"a table ended by subindex 1",
       Obj(0x3801, 1, ATTR_WRITE | ATTR_TABLE | ATTR_TABLE_END_SUB1, 1, ""),
       "read ECM-Object 3801:1"},
  };
  for (const Case& c : cases) {
    TearDown();
    // With jobReads at 3 the answer is not there at the first look, so the pump runs again while
    // the job is still pending.
    Start(R"({"jobReads": 3})");
    // The case before this one ended with an abort request. It is withdrawn here so that the new
    // read does not begin as aborted.
    progress_.ResetAbort();
    Put(0x2100, 1, {1});
    Put(c.last.Index, c.last.SubIndex, {2});
    int seen = 0;  // the first pump is the list's own, before the read's job
    cmd_->SetPump([this, &c, &seen] {
      // rfind with position 0 is a test for a prefix. The counter moves only while the status
      // names the last object, since && skips ++seen otherwise; its first match is passed over and
      // the second one requests the abort.
      if (progress_.Status().rfind(c.status, 0) == 0 && ++seen == 2) progress_.RequestAbort();
    });
    CCANopenObjectList list;
    list.Append(Obj(0x2100, 1, ATTR_WRITE, 1, ""));
    list.Append(c.last);
    uint16_t idx = 0;
    uint8_t sub = 0;
    int pos = 0;
    EXPECT_EQ(cmd_->ReadObjects(list, idx, sub, pos), 1) << c.what;
    EXPECT_EQ(progress_.Status(), "aborted") << c.what;
    EXPECT_EQ(master_->LockByte(2), 0) << c.what;
  }
}

// Goes through the object statuses 10 to 18 for reading and writing, then checks which entries the
// write policy skips, ignores or stops at. A refused read returns -23 and puts the status in its
// out parameter, whereas a refused write returns the status itself.
TEST_F(Channel, ObjectStatusesAndTheWritePolicy) {
  Start();
  Put(0x2100, 1, {0, 0, 0, 0});
  // Ordered by status, beginning at 10, so the text for s is texts[s - 10]: status 13 is texts[3],
  // "OBJECT NOT AVAILABLE". Inserting a line shifts the texts after it.
  const char* texts[] = {"NO ACCESS",
                         "READ ONLY",
                         "WRITE ONLY",
                         "OBJECT NOT AVAILABLE",
                         "SUBINDEX NOT AVAILABLE",
                         "WRONG LENGTH",
                         "UNSPECIFIED OBJECT ERROR",
                         "OUT OF RANGE",
                         "OUT OF MEMORY"};
  for (uint16_t s = 10; s <= 18; ++s) {
    EXPECT_EQ(COnlineEmx2CmdChannel::ErrorText(s), texts[s - 10]);
    auto read = Fault("refuse-read");
    read.status = s;
    read.object = std::make_pair<uint16_t, uint8_t>(0x2100, 1);
    master_->AddFault(read);
    uint16_t status = 0;
    std::string text;
    EXPECT_EQ(cmd_->ReadObject(0x2100, 1, status, text), -23);
    EXPECT_EQ(status, s);

    auto write = Fault("refuse");
    write.status = s;
    master_->AddFault(write);
    // With both switches off no refusal is forgiven. Otherwise 13 and 14 would be ignored and the
    // write would return 0 for them.
    cmd_->SetWriteErrorPolicy(false, false);
    CCANopenObjectList list;
    list.Append(Obj(0x2100, 1, ATTR_WRITE, 4, "7"));
    uint16_t idx = 0;
    uint8_t sub = 0;
    int pos = 0;
    // Cleared so that the search below finds the line of this round and not one from an earlier
    // status.
    log_.clear();
    EXPECT_EQ(cmd_->WriteObjects(list, idx, sub, pos), s);
    EXPECT_TRUE(LogHas("error #" + std::to_string(s) +
                       " writing ECM-Object 2100:1  (1. of 1) = " + texts[s - 10]));
    EXPECT_EQ(master_->LockByte(2), 0);
  }

  // Now missing objects are forgiven. The four entries have four different fates: 0x2999 is
  // refused with 13 and ignored, 0x2100:1 is written, and the read-only and the locked entry are
  // left out because of their attributes. The log has to count one of each.
  cmd_->SetWriteErrorPolicy(true, false);
  CCANopenObjectList list;
  list.Append(Obj(0x2999, 0, kAttrDefaultWhole, 4, "1"));
  list.Append(Obj(0x2100, 1, ATTR_WRITE, 4, "0x11223344"));
  list.Append(Obj(0x2100, 2, ATTR_READ, 4, "1"));
  list.Append(Obj(0x2100, 3, ATTR_WRITE | ATTR_LOCKED, 4, "1"));
  uint16_t idx = 0;
  uint8_t sub = 0;
  int pos = 0;
  log_.clear();
  ASSERT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 0);
  // The number 0x11223344 is stored with its lowest byte first.
  EXPECT_EQ(master_->Object(0x2100, 1), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_TRUE(
      LogHas("error #13 writing ECM-Object 2999:0  (1. of 4) = OBJECT NOT AVAILABLE"
             " ..ignored"));
  EXPECT_TRUE(LogHas("Not written: 1 read only objects."));
  EXPECT_TRUE(LogHas("Not written: 1 locked objects."));
  EXPECT_TRUE(LogHas("Not written: 1 objects, write error ignored."));
  EXPECT_TRUE(LogHas("Written: 1 objects from total 4."));

  list.Items.clear();
  list.Append(Obj(0x2100, 2, ATTR_WRITE, 4, "1"));
  // The list entry is marked writable while the object in the simulated master is read only, so
  // the channel does send the write and the refusal comes from the master as status 11.
  Put(0x2100, 2, {0, 0, 0, 0}, 4, 1);
  EXPECT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 11) << "read-only: the policy spares 13, 14";

  list.Items.clear();
  list.Append(Obj(0x2100, 1, ATTR_WRITE, 4, "1"));
  // 2050 hex digits are 1025 bytes, one above the limit. The list is checked before the first job,
  // so the valid entry ahead of it is not written either; idx and pos name the second entry as the
  // culprit, with pos counting from 1.
  list.Append(Obj(0x2101, 0, ATTR_WRITE, 0, std::string(2050, 'A')));
  const auto jobs = master_->Jobs().size();
  EXPECT_EQ(cmd_->WriteObjects(list, idx, sub, pos), -4);
  EXPECT_EQ(idx, 0x2101);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(master_->Jobs().size(), jobs) << "nothing written";
}

// 200 bytes take two write jobs, and the fault accepts the first and refuses the second. The
// object must still hold its 200 zeros, since a value is taken over as a whole or not at all, and
// the status 17 becomes the result.
TEST_F(Channel, ALaterSegmentRefusedFailsTheObject) {
  Start(R"({"faults": [{"kind": "refuse", "on": "later", "status": 17}]})");
  Put(0x2100, 1, std::vector<uint8_t>(200, 0));
  cmd_->SetWriteErrorPolicy(false, false);
  CCANopenObjectList list;
  list.Append(Obj(0x2100, 1, ATTR_WRITE, 0, Hex(Pattern(200))));
  uint16_t idx = 0;
  uint8_t sub = 0;
  int pos = 0;
  EXPECT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 17);
  EXPECT_EQ(master_->Object(0x2100, 1), std::vector<uint8_t>(200, 0));
  EXPECT_EQ(master_->LockByte(2), 0);
}

TEST_F(Channel, HandshakeFaults) {
  struct Case {
    const char* fault;
    int expected;
  };
  // Each way in which an answer can fail to match its request has its own code. For a wrong echo
  // the value decides: 32768 (0x8000) gives -15, 32769 (0x8001) gives -16, and another value such
  // as 4660 gives -17.
  const Case cases[] = {
      {R"({"kind": "stale-counter"})", -13},        {R"({"kind": "counter-jump"})", -13},
      {R"({"kind": "counter-mismatch"})", -14},     {R"({"kind": "echo", "value": 32768})", -15},
      {R"({"kind": "echo", "value": 32769})", -16}, {R"({"kind": "echo", "value": 4660})", -17},
      {R"({"kind": "long-response"})", -20},
  };
  for (const Case& c : cases) {
    TearDown();
    // The fault text is put inside a complete configuration, so the fault is in place from the
    // moment the simulator starts.
    Start(std::string(R"({"faults": [)") + c.fault + "]}");
    Put(0x2100, 1, {1, 2});
    uint16_t status = 0;
    std::string text;
    EXPECT_EQ(cmd_->ReadObject(0x2100, 1, status, text), c.expected) << c.fault;
    EXPECT_EQ(master_->LockByte(2), 0) << c.fault;
    EXPECT_FALSE(COnlineEmx2CmdChannel::ErrorText(c.expected).empty());
  }
  // Here no fault is set up: job 7 is simply unknown to the simulated master, whose own answer
  // leads to the same -16 as the forced echo.
  uint16_t result = 0;
  uint16_t length = 0;
  EXPECT_EQ(cmd_->ExecuteJob(7, 0, 1, nullptr, nullptr, result, length), -16)
      << "unknown jobs are echoed 0x8001";
  // The job was started directly, so the test ends it with ReleaseLock. In the loop above
  // ReadObject did that itself, on failure too.
  cmd_->ReleaseLock();
}

// The mailbox lock is taken before the channel asks for it and is not given back. The wait has to
// end with -4 after at least 60 and less than 61 seconds of the fixture's clock, so the test
// itself does not take a minute.
TEST_F(Channel, ALockLeftHeldTimesOutAfterSixtySeconds) {
  Start(R"({"mailbox": {"lockHeld": true}})");
  const auto t0 = clock_.Elapsed();
  uint16_t status = 0;
  std::string text;
  EXPECT_EQ(cmd_->ReadObject(0x2100, 1, status, text), -4);
  const auto waited = clock_.Elapsed() - t0;
  EXPECT_GE(waited, std::chrono::seconds(60));
  EXPECT_LT(waited, std::chrono::seconds(61));
  EXPECT_TRUE(LogHas("time out"));
  EXPECT_EQ(master_->LockByte(2), 1) << "another client's lock is not ours to free";
  // The progress text counts whole seconds, and the last one shown before the limit is 59. Eight
  // characters cover exactly " -> 59 s".
  EXPECT_EQ(progress_.Status().substr(0, 8), " -> 59 s") << progress_.Status();
}

// Two obstacles in a row: the lock becomes free after five reads, and a job is still pending in
// the mailbox. The read has to outwait both and then succeed normally.
TEST_F(Channel, ALockFreedAfterPollsAndAPendingJobAreWaitedFor) {
  Start(R"({"mailbox": {"lockHeld": true, "releaseAfterReads": 5, "pending": true},
            "jobReads": 4})");
  Put(0x2100, 1, {5});
  uint16_t status = 0;
  std::string text;
  EXPECT_EQ(cmd_->ReadObject(0x2100, 1, status, text), 1);
  EXPECT_EQ(text, "0x05");
  // The job log holds pairs of job number and parameter. A single {3, 0} shows that the read was
  // issued once and not repeated while the channel waited.
  EXPECT_EQ(master_->Jobs(), (Jobs{{3, 0}}));
  EXPECT_EQ(master_->LockByte(2), 0);
}

// Starting at 65534, the four reads move the counter to 65535, 0, 1 and 2. A comparison in more
// than 16 bits would fail at the second read.
TEST_F(Channel, CountersWrapAtSixteenBits) {
  Start(R"({"mailbox": {"counter": 65534}})");
  Put(0x2100, 1, {9, 0});
  for (int i = 0; i < 4; ++i) {
    uint16_t status = 0;
    std::string text;
    ASSERT_EQ(cmd_->ReadObject(0x2100, 1, status, text), 2) << i;
  }
  // The low half of the third polled word carries the job counter, which ends at 2.
  EXPECT_EQ(cmd_->LastPoll()[2] & 0xFFFF, 2u);
}

// The job would need 1000 reads, so the abort after 5 pumps comes long before its answer. The
// result 1 alone proves little, because a one-byte object also returns 1 on success; the log line
// tells the two apart.
TEST_F(Channel, AbortEndsAJobAndReleasesTheLock) {
  Start(R"({"jobReads": 1000})");
  Put(0x2100, 1, {1});
  abortAfterPumps_ = 5;
  uint16_t status = 0;
  std::string text;
  EXPECT_EQ(cmd_->ReadObject(0x2100, 1, status, text), 1);
  EXPECT_TRUE(LogHas("aborted by user"));
  EXPECT_EQ(master_->LockByte(2), 0);
  // Withdraws the request and sets the pump counter back to -1, so that nothing is aborted while
  // the fixture shuts down.
  progress_.ResetAbort();
  abortAfterPumps_ = -1;
}

// Compares the fetch frames on the wire, service 37, with the polls that the master counted. Equal
// numbers mean that a poll costs one request; a second fetch per poll could combine data from two
// different moments.
TEST_F(Channel, OneFetchPerPoll) {
  Start(R"({"jobReads": 6})");
  Put(0x2100, 1, {1, 2});
  sim_->ClearFrameLog();
  // The frame log can be cleared but the poll count keeps running, so its value is noted here and
  // subtracted later.
  const int polls = master_->Polls();
  uint16_t status = 0;
  std::string text;
  ASSERT_EQ(cmd_->ReadObject(0x2100, 1, status, text), 2);
  int fetches = 0;
  for (const auto& f : sim_->FrameLog()) fetches += f.service == 37 ? 1 : 0;
  EXPECT_EQ(fetches, master_->Polls() - polls);
  EXPECT_GE(fetches, 6);
}

// Walks through the bus states, then through the ways in which a change fails. SetBusState
// returning 0 means that the request was accepted; whether the state was reached shows only in
// later GetBusState calls.
TEST_F(Channel, BusStateJobs) {
  Start(R"({"busReads": 2})");
  int state = -1;
  std::string name;
  ASSERT_EQ(cmd_->GetBusState(state, name), 0);
  EXPECT_EQ(state, 15);
  EXPECT_EQ(name, "RESET");
  const std::pair<int, const char*> targets[] = {{1, "INIT"},
                                                 {2, "PRE-OPERATIONAL"},
                                                 {4, "SAFE-OPERATIONAL"},
                                                 {8, "OPERATIONAL"},
                                                 {15, "RESET"}};
  for (const auto& [target, text] : targets) {
    ASSERT_EQ(cmd_->SetBusState(target), 0);
    // With busReads at 2 a new state does not show at once, so it is read up to three times. The
    // variable still holds the previous target here, which differs from the next one, so at least
    // one read takes place.
    for (int i = 0; i < 3 && state != target; ++i) cmd_->GetBusState(state, name);
    EXPECT_EQ(state, target);
    EXPECT_EQ(name, text);
    EXPECT_EQ(master_->LockByte(2), 0);
  }
  // 3 is not among the five states and is rejected with -45, while a valid state that the master
  // refuses gives -44.
  EXPECT_EQ(cmd_->SetBusState(3), -45);

  master_->AddFault(Fault("bus-refuse"));
  EXPECT_EQ(cmd_->SetBusState(8), -44);
  master_->AddFault(Fault("bus-fatal"));
  // The request succeeds and the failure appears later as the state's name. The stuck case below
  // is similar: the request is accepted, but after four reads the state is 14 and not the
  // requested 1.
  ASSERT_EQ(cmd_->SetBusState(2), 0);
  for (int i = 0; i < 3; ++i) cmd_->GetBusState(state, name);
  EXPECT_EQ(name, "FATAL-ERROR");
  master_->AddFault(Fault("bus-stuck"));
  ASSERT_EQ(cmd_->SetBusState(1), 0);
  for (int i = 0; i < 4; ++i) cmd_->GetBusState(state, name);
  EXPECT_EQ(state, 14);
}

// Loading the defaults must undo a written 9 and bring back the 1 the object started with. The
// second half follows a stored configuration, whose values come from the file in the FTP folder
// when that file is new and from the current objects otherwise.
TEST_F(Channel, DefaultsAndStoreWithTheCopyTakenOverFtp) {
  Start(R"({"ftpFolder": "."})");
  Put(0x2100, 1, {1, 0, 0, 0});
  CCANopenObjectList list;
  list.Append(Obj(0x2100, 1, ATTR_WRITE, 4, "9"));
  uint16_t idx = 0;
  uint8_t sub = 0;
  int pos = 0;
  ASSERT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 0);
  ASSERT_EQ(cmd_->LoadDefaultConfiguration(), 0);
  EXPECT_EQ(master_->Object(0x2100, 1), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(master_->DefaultLoads(), 1);

  // This value is changed in the list and saved to the file, but it is not written to the master.
  // If the stored copy shows 0D 0C 0B 0A, it can only have come from the file.
  list.Items.front().Data = "0x0A0B0C0D";
  ASSERT_EQ(WriteBinaryFile(list, dir_ / "ECM_CFG.ECT"), 0);
  ASSERT_EQ(cmd_->StoreConfiguration(), 0);
  EXPECT_EQ(master_->StoredCount(), 1);
  EXPECT_EQ(master_->StoredCopy().at({0x2100, 1}), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
  list.Items.front().Data = "3";
  ASSERT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 0);
  ASSERT_EQ(cmd_->StoreConfiguration(), 0);
  EXPECT_EQ(master_->StoredCopy().at({0x2100, 1}), (std::vector<uint8_t>{3, 0, 0, 0}))
      << "an unchanged file is not taken again";
  EXPECT_EQ(master_->LockByte(2), 0);
}

// A table is described by its first index, and the channel repeats that template at the following
// indexes until a rule stops it. Each case pairs a template with the master's contents and lists
// the objects that must come back, in order.
TEST_F(Channel, TablesEndByEachRule) {
  Start();
  const uint32_t kTab = ATTR_TABLE | ATTR_WRITE;
  struct Entry {
    uint16_t idx;
    uint8_t sub;
    uint8_t value;
  };
  struct Case {
    const char* what;
    std::vector<CCANopenObject> templ;
    std::vector<Entry> master;
    std::vector<std::pair<uint16_t, uint8_t>> read;
    uint16_t refuseStatus = 0;
    std::pair<uint16_t, uint8_t> refused{};
  };
  // In the first case 0x3802:1 is 0, so 0x3802:2 is not read, though the zero itself stays in the
  // list. A refusal with 10 at 0x3802:1 still lets 0x3802:2 be read but not 0x3803. Status 14 at
  // 0x3801:2 removes subindex 2 from the rest of the table, even though 0x3802:2 exists.
  const std::vector<Case> cases = {
      {"zero ends the entry",
       {Obj(0x3801, 1, ATTR_ZERO_ENDS_ENTRY | ATTR_WRITE, 1, "", "Slave xxxx"),
        Obj(0x3801, 2, ATTR_WRITE, 1, "")},
       {{0x3801, 1, 5}, {0x3801, 2, 6}, {0x3802, 1, 0}, {0x3802, 2, 7}},
       {{0x3801, 1}, {0x3801, 2}, {0x3802, 1}}},
      {"a counted zero limits the table",
       {Obj(0x2801, 1, kTab | ATTR_TABLE_COUNTED, 1, "")},
       {{0x2801, 1, 1}, {0x2802, 1, 1}, {0x2803, 1, 0}, {0x2804, 1, 1}},
       {{0x2801, 1}, {0x2802, 1}, {0x2803, 1}}},
      {"zero in subindex 1 ends the table",
       {Obj(0x3C01, 0, kTab | ATTR_TABLE_END_SUB1, 1, ""), Obj(0x3C01, 1, ATTR_WRITE, 1, ""),
        Obj(0x3C01, 2, ATTR_WRITE, 1, "")},
       {{0x3C01, 0, 1},
        {0x3C01, 1, 1},
        {0x3C01, 2, 1},
        {0x3C02, 0, 1},
        {0x3C02, 1, 0},
        {0x3C02, 2, 1}},
       {{0x3C01, 0}, {0x3C01, 1}, {0x3C01, 2}, {0x3C02, 0}, {0x3C02, 1}}},
      {"13 ends the table",
       {Obj(0x3801, 1, ATTR_WRITE, 1, "")},
       {{0x3801, 1, 1}, {0x3802, 1, 2}},
       {{0x3801, 1}, {0x3802, 1}}},
      {"10 ends the table after the entry",
       {Obj(0x3801, 1, ATTR_WRITE, 1, ""), Obj(0x3801, 2, ATTR_WRITE, 1, "")},
       {{0x3801, 1, 1}, {0x3801, 2, 1}, {0x3802, 1, 1}, {0x3802, 2, 1}, {0x3803, 1, 1}},
       {{0x3801, 1}, {0x3801, 2}, {0x3802, 2}},
       10,
       {0x3802, 1}},
      {"14 drops the subindex",
       {Obj(0x3801, 1, ATTR_WRITE, 1, ""), Obj(0x3801, 2, ATTR_WRITE, 1, "")},
       {{0x3801, 1, 1}, {0x3802, 1, 1}, {0x3802, 2, 1}},
       {{0x3801, 1}, {0x3802, 1}}},
  };
  for (const Case& c : cases) {
    TearDown();
    Start();
    for (const Entry& e : c.master) Put(e.idx, e.sub, {e.value});
    if (c.refuseStatus != 0) {
      auto f = Fault("refuse-read");
      f.status = c.refuseStatus;
      f.object = c.refused;
      master_->AddFault(f);
    }
    CCANopenObjectList list;
    // A plain object ahead of the table, to show that expanding the table leaves its neighbour in
    // place and with its own value. The comparison below begins behind it.
    list.Append(Obj(0x1000, 0, ATTR_WRITE, 4, ""));
    for (const auto& t : c.templ) list.Append(t);
    Put(0x1000, 0, {1, 0, 0, 0});
    uint16_t idx = 0;
    uint8_t sub = 0;
    int pos = 0;
    ASSERT_EQ(cmd_->ReadObjects(list, idx, sub, pos), 0) << c.what;
    std::vector<std::pair<uint16_t, uint8_t>> read;
    for (auto it = std::next(list.Items.begin()); it != list.Items.end(); ++it) {
      read.emplace_back(it->Index, it->SubIndex);
    }
    EXPECT_EQ(read, c.read) << c.what;
    EXPECT_EQ(list.Items.front().Data, "0x00000001");
    EXPECT_EQ(master_->LockByte(2), 0);
  }
  // Names of the first case's entries.
  TearDown();
  Start();
  Put(0x3801, 1, {1});
  Put(0x3802, 1, {2});
  CCANopenObjectList list;
  // The four x are replaced by the low byte of the index as a decimal number, so 0x3801 becomes
  // "Slave 0001" and 0x3802 "Slave 0002".
  list.Append(Obj(0x3801, 1, ATTR_WRITE, 1, "", "Slave xxxx"));
  uint16_t idx = 0;
  uint8_t sub = 0;
  int pos = 0;
  ASSERT_EQ(cmd_->ReadObjects(list, idx, sub, pos), 0);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Items.front().Name, "Slave 0001");
  EXPECT_EQ(list.Items.back().Name, "Slave 0002");
  EXPECT_EQ(list.Items.back().Data, "0x02");
  // The table ends because 0x3803 is missing. That leaves an error line in the log although the
  // read as a whole returned 0.
  EXPECT_TRUE(LogHas("error #-23 reading ECM-Object 3803:1  (3 of 0) OBJECT NOT AVAILABLE"));
}

// Fills the simulated master from a definition file. Data shorter than Size is padded with zeros,
// so 0A0B with size 3 reads back as 0a0b00, and the same size makes a write of four bytes fail
// with 15.
TEST_F(Channel, TheDictionaryFromADefinitionFile) {
  WriteText(dir_ / "defs.ecm",
            "<Any><EcmObj><idx>0x2000:1</idx><Size>2</Size><Attribute>0x1</Attribute>"
            "<Data>0x03E8</Data></EcmObj>"
            "<EcmObj><Idx>0x2001</Idx><Sub>0</Sub><Size>3</Size><Attribute>3</Attribute>"
            "<Data>0A0B</Data></EcmObj></Any>");
  Start(R"({"definitions": "defs.ecm"})");
  uint16_t status = 0;
  std::string text;
  EXPECT_EQ(cmd_->ReadObject(0x2000, 1, status, text), 2);
  EXPECT_EQ(text, "0x03E8");
  EXPECT_EQ(cmd_->ReadObject(0x2001, 0, status, text), 3);
  EXPECT_EQ(text, "0a0b00");
  CCANopenObjectList list;
  list.Append(Obj(0x2000, 1, ATTR_WRITE, 2, "7"));
  uint16_t idx = 0;
  uint8_t sub = 0;
  int pos = 0;
  cmd_->SetWriteErrorPolicy(false, false);
  EXPECT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 11) << "the attribute's low bits: read only";
  list.Items.front() = Obj(0x2001, 0, ATTR_WRITE, 0, "01020304");
  EXPECT_EQ(cmd_->WriteObjects(list, idx, sub, pos), 15) << "longer than the definition";

  std::string error;
  // A missing definition file, slot 6, an unknown fault and an object with nothing but idx each
  // make the whole configuration invalid, so a typing error cannot quietly turn a test into one
  // without faults.
  EXPECT_FALSE(tarvo::sim::ParseMasterConfig(R"({"definitions": "none.ecm"})", dir_.Path(), error));
  EXPECT_FALSE(tarvo::sim::ParseMasterConfig(R"({"slot": 6})", dir_.Path(), error));
  EXPECT_FALSE(
      tarvo::sim::ParseMasterConfig(R"({"faults": [{"kind": "gremlin"}]})", dir_.Path(), error));
  EXPECT_FALSE(tarvo::sim::ParseMasterConfig(R"({"objects": [{"idx": 5}]})", dir_.Path(), error));
  EXPECT_FALSE(error.empty());
}

TEST_F(Channel, IdentityTextsAndTheTokenOfTheSession) {
  Start(R"({"firmware": {"variant": 1, "major": 2, "minor": 7}, "fpga": {"major": 3, "minor": 12},
            "dictionary": {"version": 105, "state": 4}, "ip": "192.168.0.99"})");
  Emx2Identity id;
  ASSERT_EQ(cmd_->ReadIdentity(id), 0);
  EXPECT_TRUE(id.IsMaster());
  EXPECT_EQ(id.IpText(), "192.168.0.99");
  EXPECT_EQ(id.VersionText(), "FW=2.0007  FPGA=3.0012");
  EXPECT_EQ(id.DictionaryText(), "object dictionary version=1.05  (state=4)");
  // Just this field changes, and the text gains "(dev5)" from the low half of 0x00020005. The 0007
  // stays as it was, so the minor version does not come from this field.
  id.firmware = 0x00020005;
  EXPECT_EQ(id.VersionText(), "FW=2.0007 (dev5)  FPGA=3.0012");
  Put(0x2100, 1, {1});
  uint16_t status = 0;
  std::string text;
  EXPECT_EQ(cmd_->ReadObject(0x2100, 1, status, text), 1) << "registers its list again";

  int state = 0;
  std::string name;
  cmd_->GetBusState(state, name);
  // The upper half of the first polled word is the heartbeat. It rises by one with the next
  // GetBusState and stands still over two further calls once the fault has stopped it.
  const uint32_t beat = cmd_->LastPoll()[0] >> 16;
  cmd_->GetBusState(state, name);
  EXPECT_EQ(cmd_->LastPoll()[0] >> 16, beat + 1) << "the module's heartbeat counts reads";
  master_->AddFault(Fault("heartbeat-stop", 0, -1));
  cmd_->GetBusState(state, name);
  cmd_->GetBusState(state, name);
  EXPECT_EQ(cmd_->LastPoll()[0] >> 16, beat + 1);

  master_->AddFault(Fault("unstable-identity", 0, -1));
  EXPECT_EQ(cmd_->ReadIdentity(id), 1);

  EXPECT_TRUE(token_.IsHeld());
  // The first channel still holds the token, so a second one on the same window must fail to
  // initialise with -11. Its calls then return -1 without doing the job.
  COnlineEmx2CmdChannel second(pcos_.get(), MasterWindowBase(0), token_);
  EXPECT_EQ(second.InitResult(), -11);
  EXPECT_EQ(second.ReadObject(0x2100, 1, status, text), -1);
}

// The job and link codes keep their numbers and texts: callers and logs show both.
TEST(ChannelTexts, JobErrorsByNumber) {
  // Includes the edges: 0, 9 and 19 lie outside the object statuses 10 to 18 and have no text of
  // their own, and -1 and -2 share one text on purpose of this table.
  const std::pair<int, const char*> table[] = {{-20, "HANDSHAKE_ERROR_20"},
                                               {-17, "INTERNAL HANDSHAKE ERROR"},
                                               {-16, "HANDSHAKE_ERROR_16"},
                                               {-15, "HANDSHAKE_ERROR_15"},
                                               {-14, "HANDSHAKE_ERROR_14"},
                                               {-13, "HANDSHAKE_ERROR_13"},
                                               {-4, "TIME OVER"},
                                               {-3, "communication read error"},
                                               {-2, "communication link broken"},
                                               {-1, "communication link broken"},
                                               {0, "UNKNOWN ERROR"},
                                               {1, "USER ABORT"},
                                               {9, "UNKNOWN ERROR"},
                                               {19, "UNKNOWN ERROR"}};
  for (const auto& [code, text] : table) {
    EXPECT_EQ(COnlineEmx2CmdChannel::ErrorText(code), text) << code;
  }
}

TEST(ChannelTexts, MasterErrorsAndDates) {
  EXPECT_EQ(COnlineEmx2CmdChannel::MasterErrorText(0x10109), "Rx DMA error irp");
  EXPECT_EQ(COnlineEmx2CmdChannel::MasterErrorText(0x10000), "");
  EXPECT_EQ(COnlineEmx2CmdChannel::MasterErrorText(0x12345), "sorry, unknown error code..");
  EXPECT_EQ(COnlineEmx2CmdChannel::FormatConfigurationDate(0), "January 01. 1984");
  // Dates are stored as days since January 1, 1984. That was a leap year, so day 366 is the first
  // day of 1985.
  EXPECT_EQ(COnlineEmx2CmdChannel::FormatConfigurationDate(366), "January 01. 1985");
  EXPECT_EQ(COnlineEmx2CmdChannel::FormatConfigurationDate(373937), "<invalid>");
  EXPECT_EQ(COnlineEmx2CmdChannel::ErrorText(-99), "UNKNOWN ERROR");

  // Five steps from 1 end at 4, which fits steps of 10: they lead to 51, and that is 4 past the
  // maximum of 47.
  CFieldbusProgress bar;
  bar.SetRange(0, 47);
  bar.SetPosition(1);
  for (int i = 0; i < 5; ++i) bar.Step();
  EXPECT_EQ(bar.Position(), 4) << "past the maximum the bar starts over";
}

}  // namespace

namespace {

using namespace transfer::fieldbus;

// Runs without the fixture: it loads the scenario from the source tree, serves it over TCP and
// reads back what its definition file describes. Changing the scenario or its definitions means
// changing the expected list below.
TEST(MasterScenario, TheShippedScenarioServesItsDictionary) {
  tarvo::sim::RegisterMasterDeviceType();
  const std::string folder =
      std::filesystem::absolute(fieldbus_test::SourceDir() + "/sim/scenarios").string();
  const auto parsed =
      tarvo::sim::ParseScenario(fieldbus_test::ReadText(folder + "/master.json"), folder);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  tarvo::sim::Simulator sim(parsed.scenario);
  // Port 0 lets the system choose a free port, so the link text can be built only after this call.
  ASSERT_TRUE(sim.StartTcp(0));
  zeldra::ManualClock clock;
  CPcos pcos(&clock);
  const std::string link = "-ip 127.0.0.1 -p " + std::to_string(sim.Port());
  ASSERT_EQ(pcos.OpenChannel("SOCOMM.DLL", link.c_str(), 0, 1), 0);
  transfer::CChannelToken token;
  {
    // The channel uses pcos and token, so it lives in an inner block and is gone before
    // CloseChannel ends the connection.
    COnlineEmx2CmdChannel cmd(&pcos, MasterWindowBase(0), token);
    const CQxECMObjectList defs(folder + "/master-definitions.ecm");
    // A copy, because ReadObjects fills in the values and replaces the table templates by the
    // entries it found. Here the vendor and name templates become two objects for each of the two
    // slaves, ordered slave by slave.
    CCANopenObjectList list = defs.List;
    uint16_t idx = 0;
    uint8_t sub = 0;
    int pos = 0;
    ASSERT_EQ(cmd.ReadObjects(list, idx, sub, pos), 0);
    std::vector<std::string> names;
    for (const auto& o : list.Items) names.push_back(o.Name + "=" + o.Data);
    EXPECT_EQ(
        names,
        (std::vector<std::string>{
            "Configuration date=0x00000000", "Configuration time=0x00000000",
            "Bus cycle time=0x03E8", "Slave count=0x02", "Slave 0001 vendor=0x00000A5E",
            "Slave 0001 name=41786973203100000000000000000000", "Slave 0002 vendor=0x00000A5E",
            "Slave 0002 name=41786973203100000000000000000000"}));
    int state = 0;
    std::string name;
    ASSERT_EQ(cmd.GetBusState(state, name), 0);
    EXPECT_EQ(name, "PRE-OPERATIONAL");
  }
  pcos.CloseChannel();
}

}  // namespace
