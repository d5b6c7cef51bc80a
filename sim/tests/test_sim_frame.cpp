// The simulator's frame code against the fixed check-word vectors and a stream reader that must
// survive split, glued and broken input.
#include <gtest/gtest.h>

#include <string>

#include "sim/frame.h"
#include "sim/tests/frame_client.h"

using namespace tarvo::sim;

TEST(SimFrame, CheckWordVectors) {
  const std::string digits = "123456789";
  EXPECT_EQ(Crc16Kermit(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())),
            0x2189);
  const uint8_t keep_alive[] = {0xCC, 0x01, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(Crc16Kermit(keep_alive), 0x1CD0);
  const uint8_t fixed[] = {0xCC, 0x01, 0x00};
  EXPECT_EQ(Crc16Kermit(fixed), kCrcAfterFixedBytes);
  // The check word can be continued: starting from the value after the three fixed bytes, the
  // other five give the same result as all eight in one go.
  EXPECT_EQ(Crc16Kermit(std::span(keep_alive).subspan(3), kCrcAfterFixedBytes), 0x1CD0);
  // The test client's table-driven form agrees.
  EXPECT_EQ(simtest::Crc(keep_alive, sizeof keep_alive), 0x1CD0);
}

TEST(SimFrame, EncodeMatchesTheWireLayout) {
  Frame f;
  f.code = 0x0A;
  f.sequence = 1;
  // The check word 0x1CD0 goes out low byte first, as D0 1C.
  EXPECT_EQ(EncodeFrame(f),
            (std::vector<uint8_t>{0xCC, 0x01, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0xD0, 0x1C}));
  f.data.assign(256, 0xAB);
  // With 256 data bytes the frame is 8 + 256 + 2 = 266 bytes, the largest size.
  EXPECT_EQ(EncodeFrame(f).size(), kFrameMaxSize);
  EXPECT_EQ(EncodeFrame(f), simtest::Request(0x0A, 1, f.data));
}

TEST(SimFrame, SequenceWrapsPastZero) {
  EXPECT_EQ(NextSequence(254), 255);
  EXPECT_EQ(NextSequence(255), 1);
  EXPECT_EQ(NextSequence(0), 1);
}

TEST(SimFrame, ReaderTakesFramesByteByByteAndGlued) {
  const auto a = simtest::Request(10, 1, {});
  // Every data byte equals the start byte 0xCC, so a reader that looked for a new frame inside the
  // data would lose its place.
  const auto b = simtest::Request(81, 2, std::vector<uint8_t>(200, 0xCC));
  std::vector<uint8_t> stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  FrameReader r;
  std::vector<Frame> got;
  ReadResult out;
  for (uint8_t byte : stream) {
    r.Feed(std::span(&byte, 1));
    // Next() gives one event per call, so it is called until it has no more.
    while (r.Next(out)) {
      ASSERT_EQ(out.event, ReadEvent::kFrame);
      got.push_back(out.frame);
    }
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 10);
  EXPECT_EQ(got[1].code, 81);
  EXPECT_EQ(got[1].sequence, 2);
  EXPECT_EQ(got[1].data, std::vector<uint8_t>(200, 0xCC));

  // The same stream in one piece must give the same two frames and leave nothing buffered.
  FrameReader whole;
  whole.Feed(stream);
  int frames = 0;
  while (whole.Next(out)) frames += out.event == ReadEvent::kFrame;
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(whole.Pending(), 0u);
}

TEST(SimFrame, ReaderReportsAndResynchronises) {
  std::vector<uint8_t> stream = {0x00, 0x11, 0x22};                                  // garbage
  // The length bytes 2C 01 are 0x012C = 300, over the limit of 256 data bytes.
  std::vector<uint8_t> too_long = {0xCC, 0x01, 0x00, 0x0A, 0x00, 0x01, 0x2C, 0x01};  // n = 300
  auto bad_crc = simtest::Request(11, 2, {1, 2, 3});
  // Data starts at offset 8, so this is the second data byte, and it changes from 0x02 to 0xFD
  // while the old check word stays.
  bad_crc[9] ^= 0xFF;  // a data byte
  auto good = simtest::Request(10, 3, {});
  for (const auto* part : {&too_long, &bad_crc, &good})
    stream.insert(stream.end(), part->begin(), part->end());

  FrameReader r;
  r.Feed(stream);
  std::vector<ReadEvent> events;
  ReadResult out;
  std::size_t skipped = 0;
  Frame last;
  while (r.Next(out)) {
    events.push_back(out.event);
    if (out.event == ReadEvent::kSkippedBytes) skipped += out.skipped;
    if (out.event == ReadEvent::kFrame) last = out.frame;
  }
  ASSERT_FALSE(events.empty());
  // The garbage comes first in the stream and the good frame last, so the first and last events
  // are fixed; the two errors in between are checked by count.
  EXPECT_EQ(events.front(), ReadEvent::kSkippedBytes);
  EXPECT_EQ(std::count(events.begin(), events.end(), ReadEvent::kBadLength), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), ReadEvent::kBadCheckWord), 1);
  EXPECT_EQ(events.back(), ReadEvent::kFrame);
  EXPECT_EQ(last.sequence, 3);
  // The three garbage bytes and the rest of the too-long head.
  EXPECT_EQ(skipped, 3u + 7u);
}

TEST(SimFrame, ReaderWaitsForAnIncompleteFrame) {
  const auto f = simtest::Request(37, 9, {0x12, 0x01});
  FrameReader r;
  // Eleven of the twelve bytes are fed. The reader must report no event and keep them all, so that
  // the last byte alone completes the frame.
  r.Feed(std::span(f).first(f.size() - 1));
  ReadResult out;
  EXPECT_FALSE(r.Next(out));
  EXPECT_EQ(r.Pending(), f.size() - 1);
  r.Feed(std::span(f).last(1));
  ASSERT_TRUE(r.Next(out));
  EXPECT_EQ(out.event, ReadEvent::kFrame);
  EXPECT_EQ(out.raw, f);
}
