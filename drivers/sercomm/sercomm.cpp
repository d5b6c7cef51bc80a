// sercomm.so: the link driver for serial lines through termios. Parameter text: "-COMn"
// (/dev/ttyS(n-1)) or "-dev PATH" (any tty: USB adapters, pseudo-terminals), "-r BAUD"
// (default 38400), "-TO MS" receive and send time-out (default 2000). 8 data bits, no parity,
// one stop bit, raw, no flow control; frames travel as they are. The terminal settings found
// at open are restored at close.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "../common/link_io.h"
#include "../common/link_options.h"
#include "zeldra/channel/linkdriver.h"

namespace {

constexpr uint32_t kDefaultBaud = 38400;
constexpr uint32_t kMaxComPort = 256;
// Both limits apply to sending. Receiving checks only the upper one, so a caller may fetch a frame
// in small pieces.
constexpr uint32_t kMinFrame = 10;
constexpr uint32_t kMaxFrame = 266;

// The object behind the handle: created by plcComLinkOpen and freed by plcComLinkClose. `saved`
// holds the terminal settings from before the driver changed them.
struct SerialLink {
  int fd = -1;
  uint32_t timeoutMs = tarvo::link::kTimeoutDefaultMs;
  termios saved{};
};

// An empty `device` means that none has been named yet; ParseSettings relies on this.
struct Settings {
  std::string device;
  uint32_t baud = kDefaultBaud;
  uint32_t timeoutMs = tarvo::link::kTimeoutDefaultMs;
};

struct BaudEntry {
  uint32_t rate;
  speed_t code;
};

// termios takes these codes, not plain numbers. A rate such as 10000 passes the number check in
// ParseSettings but is refused when it is looked up here.
constexpr BaudEntry kBauds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

void Complain(const std::string& text) { std::fprintf(stderr, "sercomm: %s\n", text.c_str()); }

bool ParseSettings(const char* params, Settings& s) {
  std::vector<tarvo::link::Option> options;
  std::string error;
  // Null parameters are read as empty text, which then fails below for want of a device.
  if (!tarvo::link::ParseOptions(params != nullptr ? params : "", {"-COM", "-dev", "-r", "-TO"},
                                 options, error)) {
    Complain(error);
    return false;
  }
  for (const auto& o : options) {
    if (o.name == "-COM" || o.name == "-dev") {
      // ParseOptions already refuses the same option twice, so this catches -COM together with
      // -dev, in either order.
      if (!s.device.empty()) {
        Complain("give either -COMn or -dev PATH");
        return false;
      }
      if (o.name == "-dev") {
        s.device = o.value;
        continue;
      }
      uint32_t port = 0;
      if (!tarvo::link::ParseNumber(o.value, 1, kMaxComPort, port)) {
        Complain("bad port number \"" + o.value + "\"");
        return false;
      }
      // COM ports count from 1 and ttyS devices from 0, so -COM1 is /dev/ttyS0.
      s.device = "/dev/ttyS" + std::to_string(port - 1);
    } else if (o.name == "-r") {
      if (!tarvo::link::ParseNumber(o.value, 1, 4000000, s.baud)) {
        Complain("bad baud rate \"" + o.value + "\"");
        return false;
      }
    } else if (!tarvo::link::ParseNumber(o.value, tarvo::link::kTimeoutMinMs,
                                         tarvo::link::kTimeoutMaxMs, s.timeoutMs)) {
      Complain("bad time-out \"" + o.value + "\"");
      return false;
    }
  }
  if (s.device.empty()) {
    Complain("no serial device given (-COMn or -dev PATH)");
    return false;
  }
  return true;
}

bool BaudCode(uint32_t rate, speed_t& code) {
  for (const auto& b : kBauds) {
    if (b.rate == rate) {
      code = b.code;
      return true;
    }
  }
  return false;
}

// The first thing a Linux user meets with a serial adapter: say which group opens the device.
void ComplainNoPermission(const std::string& device) {
  // This name stays when the device's owner group cannot be looked up.
  std::string groupName = "dialout";
  struct stat st {};
  if (::stat(device.c_str(), &st) == 0) {
    if (const struct group* g = ::getgrgid(st.st_gid)) {
      groupName = g->gr_name;
    }
  }
  Complain("no permission to open " + device + " (group " + groupName +
           "): add yourself to the group, e.g. \"sudo usermod -aG " + groupName +
           " $USER\", and log in again");
}

}  // namespace

extern "C" {

// Returns 1 with the new link in *handle, or 0 with *handle null. Parameters and baud rate are
// checked before the device is opened, so a bad setting never touches the line.
TARVO_LINK_EXPORT int plcComLinkOpen(void** handle, const char* params) {
  if (handle == nullptr) {
    return 0;
  }
  *handle = nullptr;
  Settings s;
  if (!ParseSettings(params, s)) {
    return 0;
  }
  speed_t speed = B38400;
  if (!BaudCode(s.baud, speed)) {
    Complain("unsupported baud rate " + std::to_string(s.baud));
    return 0;
  }
  // O_NONBLOCK keeps open from waiting for a carrier and lets the time-outs in WriteAll and
  // ReadWanted govern. O_NOCTTY keeps the line from becoming the controlling terminal.
  const int fd = ::open(s.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      ComplainNoPermission(s.device);
    } else {
      Complain("cannot open " + s.device + ": " + std::strerror(errno));
    }
    return 0;
  }
  auto* link = new (std::nothrow) SerialLink{fd, s.timeoutMs, {}};
  // The old settings must be read before anything is changed, as close writes them back. The call
  // also fails for a path that is no tty.
  if (link == nullptr || ::tcgetattr(fd, &link->saved) != 0) {
    Complain(s.device + " is not a terminal");
    delete link;
    ::close(fd);
    return 0;
  }
  termios raw = link->saved;
  ::cfmakeraw(&raw);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem control lines, so a cable without them works; CREAD turns the
  // receiver on.
  raw.c_cflag |= CS8 | CLOCAL | CREAD;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both at 0 a read returns at once with what is there, even nothing. ReadWanted is built on
  // this and does the waiting itself with poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::cfsetispeed(&raw, speed);
  ::cfsetospeed(&raw, speed);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    Complain("cannot set up " + s.device + ": " + std::strerror(errno));
    delete link;
    ::close(fd);
    return 0;
  }
  ::tcflush(fd, TCIOFLUSH);
  *handle = link;
  // Input and output queued before this point have been flushed, so old bytes are not taken for
  // the first answer.
  return 1;
}

// The settings are put back first, since that needs the open descriptor. The link is freed even
// when close reports an error, so the handle must not be used again after either result.
TARVO_LINK_EXPORT int plcComLinkClose(void* handle) {
  auto* link = static_cast<SerialLink*>(handle);
  if (link == nullptr) {
    return 0;
  }
  ::tcsetattr(link->fd, TCSANOW, &link->saved);
  const int r = ::close(link->fd);
  delete link;
  return r == 0 ? 1 : 0;
}

TARVO_LINK_EXPORT int plcComLinkTransmit(void* handle, const unsigned char* frame,
                                         uint32_t length) {
  auto* link = static_cast<SerialLink*>(handle);
  if (link == nullptr || frame == nullptr || length < kMinFrame || length > kMaxFrame) {
    return 0;
  }
  // `false` selects write instead of send, which works only on sockets. The time-out covers the
  // whole frame.
  return tarvo::link::WriteAll(link->fd, frame, length, link->timeoutMs, false) ? 1 : 0;
}

TARVO_LINK_EXPORT int plcComLinkReceive(void* handle, unsigned char* buffer, uint32_t wanted,
                                        uint32_t* received) {
  auto* link = static_cast<SerialLink*>(handle);
  if (received != nullptr) {
    *received = 0;
  }
  // *received is already 0 here, so a refused call also leaves a defined count when the pointer is
  // given.
  if (link == nullptr || buffer == nullptr || received == nullptr || wanted > kMaxFrame) {
    return 0;
  }
  *received = tarvo::link::ReadWanted(link->fd, buffer, wanted, link->timeoutMs, false);
  // A time-out or a hang-up also returns 1; the caller learns of it only by comparing *received
  // with `wanted`.
  return 1;
}

TARVO_LINK_EXPORT int plcComLinkReset(uint32_t) { return 1; }

TARVO_LINK_EXPORT int plcComLinkGetError(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

}  // extern "C"
