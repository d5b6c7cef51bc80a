// socomm.so end to end: parameter texts, exchanges with a loopback peer, a refused
// connection, a silent peer hitting the time-out, a peer that hangs up, and the channel
// binding the driver by its key.
#include <chrono>
#include <string>

#include "loopback_peer.h"
#include "test_support/driver_module.h"
#include "zeldra/channel/pcos.h"

using namespace std::chrono_literals;

namespace {

// The text in more is appended as it stands, so it must begin with a blank: " -TO200" gives a
// separate option, while "-TO200" would run into the port number.
std::string Params(const LoopbackPeer& peer, const std::string& more = "") {
  return "-ip 127.0.0.1 -p " + std::to_string(peer.Port()) + more;
}

// Builds a complete ten-byte frame by hand. The service number 13 sits at index 3, and the check
// word covers the first 8 bytes and follows low byte first, so 0x1234 would be stored as 0x34,
// 0x12.
std::vector<uint8_t> LoginRequest() {
  std::vector<uint8_t> f = {0xCC, 0x01, 0x00, 13, 0x00, 0x01, 0x00, 0x00, 0, 0};
  const uint16_t crc = LoopbackPeer::Crc(f.data(), 8);
  f[8] = static_cast<uint8_t>(crc & 0xFF);
  f[9] = static_cast<uint8_t>(crc >> 8);
  return f;
}

// Each test gets a fresh fixture and with it its own DriverModule. The channel tests below use
// plain TEST because CPcos finds the driver itself.
class SocommTest : public ::testing::Test {
 protected:
  DriverModule driver{"socomm.so"};
};

TEST_F(SocommTest, ExportsExactlyTheSixEntryPoints) {
  ASSERT_TRUE(driver.Bound());
  EXPECT_EQ(driver.ExportedNames(), kSixEntryPoints);
}

TEST_F(SocommTest, ParameterTexts) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  const std::string port = std::to_string(peer.Port());
  // The port belongs to a live peer because open also connects; a rejected text thus fails for its
  // wording or port value, not for want of a listener. Accepted forms vary blanks, order and
  // letter case; rejected ones include a missing or repeated option, a missing value and a port
  // above 65535.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"-ip 127.0.0.1 -p " + port, true},
      {"-ip127.0.0.1 -p" + port + " -TO2000", true},
      {"  -TO 500   -p " + port + " -ip localhost ", true},
      {"-IP 127.0.0.1 -P " + port + " -to100", true},
      {"", false},
      {"-p " + port, false},
      {"-ip 127.0.0.1 -p " + port + " -x 1", false},
      {"-ip 127.0.0.1 -p " + port + " stray", false},
      {"-ip 127.0.0.1 -p 0", false},
      {"-ip 127.0.0.1 -p 70000", false},
      {"-ip 127.0.0.1 -p " + port + " -TO", false},
      {"-ip 127.0.0.1 -p " + port + " -TO abc", false},
      {"-ip 127.0.0.1 -p " + port + " -TO0", false},
      {"-ip 127.0.0.1 -p " + port + " -p 5", false},
      {"-ip -p " + port, false},
  };
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    // Reset for each text, so that a handle left by an earlier case cannot satisfy the check
    // below.
    void* handle = nullptr;
    const int r = driver.open(&handle, text.c_str());
    EXPECT_EQ(r != 0, ok);
    EXPECT_EQ(handle != nullptr, ok);
    if (r != 0) {
      EXPECT_NE(driver.close(handle), 0);
    }
  }
  void* handle = nullptr;
  EXPECT_EQ(driver.open(&handle, nullptr), 0);
  EXPECT_EQ(driver.open(nullptr, "-ip 127.0.0.1"), 0);
}

TEST_F(SocommTest, FramesTravelAsTheyAre) {
  LoopbackPeer peer(LoopbackPeer::Mode::Answer);
  void* h = nullptr;
  ASSERT_NE(driver.open(&h, Params(peer, " -TO2000").c_str()), 0);
  const auto request = LoginRequest();
  EXPECT_NE(driver.transmit(h, request.data(), static_cast<uint32_t>(request.size())), 0);
  uint8_t buffer[266] = {};
  uint32_t got = 0;
  EXPECT_NE(driver.receive(h, buffer, 8, &got), 0);
  EXPECT_EQ(got, 8u);
  // The 18-byte answer is fetched in two reads, 8 and then 10, so the first read must leave the
  // remainder for the second.
  EXPECT_NE(driver.receive(h, buffer + 8, 10, &got), 0);
  EXPECT_EQ(got, 10u);
  const auto expected = LoopbackPeer::Answer(1, {2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 18), expected);
  // Frames outside 10 to 266 bytes are refused.
  EXPECT_EQ(driver.transmit(h, request.data(), 9), 0);
  // Length 10 is within the allowed range, so the null pointer alone must cause the refusal.
  EXPECT_EQ(driver.transmit(h, nullptr, 10), 0);
  EXPECT_NE(driver.close(h), 0);
  // A single 13 also shows that the refused transmits did not reach the peer as further requests.
  EXPECT_EQ(peer.Services(), std::vector<uint8_t>{13});
}

TEST_F(SocommTest, RefusedConnectionFailsTheOpen) {
  uint16_t port = 0;
  {
    // The peer lives only in this inner block; its port number is kept for an open made after it
    // has gone.
    LoopbackPeer gone(LoopbackPeer::Mode::Silent);
    port = gone.Port();
  }
  void* h = nullptr;
  const std::string text = "-ip 127.0.0.1 -p " + std::to_string(port) + " -TO1000";
  EXPECT_EQ(driver.open(&h, text.c_str()), 0);
  EXPECT_EQ(h, nullptr);
}

TEST_F(SocommTest, SilentPeerRunsIntoTheTimeOut) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  void* h = nullptr;
  ASSERT_NE(driver.open(&h, Params(peer, " -TO200").c_str()), 0);
  const auto request = LoginRequest();
  ASSERT_NE(driver.transmit(h, request.data(), 10), 0);
  uint8_t buffer[8];
  // Starts at a value the test does not expect, so the driver has to write the 0 itself.
  uint32_t got = 99;
  const auto t0 = std::chrono::steady_clock::now();
  // A time-out is not an error of receive: it still returns nonzero, and only the count of 0 tells
  // the caller that nothing came.
  EXPECT_NE(driver.receive(h, buffer, 8, &got), 0);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(got, 0u);
  // The lower limit leaves 50 ms of slack below the 200 ms time-out; the upper one is wide so that
  // a busy machine does not fail the test.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 20s);
  EXPECT_NE(driver.close(h), 0);
}

TEST_F(SocommTest, PeerHangingUpGivesAShortCount) {
  LoopbackPeer peer(LoopbackPeer::Mode::HalfAnswerThenClose);
  void* h = nullptr;
  ASSERT_NE(driver.open(&h, Params(peer, " -TO20000").c_str()), 0);
  const auto request = LoginRequest();
  ASSERT_NE(driver.transmit(h, request.data(), 10), 0);
  uint8_t buffer[8];
  uint32_t got = 0;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_NE(driver.receive(h, buffer, 8, &got), 0);
  // The bytes that came before the hang-up are still delivered, 5 of the 8 asked for, and the call
  // returns nonzero as it does on a time-out.
  EXPECT_EQ(got, 5u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);  // not the 20 s time-out
  EXPECT_NE(driver.close(h), 0);
}

TEST(SocommChannel, ChannelFindsTheDriverByItsKeyAndLogsIn) {
  LoopbackPeer peer(LoopbackPeer::Mode::Answer);
  CPcos channel;
  const std::string params = Params(peer, " -TO2000");
  ASSERT_EQ(channel.OpenChannel("SOCOMM.DLL", params.c_str(), 1026, 1), 0);
  EXPECT_EQ(channel.GetLastCommErrorMessage(), "LogIn successfull");
  EXPECT_TRUE(channel.IsLoggedIn());
  EXPECT_EQ(channel.CloseChannel(), 0);
  EXPECT_EQ(channel.GetLastCommErrorMessage(), "plcCloseChannel() done");
  // Login first, logout last; keep-alives of the worker may stand between.
  const auto services = peer.Services();
  // An assertion that ends the test, because front() and back() must not be called on an empty
  // list.
  ASSERT_GE(services.size(), 2u);
  EXPECT_EQ(services.front(), 13);
  EXPECT_EQ(services.back(), 14);
  // Skips the first and last entries: for 13, 10, 10, 14 it checks indexes 1 and 2, and for two
  // entries it does not run.
  for (std::size_t i = 1; i + 1 < services.size(); ++i) {
    EXPECT_EQ(services[i], 10);
  }
}

TEST(SocommChannel, SilentPlcFailsTheLogin) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  CPcos channel;
  const std::string params = Params(peer, " -TO200");
  // The link opens but the login gets no answer, hence -6; the bad parameter text below already
  // fails at the link and gives -1. The lower-case key must find the same driver.
  EXPECT_EQ(channel.OpenChannel("socomm.dll", params.c_str(), 1026, 1), -6);
  EXPECT_EQ(channel.GetLastCommErrorMessage(), "LogIn failed, no response");
  EXPECT_FALSE(channel.IsLoggedIn());
  EXPECT_EQ(channel.OpenChannel("SOCOMM.DLL", "-bogus", 1026, 1), -1);
  EXPECT_EQ(channel.GetLastCommErrorMessage(), "LinkOpen() failed");
}

}  // namespace
