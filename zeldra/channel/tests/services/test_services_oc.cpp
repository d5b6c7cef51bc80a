// The flat function interface: life-cycle edge cases and forwarding to the one channel.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "sim/simulator.h"
#include "zeldra/channel/oc.h"

// Walks the flat functions before, during and after the channel's life. The order matters: the
// first ocDeInitialize removes a channel that an earlier test may have left, so that the refusals
// after it come from a missing channel.
TEST(FlatInterface, LifeCycleEdges) {
  ASSERT_EQ(ocDeInitialize(), 1);
  EXPECT_EQ(ocCloseChannel(), -1);
  EXPECT_EQ(ocGetLastCommErrorMessage(), nullptr);
  EXPECT_EQ(ocSetPLCState(1), -1);
  ocExtendedPLCState s{};
  EXPECT_EQ(ocGetPLCState(&s), -1);
  char text[8];
  // Without a channel the answer is -1 even for good arguments. Once a channel exists, the null
  // destination below gives -2, so a caller can tell the two refusals apart.
  EXPECT_EQ(ocReadStringVariable(0, text, sizeof text, OC_AREA_DRIVE, 'M', 85), -1);

  EXPECT_EQ(ocInitialize(), 1);
  // A second ocInitialize returns 0 rather than 1, as the channel is there already.
  EXPECT_EQ(ocInitialize(), 0);
  ASSERT_NE(ocGetLastCommErrorMessage(), nullptr);
  EXPECT_EQ(ocReadStringVariable(0, nullptr, 8, OC_AREA_DRIVE, 'M', 85), -2);
  EXPECT_EQ(ocSetPLCState(1), 2);  // not logged in
  EXPECT_EQ(ocCloseChannel(), 0);
  EXPECT_STREQ(ocGetLastCommErrorMessage(), "plcCloseChannel() done");
  EXPECT_EQ(ocDeInitialize(), 1);
  EXPECT_EQ(ocDeInitialize(), 1);
  EXPECT_EQ(ocGetLastCommErrorMessage(), nullptr);
}

TEST(FlatInterface, ForwardsToTheChannel) {
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0));
  // The simulator was started with port 0, so the port to connect to has to come from sim.Port().
  const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO1000";
  ASSERT_EQ(ocInitialize(), 1);
  ASSERT_EQ(ocOpenChannel("SOCOMM.DLL", params.c_str(), 1026, 1), 0);
  ocExtendedPLCState s{};
  ASSERT_EQ(ocGetPLCState(&s), 0);
  EXPECT_STREQ(s.firmware, "1436.12 TarvoSim");

  // The two entries lie side by side, four bytes at 8 and one byte at 12, and are read back in
  // this order.
  const ocParamDef defs[2] = {{8, OC_AREA_DRIVE, 4, 'M', 8}, {12, OC_AREA_DRIVE, 1, 'M', 8}};
  ASSERT_EQ(ocWriteVariable(8, 0x01020304, 4, OC_AREA_DRIVE, 'M', 8), 0);
  ASSERT_EQ(ocWriteVariable(12, 0xFE, 1, OC_AREA_DRIVE, 'M', 8), 0);
  int32_t handle = 0;
  ASSERT_EQ(ocInitReading(defs, 2, &handle), 0);
  EXPECT_EQ(handle, 1);
  uint32_t values[2] = {};
  ASSERT_EQ(ocReadVariables(values, 2, handle), 0);
  EXPECT_EQ(values[0], 0x01020304u);
  // A one-byte value comes back with its sign extended: 0xFE is -2, which is 0xFFFFFFFE in 32
  // bits.
  EXPECT_EQ(values[1], 0xFFFFFFFEu);

  ASSERT_EQ(ocWriteStringVariable(300, "flat text", 85, OC_AREA_DRIVE, 'M'), 0);
  // No zero byte in the prefill, so the terminator must come from the call. Five bytes hold "flat"
  // and its zero; the rest of the nine characters is cut.
  char small[5] = "zzzz";
  ASSERT_EQ(ocReadStringVariable(300, small, sizeof small, OC_AREA_DRIVE, 'M', 85), 0);
  EXPECT_STREQ(small, "flat");

  // 300 bytes exceed the 256 data bytes that one request frame can carry, so the project has to be
  // split.
  const uint8_t project[300] = {1, 2, 3};
  ASSERT_EQ(ocSendBootProject(project, sizeof project, 1), 0);
  EXPECT_STREQ(ocGetLastCommErrorMessage(), "plcSendBootProject() ok");
  ASSERT_EQ(ocSetPLCState(1), 0);
  // Commands and states are numbered apart: command 1 leads to state 4, the stop state.
  EXPECT_EQ(sim.State(), 4);
  EXPECT_EQ(ocCloseChannel(), 0);
  EXPECT_EQ(ocDeInitialize(), 1);
}

// Destruction waits for a call running on another thread: here a login that waits for the
// answer of a peer that accepted the connection but stays silent.
TEST(FlatInterface, DestructionWaitsForARunningCall) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, so the system picks a free one; getsockname below reads it
  // back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string params =
      "-ip 127.0.0.1 -p " + std::to_string(ntohs(address.sin_port)) + " -TO300";

  ASSERT_EQ(ocInitialize(), 1);
  // 99 marks that the open has not returned yet.
  std::atomic<int> opened{99};
  std::thread caller([&] { opened = ocOpenChannel("SOCOMM.DLL", params.c_str(), 1026, 1); });
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  uint8_t login[10] = {};
  // The login frame has no data: 8 header bytes and a 2-byte check word make the 10. Without this
  // receive the deinitialization could run before the call had begun.
  ASSERT_EQ(::recv(peer, login, sizeof login, MSG_WAITALL), 10);  // the caller waits now
  EXPECT_EQ(ocDeInitialize(), 1);
  caller.join();
  EXPECT_EQ(opened, -6);  // "LogIn failed, no response", on a channel still alive
  EXPECT_EQ(ocGetLastCommErrorMessage(), nullptr);
  ::close(peer);
  ::close(listener);
}
