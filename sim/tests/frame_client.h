/*
 * Builds request frames, sends them over a loopback TCP link or an adopted descriptor, and takes
 * the answers apart again. FrameClient carries one exchange at a time: Send() takes the next
 * sequence number, has Request() lay out the frame, keeps the bytes and hands them to SendRaw(),
 * while Receive() reads a head, then the data and check word it announces. Both directions use the
 * same Crc(). The free functions below the client lay out the request data that goes into Send()
 * or Call(). A client needs Connect() or Adopt() before its first exchange.
 */
#pragma once

// A minimal PLC frame client for the simulator's own tests. It builds and checks frames with
// code of its own (a table-driven check word), not with the simulator's frame code and not
// with the library's channel, so that a mistake on one side shows up on the other.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

inline uint16_t Crc(const uint8_t* p, std::size_t n) {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      // Bits are taken lowest first, so the polynomial is the reflected 0x8408. For i = 1 the
      // eight steps end in 0x1189, which is table[1].
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x8408u : c >> 1;
      t[i] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  // The start value is 0 and nothing is inverted at the end. For the ten-byte request of service
  // 10 with sequence 1 and no data, the first eight bytes give 0x1CD0.
  uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

struct Reply {
  uint8_t status = 0;
  uint8_t info = 0;
  uint8_t sequence = 0;
  std::vector<uint8_t> data;
  // Receive() hands over a frame whose check word is wrong and only clears this flag, so a test
  // can look at a damaged answer.
  bool check_ok = true;
};

// The head is eight bytes with the data length low byte first at offsets 6 and 7, so data must fit
// in 16 bits. Service 10, sequence 1 and no data give CC 01 00 0A 00 01 00 00 D0 1C.
inline std::vector<uint8_t> Request(uint8_t service, uint8_t seq,
                                    const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f = {0xCC,
                            0x01,
                            0x00,
                            service,
                            0x00,
                            seq,
                            static_cast<uint8_t>(data.size() & 0xFF),
                            static_cast<uint8_t>(data.size() >> 8)};
  f.reserve(f.size() + data.size() + 2);
  for (uint8_t b : data) f.push_back(b);
  // The check word covers head and data, so it must be computed before its own two bytes are
  // appended.
  const uint16_t c = Crc(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(c & 0xFF));
  f.push_back(static_cast<uint8_t>(c >> 8));
  return f;
}

// Little-endian helpers for building request data.
inline void Add16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Add32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// at() throws when the data is too short, so a truncated answer fails the test instead of reading
// past the end.
inline uint32_t Get16(const std::vector<uint8_t>& v, std::size_t at) {
  return static_cast<uint32_t>(v.at(at) | (v.at(at + 1) << 8));
}
inline uint32_t Get32(const std::vector<uint8_t>& v, std::size_t at) {
  return Get16(v, at) | (Get16(v, at + 2) << 16);
}
inline std::string GetText(const std::vector<uint8_t>& v, std::size_t at, std::size_t max) {
  std::string s;
  // Text ends at the first zero byte, after max bytes or at the end of the data, whichever comes
  // first. A start beyond the end gives an empty string.
  for (std::size_t i = at; i < at + max && i < v.size() && v[i]; ++i) s += static_cast<char>(v[i]);
  return s;
}

class FrameClient {
 public:
  FrameClient() = default;
  explicit FrameClient(uint16_t port) { Connect(port); }
  ~FrameClient() { Close(); }
  // The destructor closes the descriptor, so a copy would close it a second time.
  FrameClient(const FrameClient&) = delete;
  FrameClient& operator=(const FrameClient&) = delete;

  // An earlier link is closed first. The sequence number and the kept frame survive, so numbering
  // carries on over a reconnect unless SetSequence() is called.
  bool Connect(uint16_t port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    // Small frames leave at once instead of waiting for earlier data to be acknowledged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  // Uses an already open descriptor (a pty slave, for instance); the client owns it.
  void Adopt(int fd) {
    Close();
    fd_ = fd;
    // send() works on sockets only, so SendRaw() must use write() for a terminal.
    is_socket_ = false;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  uint8_t NextSequence() {
    // Zero is only the starting value: the numbers run 1 to 255 and then start again at 1.
    seq_ = seq_ == 255 ? 1 : static_cast<uint8_t>(seq_ + 1);
    return seq_;
  }
  uint8_t LastSequence() const { return seq_; }
  // Sets the number last used, not the next one: after SetSequence(99) the next Send() carries
  // 100.
  void SetSequence(uint8_t s) { seq_ = s; }

  bool SendRaw(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    // One call may take only part of the bytes, so the rest is offered again. An empty vector
    // succeeds without touching the link.
    while (done < bytes.size()) {
      const ssize_t n = is_socket_
                            ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                            : ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Builds a new frame (next sequence number) and sends it; the frame is kept for Resend().
  bool Send(uint8_t service, const std::vector<uint8_t>& data = {}) {
    last_ = Request(service, NextSequence(), data);
    return SendRaw(last_);
  }
  // Repeats the same bytes, sequence number included. Before the first Send() there is nothing
  // kept, and it succeeds without sending.
  bool Resend() { return SendRaw(last_); }

  // Reads exactly `n` bytes or fails after `timeout`.
  bool ReadExact(uint8_t* p, std::size_t n, std::chrono::milliseconds timeout) {
    // The deadline covers the whole read, so bytes that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t got = 0;
    while (got < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so less than one millisecond left already
      // counts as expired.
      if (left.count() <= 0) return false;
      pollfd pf{fd_, POLLIN, 0};
      if (::poll(&pf, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t r = ::read(fd_, p + got, n - got);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  // One answer frame, or nothing when none arrived within `timeout` or the link closed.
  std::optional<Reply> Receive(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    uint8_t head[8];
    // Head and remainder each get the full timeout, so a call can last about twice as long. There
    // is no search for a start byte: a wrong first byte gives up with the eight bytes already
    // consumed.
    if (!ReadExact(head, 8, timeout) || head[0] != 0xCC) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(head[6] | (head[7] << 8));
    if (n > 256) return std::nullopt;
    // The two extra bytes are the check word. It covers the head as well, which is why head and
    // data are joined below before the check.
    std::vector<uint8_t> rest(n + 2);
    if (!ReadExact(rest.data(), rest.size(), timeout)) return std::nullopt;
    std::vector<uint8_t> all(8 + n);
    for (std::size_t i = 0; i < 8; ++i) all[i] = head[i];
    for (std::size_t i = 0; i < n; ++i) all[8 + i] = rest[i];
    Reply r;
    r.status = head[3];
    r.info = head[4];
    r.sequence = head[5];
    r.data.assign(rest.begin(), rest.end() - 2);
    r.check_ok = Crc(all.data(), all.size()) == static_cast<uint16_t>(rest[n] | (rest[n + 1] << 8));
    return r;
  }
  // Send and receive one exchange.
  std::optional<Reply> Call(uint8_t service, const std::vector<uint8_t>& data = {}) {
    // The answer's sequence number is not compared with the one sent; a caller who cares compares
    // it with LastSequence().
    if (!Send(service, data)) return std::nullopt;
    return Receive();
  }
  // True when the peer closed the link within `timeout`.
  bool PeerClosed(std::chrono::milliseconds timeout) {
    pollfd pf{fd_, POLLIN, 0};
    if (::poll(&pf, 1, static_cast<int>(timeout.count())) <= 0) return false;
    uint8_t b;
    // Only an orderly close, where read() gives 0, counts. A waiting byte is consumed and gives
    // false, so outstanding answers must be read first.
    return ::read(fd_, &b, 1) == 0;
  }

 private:
  int fd_ = -1;
  bool is_socket_ = true;
  uint8_t seq_ = 0;
  std::vector<uint8_t> last_;
};

// Request data of the variable services.
inline std::vector<uint8_t> ReadElement(uint32_t address, uint8_t area, uint16_t size, char letter,
                                        uint8_t kind = 4, uint8_t bit_plus_one = 0) {
  std::vector<uint8_t> e;
  // The area sits in the top byte above a 24-bit address: address 0x10 in area 3 goes out as 10 00
  // 00 03. The whole element is 14 bytes, the size RegisterList() multiplies by for its length
  // field.
  Add32(e, (address & 0xFFFFFF) | (static_cast<uint32_t>(area) << 24));
  Add16(e, 0);
  Add16(e, size);
  e.push_back(0);
  e.push_back(kind);
  e.push_back(0);
  e.push_back(static_cast<uint8_t>(letter));
  e.push_back(0);
  e.push_back(bit_plus_one);
  return e;
}

// Makes a 16-byte element without the value; the caller appends the value's bytes, and size must
// match their number.
inline std::vector<uint8_t> WriteElement(uint32_t address, uint8_t area, uint16_t size, char letter,
                                         uint8_t bit_plus_one = 0) {
  std::vector<uint8_t> e;
  Add32(e, (address & 0xFFFFFF) | (static_cast<uint32_t>(area) << 24));
  e.insert(e.end(), 6, 0);
  Add16(e, size);
  e.push_back(static_cast<uint8_t>(letter));
  e.push_back(0);
  e.push_back(bit_plus_one);
  e.push_back(0);
  return e;
}

inline std::vector<uint8_t> Descriptor(uint8_t kind, uint32_t length,
                                       const std::string& name = "") {
  std::vector<uint8_t> d(32, 0);
  for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  d[16] = kind;
  // The name field runs from offset 19 to the end at 31, so a longer name is cut to 13 characters
  // and one of exactly 13 has no zero after it.
  for (std::size_t i = 0; i < name.size() && i < 13; ++i) d[19 + i] = static_cast<uint8_t>(name[i]);
  return d;
}

}  // namespace simtest
