// Answers a real PLC does not give, played by the scripted link driver: oversized and short
// records, texts without their terminator, a count word beyond the data, answers that never
// carry the request's sequence number.
#include <cstring>
#include <memory>

#include "../test_support.h"

using testing_support::Response;
using testing_support::Script;
using testing_support::TestClock;

namespace {

// Starts each test with a channel logged in through the scripted driver. A test then swaps the
// answers with Answer(), calls a service and checks results and sent frames. In a request f, byte
// 3 is the service and byte 5 the sequence number.
class ScriptedServices : public ::testing::Test {
 protected:
  void SetUp() override {
    Script().Reset();
    channel = std::make_unique<CPcos>(&clock);
    ASSERT_TRUE(clock.AwaitEntries(1));
    // The script needs a responder before the open, because the blocking login waits for an
    // answer.
    Answer([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; });
    ASSERT_EQ(channel->OpenChannel("SCRIPTCOMM.DLL", "-TO100", 0, 1), 0);
    ASSERT_TRUE(channel->IsLoggedIn());
  }

  // Ends the channel while the clock it points to still exists.
  void TearDown() override { channel.reset(); }

  // `data` answers every request other than login and logout; status 0 and the request's
  // sequence number unless the function builds its own frame.
  void Answer(std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> data) {
    // The driver uses the same script state under this mutex, so the responder is exchanged while
    // it is held.
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().responder = [data](const std::vector<uint8_t>& f) {
      // Login and logout keep a good answer whatever a test installs, so an odd answer meets just
      // the service under test.
      if (f[3] == 13 || f[3] == 14) return Response(f[5], 0, 0);
      auto d = data(f);
      // Ten bytes are the smallest frame, 8 of header and 2 of check word. Data of that length
      // starting with 0xCC would pass for a finished frame and go out unwrapped, so plain test
      // data must not look like that.
      if (!d.empty() && d[0] == 0xCC && d.size() >= 10) return d;
      return Response(f[5], 0, 0, d);
    };
  }

  // Counts the frames of one service since the last script reset, with those sent during SetUp
  // included.
  int Sent(uint8_t service) {
    std::lock_guard<std::mutex> g(Script().mutex);
    return static_cast<int>(std::count_if(Script().sent.begin(), Script().sent.end(),
                                          [&](const auto& f) { return f[3] == service; }));
  }

  std::string Text() const { return channel->GetLastCommErrorMessage(); }

  TestClock clock;
  std::unique_ptr<CPcos> channel;
};

}  // namespace

TEST_F(ScriptedServices, StatusRecordOfWrongLengthAndUnterminatedTexts) {
  Answer([](const std::vector<uint8_t>&) { return std::vector<uint8_t>(160, 'A'); });
  ExtendedPLCState s;
  // The pattern tells an untouched record from one that was filled with zeros.
  std::memset(&s, 0x11, sizeof s);
  EXPECT_EQ(channel->GetPLCState(&s), 0);
  EXPECT_EQ(s.firmware[0], 0x11);  // too long for the record: not taken

  // 100 bytes fill offsets 0 to 99. bootProjectName starts at offset 80, so its index 19 is the
  // last byte delivered and index 20 the first that was not.
  Answer([](const std::vector<uint8_t>&) { return std::vector<uint8_t>(100, 'B'); });
  EXPECT_EQ(channel->GetPLCState(&s), 0);
  EXPECT_EQ(s.firmware[0], 'B');
  EXPECT_EQ(s.bootProjectName[19], 'B');  // offset 99
  EXPECT_EQ(s.bootProjectName[20], 0);    // not delivered: zero, not stale
  EXPECT_EQ(s.flags, 0);
}

TEST_F(ScriptedServices, StringLengthWordAndShortAnswer) {
  Answer([](const std::vector<uint8_t>& f) {
    if (f[3] != 37) return std::vector<uint8_t>{};
    // Eight bytes stand before the characters, and the first two hold the length, low byte first.
    // 80 characters come but the length says 12, so 12 are taken.
    std::vector<uint8_t> d(8 + 80, 'x');
    d[0] = 12;
    d[1] = 0;
    return d;
  });
  std::string text;
  ASSERT_EQ(channel->ReadStringVariable(10, text, CPcos::BEREICH_DRIVE, 'M', 85), 0);
  EXPECT_EQ(text, std::string(12, 'x'));

  // A length word beyond the characters that came: the text ends with the data.
  Answer([](const std::vector<uint8_t>& f) {
    if (f[3] != 37) return std::vector<uint8_t>{};
    // The length says 200 while three characters follow the eight leading bytes.
    std::vector<uint8_t> d = {200, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
    return d;
  });
  ASSERT_EQ(channel->ReadStringVariable(10, text, CPcos::BEREICH_DRIVE, 'M', 85), 0);
  EXPECT_EQ(text, "abc");
}

TEST_F(ScriptedServices, UnsegmentedLargeResponseKeepsTheValues) {
  Answer([](const std::vector<uint8_t>& f) {
    if (f[3] != 37) return std::vector<uint8_t>{};
    // The total is 0x012C = 300, low byte first, yet only 8 bytes of values follow, and status 0
    // promises no more.
    return std::vector<uint8_t>{0x2C, 0x01, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};  // total 300
  });
  const CPcos::StructParamDef defs[2] = {{0, CPcos::BEREICH_DRIVE, 4, 'M', 8},
                                         {4, CPcos::BEREICH_DRIVE, 4, 'M', 8}};
  int handle = 0;
  ASSERT_EQ(channel->InitReading(defs, 2, handle), 0);
  uint32_t v[2] = {};
  // The call still succeeds since both registered values came complete (2 x 4 bytes). The wrong
  // total shows in the last error alone.
  EXPECT_EQ(channel->ReadVariables(v, 2, handle), 0);
  EXPECT_EQ(channel->GetLastCommErrorCode(), -8);
  EXPECT_EQ(Text(), "unsegmented large response");
  EXPECT_EQ(v[0], 1u);
  EXPECT_EQ(v[1], 2u);
}

TEST_F(ScriptedServices, ErrorCountBeyondTheDataCopiesOnlyWhatCame) {
  Answer([](const std::vector<uint8_t>& f) {
    if (f[3] != 33) return std::vector<uint8_t>{};
    // The count word at offset 2 says 100; the codes start at offset 4, and two of them came.
    return std::vector<uint8_t>{0, 0, 100, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  });
  uint32_t codes[63] = {};
  // With a buffer the result is the number of codes copied, here 2. Without one, below, it is the
  // PLC's own count, 100, with no check against the data.
  EXPECT_EQ(channel->ReadClearPlcErrors(codes, 63), 2);
  EXPECT_EQ(codes[1], 2u);
  EXPECT_EQ(codes[2], 0u);
  EXPECT_EQ(channel->ReadClearPlcErrors(nullptr, 0), 100);
}

TEST_F(ScriptedServices, AnswersThatNeverMatchEndAfterThreeReceives) {
  // Each request gets three answers, all with another sequence number.
  Answer([](const std::vector<uint8_t>& f) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 3; ++i) {
      // The sum wraps within a byte (200 + 100 gives 44) and so can't equal the request's number.
      const auto r = Response(static_cast<uint8_t>(f[5] + 100), 0, 0, {0, 0, 0, 0});
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  });
  const CPcos::StructParamDef def{0, CPcos::BEREICH_DRIVE, 4, 'M', 8};
  int handle = 0;
  // Three wrong answers use up the receives of one request. A fourth receive would find the queue
  // empty and break the link, so the login that still stands at the end shows that none was made.
  EXPECT_EQ(channel->InitReading(&def, 1, handle), -1);
  EXPECT_EQ(Text(), "no response on transmitted list");
  uint32_t v = 0;
  EXPECT_EQ(channel->ReadVariables(&v, 1, 1), -1);
  EXPECT_EQ(channel->GetLastCommErrorCode(), -2);
  EXPECT_EQ(Text(), "no response on data request");
  std::vector<uint8_t> buffer(100);
  uint32_t length = 100;
  EXPECT_EQ(channel->UploadBootProject(buffer.data(), length, 1), -2);
  EXPECT_EQ(Text(), "no response");
  // The upload gives up on its unanswered first request, before a frame of service 86 goes out.
  EXPECT_EQ(Sent(86), 0);
  EXPECT_TRUE(channel->IsLoggedIn());
}

TEST_F(ScriptedServices, FetchThatAnnouncesMoreDataWithoutEndIsBounded) {
  Answer([](const std::vector<uint8_t>& f) {
    // Status 0x08 means that more data follows. The answer announces four bytes, and the
    // continuations (36) keep promising more without bringing any.
    if (f[3] == 37) return Response(f[5], 0x08, 0, {4, 0, 0, 0});
    if (f[3] == 36) return Response(f[5], 0x08, 0);
    return std::vector<uint8_t>{};
  });
  const CPcos::StructParamDef def{0, CPcos::BEREICH_DRIVE, 4, 'M', 8};
  int handle = 0;
  ASSERT_EQ(channel->InitReading(&def, 1, handle), 0);
  uint32_t v = 0;
  EXPECT_EQ(channel->ReadVariables(&v, 1, handle), -1);
  EXPECT_EQ(channel->GetLastCommErrorCode(), -2);
  EXPECT_EQ(Text(), "no response on data request");
  // 1028 is the byte size of the largest answer: 256 values of 4 bytes and the 4-byte total. So
  // the fetch ends even when no continuation makes progress.
  EXPECT_EQ(Sent(36), 256 * 4 + 4);
  EXPECT_TRUE(channel->IsLoggedIn());
}
