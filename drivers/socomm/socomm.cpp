// socomm.so: the link driver for TCP. Parameter text: "-ip ADDR" (IPv4 address or host
// name), "-p PORT" (default 10001), "-TO MS" receive, send and connect time-out (default 2000).
// Frames travel as they are.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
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

constexpr uint32_t kDefaultPort = 10001;
constexpr uint32_t kMinFrame = 10;
constexpr uint32_t kMaxFrame = 266;

struct SocketLink {
  int fd = -1;
  uint32_t timeoutMs = tarvo::link::kTimeoutDefaultMs;
};

struct Settings {
  std::string host;
  uint32_t port = kDefaultPort;
  uint32_t timeoutMs = tarvo::link::kTimeoutDefaultMs;
};

void Complain(const std::string& text) { std::fprintf(stderr, "socomm: %s\n", text.c_str()); }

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
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      r = ::poll(&p, 1, static_cast<int>(s.timeoutMs));
      if (r == 1) {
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
    reason = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    Complain("cannot connect to " + s.host + ":" + port + ": " + reason);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

}  // namespace

extern "C" {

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
  auto* link = new (std::nothrow) SocketLink{fd, s.timeoutMs};
  if (link == nullptr) {
    ::close(fd);
    return 0;
  }
  *handle = link;
  return 1;
}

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
  return tarvo::link::WriteAll(link->fd, frame, length, link->timeoutMs, true) ? 1 : 0;
}

TARVO_LINK_EXPORT int plcComLinkReceive(void* handle, unsigned char* buffer, uint32_t wanted,
                                        uint32_t* received) {
  auto* link = static_cast<SocketLink*>(handle);
  if (received != nullptr) {
    *received = 0;
  }
  if (link == nullptr || buffer == nullptr || received == nullptr || wanted > kMaxFrame) {
    return 0;
  }
  *received = tarvo::link::ReadWanted(link->fd, buffer, wanted, link->timeoutMs, true);
  return 1;
}

TARVO_LINK_EXPORT int plcComLinkReset(uint32_t) { return 1; }

TARVO_LINK_EXPORT int plcComLinkGetError(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

}  // extern "C"
