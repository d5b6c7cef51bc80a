// sercomm.so over a pseudo-terminal pair: parameter texts, frames both ways, the time-out of a
// silent line, and the terminal settings restored at close.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "test_support/driver_module.h"

using namespace std::chrono_literals;

namespace {

// The PLC end of a pseudo-terminal; the driver opens the other end by its path.
class PtyPair {
 public:
  // If a step fails, the failure is recorded and the path stays empty; the destructor copes with
  // the descriptors that were never opened. The other end can be opened only after grantpt and
  // unlockpt. O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return;
    }
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied at
    // once.
    path_ = ::ptsname(master_);
    // Keep one handle on the line so the terminal's settings persist between opens.
    keeper_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyPair() {
    if (keeper_ >= 0) {
      ::close(keeper_);
    }
    if (master_ >= 0) {
      ::close(master_);
    }
  }
  const std::string& Path() const { return path_; }
  int Master() const { return master_; }
  int Line() const { return keeper_; }

  // Blocks until n bytes have come, since one read may return just part of them. The result is
  // shorter only after an error or end of file.
  std::vector<uint8_t> ReadMaster(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(master_, bytes.data() + got, n - got);
      if (r <= 0) {
        break;
      }
      got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string path_;
};

class SercommTest : public ::testing::Test {
 protected:
  // Each test gets a fixture of its own, so every one starts with a newly created terminal.
  DriverModule driver{"sercomm.so"};
  PtyPair pty;
};

TEST_F(SercommTest, ExportsExactlyTheSixEntryPoints) {
  ASSERT_TRUE(driver.Bound());
  EXPECT_EQ(driver.ExportedNames(), kSixEntryPoints);
}

TEST_F(SercommTest, ParameterTexts) {
  const std::string dev = pty.Path();
  // The accepted texts cover values attached and after a blank, names in either letter case, and
  // options left out. The others lack a device, give a rate or number that is not accepted, leave
  // out a value, or name an option or device that does not fit.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"-dev " + dev, true},
      {"-dev" + dev + " -r38400 -TO2000", true},
      {"-DEV " + dev + " -r 9600 -to 100", true},
      {"-dev " + dev + " -r 115200", true},
      {"", false},
      {"-r 38400", false},
      {"-dev " + dev + " -r 12345", false},
      {"-dev " + dev + " -r fast", false},
      {"-dev " + dev + " -TO", false},
      {"-dev " + dev + " -p 10001", false},
      {"-dev " + dev + " -COM1", false},
      {"-COM0", false},
      {"-COMx", false},
      {"-dev /nonexistent/tty", false},
      {"-dev /dev/null", false},  // not a terminal
  };
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    void* handle = nullptr;
    const int r = driver.open(&handle, text.c_str());
    EXPECT_EQ(r != 0, ok);
    // Only an opened link has a handle to close. Closing it here gives the next case a line that
    // is not in use.
    if (r != 0) {
      EXPECT_NE(driver.close(handle), 0);
    }
  }
}

TEST_F(SercommTest, FramesBothWaysAndSettingsRestored) {
  // The settings belong to the terminal and not to a descriptor, so the driver's changes can be
  // seen through the handle kept here.
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.Line(), &before), 0);
  void* h = nullptr;
  const std::string params = "-dev " + pty.Path() + " -r38400 -TO2000";
  ASSERT_NE(driver.open(&h, params.c_str()), 0);

  termios raw{};
  ASSERT_EQ(::tcgetattr(pty.Line(), &raw), 0);
  // With ICANON input would be held back until a line end, and with ECHO the PLC end would get its
  // own bytes back.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(::cfgetospeed(&raw), static_cast<speed_t>(B38400));

  // Every byte value passes unchanged, including CR, LF, XON/XOFF and 0xFF.
  std::vector<uint8_t> frame = {0xCC, 0x01, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0xFF, 0x03, 0x7F};
  ASSERT_NE(driver.transmit(h, frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(pty.ReadMaster(frame.size()), frame);

  ASSERT_EQ(::write(pty.Master(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  uint8_t buffer[16] = {};
  uint32_t got = 0;
  // The ten bytes were written at once but are fetched as 4 and 6, so the first call must leave
  // the rest for the second. The count is that of each call, not a running total.
  EXPECT_NE(driver.receive(h, buffer, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_NE(driver.receive(h, buffer + 4, 6, &got), 0);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), frame);

  EXPECT_NE(driver.close(h), 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.Line(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(SercommTest, SilentLineRunsIntoTheTimeOut) {
  void* h = nullptr;
  const std::string params = "-dev " + pty.Path() + " -TO200";
  ASSERT_NE(driver.open(&h, params.c_str()), 0);
  // Three of the eight wanted bytes arrive. Running out of time is no failure: receive still
  // reports success, and the count of 3 tells that the frame is short.
  const uint8_t part[3] = {0xCC, 0x01, 0x00};
  ASSERT_EQ(::write(pty.Master(), part, 3), 3);
  uint8_t buffer[8];
  uint32_t got = 0;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_NE(driver.receive(h, buffer, 8, &got), 0);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(got, 3u);
  // The lower bound is somewhat below the 200 ms asked for, and the upper one leaves ample room
  // for a busy machine.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 20s);
  EXPECT_NE(driver.close(h), 0);
}

}  // namespace
