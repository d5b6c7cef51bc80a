// socomm.so: the link driver for TCP. Parameter text: "-ip ADDR" (IPv4 address or host
// name), "-p PORT" (default 10001), "-TO MS" receive, send and connect time-out (default 2000).
// Frames travel as they are.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "../common/link_options.h"
#include "zeldra/channel/linkdriver.h"

namespace {

constexpr uint32_t kDefaultPort = 10001;
// The limits fit a frame of 8 header bytes, 0 to 256 data bytes and a check word of 2: 8 + 0 + 2 =
// 10 and 8 + 256 + 2 = 266.
constexpr uint32_t kMinFrame = 10;
constexpr uint32_t kMaxFrame = 266;

// The socket is blocking with SO_RCVTIMEO and SO_SNDTIMEO, so a receive costs one system call
// per piece of data and no poll; after a partial read the receive time-out is cut to what is
// left of the call's time-out, and restored at the next call.
struct SocketLink {
  // Owned by the link: plcComLinkClose closes it and then deletes the object.
  int fd = -1;
  uint32_t timeoutMs = tarvo::link::kTimeoutDefaultMs;
  uint32_t receiveTimeoutMs = 0;  // what SO_RCVTIMEO is set to now
};

// Splits the milliseconds into the two fields of timeval, so 2500 becomes 2 s and 500000 us. An ms
// of 0 would switch the time-out off and let the socket wait without limit.
bool SetTimeout(int fd, int option, uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Skips the system call when the socket already has this time-out. The remembered value changes
// only after setsockopt succeeds, so it stays true to the socket after a failure.
bool SetReceiveTimeout(SocketLink& link, uint32_t ms) {
  if (link.receiveTimeoutMs == ms) {
    return true;
  }
  if (!SetTimeout(link.fd, SO_RCVTIMEO, ms)) {
    return false;
  }
  link.receiveTimeoutMs = ms;
  return true;
}

// Loops because send may accept only part of the bytes. SO_SNDTIMEO limits each send call, not the
// whole loop. MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
// SIGPIPE could end the host process.
bool SendAll(SocketLink& link, const uint8_t* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::send(link.fd, bytes + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // time-out (EAGAIN), reset or closed
    }
  }
  return true;
}

// Returns how many bytes came, which is less than wanted after a time-out, a hang-up or an error.
// With a time-out of 2000 ms and 3 of 8 bytes after 500 ms, the next recv may wait 1500 ms, so
// slow pieces do not each start a new full wait.
uint32_t ReceiveWanted(SocketLink& link, uint8_t* buffer, uint32_t wanted) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(link.timeoutMs);
  if (!SetReceiveTimeout(link, link.timeoutMs)) {
    return 0;
  }
  uint32_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::recv(link.fd, buffer + got, wanted - got, 0);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
      // Leaves before the time-out is cut, so a call served in one piece needs no setsockopt, and
      // neither does the next one.
      if (got == wanted) {
        break;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A remainder under 1 ms is rounded down to 0 and must end the loop here, because a receive
      // time-out of 0 means waiting forever.
      if (left <= 0 || !SetReceiveTimeout(link, static_cast<uint32_t>(left))) {
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    break;  // time-out (EAGAIN), the peer closed (0) or an error
  }
  return got;
}

struct Settings {
  std::string host;
  uint32_t port = kDefaultPort;
  uint32_t timeoutMs = tarvo::link::kTimeoutDefaultMs;
};

void Complain(const std::string& text) { std::fprintf(stderr, "socomm: %s\n", text.c_str()); }

// Starts from the defaults in Settings and overwrites what the text names. A null text counts as
// an empty one and fails below for want of an address, the one setting without a default.
bool ParseSettings(const char* params, Settings& s) {
  std::vector<tarvo::link::Option> options;
  std::string error;
  if (!tarvo::link::ParseOptions(params != nullptr ? params : "", {"-ip", "-p", "-TO"}, options,
                                 error)) {
    Complain(error);
    return false;
  }
  for (const auto& o : options) {
    if (o.name == "-ip") {
      s.host = o.value;
    } else if (o.name == "-p") {
      if (!tarvo::link::ParseNumber(o.value, 1, 65535, s.port)) {
        Complain("bad port \"" + o.value + "\"");
        // The list passed to ParseOptions holds three names, so after -ip and -p the last branch
        // is left with -TO.
        return false;
      }
    } else if (!tarvo::link::ParseNumber(o.value, tarvo::link::kTimeoutMinMs,
                                         tarvo::link::kTimeoutMaxMs, s.timeoutMs)) {
      Complain("bad time-out \"" + o.value + "\"");
      return false;
    }
  }
  if (s.host.empty()) {
    Complain("no address given (-ip ADDR)");
    return false;
  }
  return true;
}

// Connects within the time-out; -1 on failure.
int Connect(const Settings& s) {
  // Limits the lookup to IPv4 stream sockets; a host name with nothing but IPv6 addresses cannot
  // be resolved here.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(s.port);
  const int gai = ::getaddrinfo(s.host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0 || found == nullptr) {
    Complain("cannot resolve \"" + s.host + "\": " + ::gai_strerror(gai));
    return -1;
  }
  int fd = -1;
  std::string reason = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Non-blocking at first, so that connect returns with EINPROGRESS and poll can limit the wait.
    // Blocking mode comes back once the connection stands.
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // The time-out counts for each address separately: a name with two dead addresses may take
      // twice as long.
      r = ::poll(&p, 1, static_cast<int>(s.timeoutMs));
      if (r == 1) {
        // poll also reports a failed connection as ready, so the outcome has to be read from
        // SO_ERROR. It goes into errno, where the shared failure path below picks it up.
        int err = 0;
        socklen_t len = sizeof(err);
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
        errno = err;
      } else {
        r = -1;
        errno = ETIMEDOUT;
      }
    }
    if (r == 0) {
      break;
    }
    // Saved before close, which may change errno. If every address fails, the message gives the
    // reason of the last one.
    reason = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    Complain("cannot connect to " + s.host + ":" + port + ": " + reason);
    return -1;
  }
  // Sends small frames at once instead of letting TCP hold them back to merge them with later
  // data.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // SO_RCVTIMEO and SO_SNDTIMEO have an effect only when the socket blocks. The flags are read
  // first so that only O_NONBLOCK is cleared.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      !SetTimeout(fd, SO_SNDTIMEO, s.timeoutMs)) {
    Complain(std::string("cannot set up the socket: ") + std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

extern "C" {

// Returns 1 on success and 0 on failure. The handle is set to null before anything can fail, so
// after a failed open the caller holds no stale pointer.
TARVO_LINK_EXPORT int plcComLinkOpen(void** handle, const char* params) {
  if (handle == nullptr) {
    return 0;
  }
  *handle = nullptr;
  Settings s;
  if (!ParseSettings(params, s)) {
    return 0;
  }
  const int fd = Connect(s);
  if (fd < 0) {
    return 0;
  }
  // The last 0 records that no receive time-out is set yet, which makes the first receive set it.
  auto* link = new (std::nothrow) SocketLink{fd, s.timeoutMs, 0};
  if (link == nullptr) {
    ::close(fd);
    return 0;
  }
  *handle = link;
  return 1;
}

// The object is deleted even when close reports an error, so the handle must not be used again
// whatever the result.
TARVO_LINK_EXPORT int plcComLinkClose(void* handle) {
  auto* link = static_cast<SocketLink*>(handle);
  if (link == nullptr) {
    return 0;
  }
  const int r = ::close(link->fd);
  delete link;
  return r == 0 ? 1 : 0;
}

TARVO_LINK_EXPORT int plcComLinkTransmit(void* handle, const unsigned char* frame,
                                         uint32_t length) {
  auto* link = static_cast<SocketLink*>(handle);
  if (link == nullptr || frame == nullptr || length < kMinFrame || length > kMaxFrame) {
    return 0;
  }
  return SendAll(*link, frame, length) ? 1 : 0;
}

// The count is zeroed before the other arguments are checked, so a refused call leaves 0 there. A
// time-out or a hang-up still returns 1; the caller has to compare the count with what it wanted.
TARVO_LINK_EXPORT int plcComLinkReceive(void* handle, unsigned char* buffer, uint32_t wanted,
                                        uint32_t* received) {
  auto* link = static_cast<SocketLink*>(handle);
  if (received != nullptr) {
    *received = 0;
  }
  if (link == nullptr || buffer == nullptr || received == nullptr || wanted > kMaxFrame) {
    return 0;
  }
  *received = ReceiveWanted(*link, buffer, wanted);
  return 1;
}

// Keeps no state outside the handles, so there is nothing to reset and success is reported.
TARVO_LINK_EXPORT int plcComLinkReset(uint32_t) { return 1; }

TARVO_LINK_EXPORT int plcComLinkGetError(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

}  // extern "C"
