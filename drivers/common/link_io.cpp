// Byte transport of the link drivers.
#include "link_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tarvo::link {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // poll() takes a negative time as waiting without end, so a passed deadline must become 0.
  // Fractions are cut off: with 0.9 ms left it no longer waits.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A signal restarts the wait with only the time still left. Hang-up or error alone gives false,
// but wanted data that comes with a hang-up still counts as ready.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, Remaining(deadline));
    if (r > 0) {
      return (p.revents & events) != 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    }
    if (r == 0) {
      return false;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

}  // namespace

bool WriteAll(int fd, const uint8_t* bytes, std::size_t length, uint32_t timeoutMs, bool socket) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t done = 0;
  while (done < length) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Either call may
    // take only part of the bytes, so the loop goes on from `done` under one deadline for the
    // whole transfer.
    const ssize_t n = socket ? ::send(fd, bytes + done, length - done, MSG_NOSIGNAL)
                             : ::write(fd, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, deadline)) {
        return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

uint32_t ReadWanted(int fd, uint8_t* buffer, uint32_t wanted, uint32_t timeoutMs, bool socket) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  uint32_t got = 0;
  bool polledReady = false;  // a read of nothing right after "ready" means end of input
  while (got < wanted) {
    const ssize_t n =
        socket ? ::recv(fd, buffer + got, wanted - got, 0) : ::read(fd, buffer + got, wanted - got);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
      polledReady = false;
      continue;
    }
    // On a socket 0 bytes means closed. A tty set to VMIN 0 and VTIME 0 also returns 0 when
    // nothing has arrived yet, so there it counts as the end only right after poll reported data.
    if (n == 0 && (socket || polledReady)) {
      break;  // the peer closed the connection or hung up the line
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitReady(fd, POLLIN, deadline)) {
        // Bytes received before the time-out are kept and counted.
        break;
      }
      polledReady = true;
      continue;
    }
    break;
  }
  return got;
}

}  // namespace tarvo::link
