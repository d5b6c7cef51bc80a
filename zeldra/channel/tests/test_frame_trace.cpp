// The frame trace: the decoder's verdicts on good, broken and truncated frames, and a whole
// session through the real socket driver against the simulator, with a secret write masked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/frame.h"
#include "sim/simulator.h"
#include "zeldra/channel/frame_decode.h"
#include "zeldra/channel/frame_trace.h"
#include "zeldra/channel/pcos.h"

namespace {

// Builds a whole frame: eight head bytes, the data and a two-byte check, so one data byte gives 11
// bytes. Length and check go low byte first. The same two parameters b3 and b4 serve both
// directions: a request is described by them as service and sub, an answer as status and info.
std::vector<uint8_t> Frame(uint8_t b3, uint8_t b4, uint8_t seq, std::vector<uint8_t> data) {
  std::vector<uint8_t> f = {0xCC,
                            0x01,
                            0x00,
                            b3,
                            b4,
                            seq,
                            static_cast<uint8_t>(data.size()),
                            static_cast<uint8_t>(data.size() >> 8)};
  f.insert(f.end(), data.begin(), data.end());
  // The check covers head and data, so it has to be taken before its own two bytes are appended.
  const uint16_t crc = tarvo::sim::Crc16Kermit(f);
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

std::string Describe(const std::vector<uint8_t>& f, bool request, bool mask = false) {
  return zeldra::trace::DescribeFrame(f.data(), f.size(), request, mask);
}

TEST(FrameDecode, HeadFieldsNamesAndVerdicts) {
  const auto status = Frame(11, 0, 7, {});
  // The 42 characters end with the blank behind "len 0", which pins the field order and spacing of
  // the head without fixing what follows.
  EXPECT_EQ(Describe(status, true).substr(0, 42), "service 11 (get status) sub 0 seq 7 len 0 ");
  EXPECT_NE(Describe(status, true).find(" ok"), std::string::npos);

  // 0x30 and 0x06 each have two bits set, so both names of each byte must appear, joined by a bar.
  const auto refused = Frame(0x30, 0x06, 9, {0xAB});
  const std::string answer = Describe(refused, false);
  EXPECT_NE(answer.find("status 0x30 [ERROR|INFO] info 0x06 "
                        "[QSINFO_WRONG_MODE|QSINFO_NO_DATA] len 1"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find("data ab"), std::string::npos);

  auto broken = status;
  // Flipping bits in the last byte changes the high half of the check only; head and data stay
  // valid, so the verdict can come from the check alone.
  broken.back() ^= 0x5A;
  EXPECT_NE(Describe(broken, true).find("BAD (expected"), std::string::npos);

  auto truncated = Frame(81, 0, 3, std::vector<uint8_t>(20, 0x11));
  // The full frame has 8 + 20 + 2 = 30 bytes. Cut to 15 it keeps the head and 7 of the 22 bytes
  // that should follow it.
  truncated.resize(15);
  EXPECT_NE(Describe(truncated, true).find("check missing (truncated, 7 of 22"), std::string::npos);
  // With fewer than eight bytes there is no complete head to take apart, so the bytes are listed
  // as they are.
  EXPECT_EQ(Describe({0xCC, 0x01}, false), "truncated head (2 of 8 bytes): cc 01");
  EXPECT_NE(Describe(Frame(200, 0, 1, {}), true).find("(unknown)"), std::string::npos);
}

TEST(FrameDecode, MaskedWritesKeepAddressAndSizeOnly) {
  // Write list: kind 0x0291, bytes, count 1; element of 16 bytes (size at 10) and its value.
  std::vector<uint8_t> list = {0x91, 0x02, 20, 0, 1, 0};
  std::vector<uint8_t> element(16, 0);
  element[0] = 0x34;
  element[10] = 4;
  list.insert(list.end(), element.begin(), element.end());
  list.insert(list.end(), {0x00, 0x00, 0xA5, 0x5A});
  const auto f = Frame(32, 0, 5, list);
  const std::string plain = Describe(f, true);
  const std::string masked = Describe(f, true, true);
  EXPECT_NE(plain.find("a5 5a"), std::string::npos);
  EXPECT_EQ(masked.find("a5 5a"), std::string::npos);
  EXPECT_NE(masked.find("91 02 14 00 01 00 34"), std::string::npos) << masked;
  EXPECT_NE(masked.find("** ** ** **"), std::string::npos);
  EXPECT_NE(masked.find("check **** ok"), std::string::npos);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FrameTrace, ASessionShowsEveryFrameAndLinkEvent) {
  tarvo::sim::Simulator sim;
  // Port 0 lets the system pick a free port, which is read back through sim.Port() for the
  // channel's parameters.
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  char path[] = "/tmp/tarvo-trace-XXXXXX";
  // mkstemp writes the final name into the array, so path must be writable. Only the name is
  // needed afterwards, hence the descriptor is closed.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(zeldra::trace::SetFrameTrace(path));
  EXPECT_TRUE(zeldra::trace::FrameTraceOn());
  {
    // The block destroys the channel before the trace is switched off and its file is read.
    CPcos channel;
    const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000";
    ASSERT_EQ(channel.OpenChannel("SOCOMM.DLL", params.c_str(), 1026, 1), 0);
    channel.WriteVariable(16, 0x01020304, 4, CPcos::BEREICH_DRIVE, 'M', 0);
    {
      // The guard's scope covers one write only; the earlier write and the closing of the channel
      // stay outside it.
      const zeldra::trace::SecretWrites secret;
      channel.WriteVariable(20, 0x5AA50000, 4, CPcos::BEREICH_DRIVE, 'M', 0);
    }
    channel.CloseChannel();
  }
  ASSERT_TRUE(zeldra::trace::SetFrameTrace(nullptr));
  EXPECT_FALSE(zeldra::trace::FrameTraceOn());
  const std::string trace = ReadAll(path);
  ::unlink(path);

  std::size_t tx = 0, rx = 0;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    // Adding the bool counts a line at most once, so tx and rx are numbers of lines, not of
    // matches.
    tx += line.find(" tx ") != std::string::npos;
    rx += line.find(" rx ") != std::string::npos;
  }
  // The simulator's own log is the independent count: one tx line for each frame it logged, and
  // one rx line for each tx.
  EXPECT_EQ(tx, sim.FrameLog().size()) << trace;
  EXPECT_EQ(rx, tx) << trace;
  EXPECT_NE(trace.find("-- link open"), std::string::npos);
  EXPECT_NE(trace.find("-- link close"), std::string::npos);
  EXPECT_NE(trace.find("service 13 (log in) sub 0 seq 1"), std::string::npos);
  EXPECT_NE(trace.find("service 14 (log out)"), std::string::npos);
  // Values travel low byte first, so 0x01020304 appears as 04 03 02 01 and the secret 0x5AA50000
  // would appear as 00 00 a5 5a.
  EXPECT_NE(trace.find("04 03 02 01"), std::string::npos) << "a plain write shows its value";
  EXPECT_EQ(trace.find("00 00 a5 5a"), std::string::npos) << "a secret write shows no value";
  EXPECT_NE(trace.find("** ** ** **"), std::string::npos);
}

}  // namespace
