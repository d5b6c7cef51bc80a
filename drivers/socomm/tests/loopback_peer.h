/*
 * Plays the far end of a link for driver tests, on a thread of its own that serves one connection.
 * The constructor opens the listener and starts the thread; Run() then accepts, reads frame after
 * frame, notes each service code and acts by mode. The test's thread shares the code list and the
 * connection's descriptor with it, both under the mutex. The destructor wakes the thread from
 * whatever call it is blocked in and joins it.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "test_support/loopback.h"

// A TCP peer on 127.0.0.1 (ephemeral port) that plays the PLC for one connection: it reads
// request frames and, depending on its mode, answers them, stays silent or hangs up after
// half an answer.
class LoopbackPeer {
 public:
  enum class Mode { Answer, Silent, HalfAnswerThenClose };

  explicit LoopbackPeer(Mode mode) : mode_(mode) {
    listen_ = tarvo_test::ListenLoopback(port_, 16);
    thread_ = std::thread([this] { Run(); });
  }

  // The shutdowns wake a blocked accept or recv, and the listener is closed only after the join.
  // If a connection is accepted but not yet recorded in conn_, stop_ is already set, so the loop
  // in Run() does not start.
  ~LoopbackPeer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (conn_ >= 0) {
        ::shutdown(conn_, SHUT_RDWR);
      }
    }
    thread_.join();
    ::close(listen_);
  }

  uint16_t Port() const { return port_; }

  // Service codes of the requests received so far.
  std::vector<uint8_t> Services() {
    std::lock_guard<std::mutex> g(mutex_);
    return services_;
  }

  // Works from the lowest bit up and starts at 0, so empty input gives 0. The single byte 0x01
  // gives 0x1189.
  static uint16_t Crc(const uint8_t* p, std::size_t n) {
    uint16_t reg = 0;
    for (std::size_t i = 0; i < n; ++i) {
      uint8_t b = p[i];
      for (int k = 0; k < 8; ++k) {
        reg = ((reg ^ b) & 1) != 0 ? static_cast<uint16_t>((reg >> 1) ^ 0x8408)
                                   : static_cast<uint16_t>(reg >> 1);
        b = static_cast<uint8_t>(b >> 1);
      }
    }
    return reg;
  }

  // Builds an 8-byte header, the data and the CRC, with length and CRC low byte first. Eight data
  // bytes make 18 in all, with the CRC over the first 16.
  static std::vector<uint8_t> Answer(uint8_t sequence, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(8 + data.size() + 2, 0);
    f[0] = 0xCC;
    f[1] = 0x01;
    f[5] = sequence;
    f[6] = static_cast<uint8_t>(data.size() & 0xFF);
    f[7] = static_cast<uint8_t>(data.size() >> 8);
    for (std::size_t i = 0; i < data.size(); ++i) {
      f[8 + i] = data[i];
    }
    const uint16_t crc = Crc(f.data(), 8 + data.size());
    f[8 + data.size()] = static_cast<uint8_t>(crc & 0xFF);
    f[9 + data.size()] = static_cast<uint8_t>(crc >> 8);
    return f;
  }

 private:
  bool ReadAll(int fd, uint8_t* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd, p + got, n - got, 0);
      if (r <= 0) {
        return false;
      }
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  void Run() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      return;
    }
    {
      std::lock_guard<std::mutex> g(mutex_);
      conn_ = fd;
    }
    uint8_t frame[266];
    while (!stop_ && ReadAll(fd, frame, 8)) {
      // The length excludes header and CRC. The limit of 256 keeps the read within the buffer: 8 +
      // 256 + 2 = 266.
      const std::size_t n = frame[6] | (frame[7] << 8);
      if (n > 256 || !ReadAll(fd, frame + 8, n + 2)) {
        break;
      }
      {
        std::lock_guard<std::mutex> g(mutex_);
        services_.push_back(frame[3]);
      }
      // The request has been read and noted by now; only the answer is withheld.
      if (mode_ == Mode::Silent) {
        continue;
      }
      const std::vector<uint8_t> data = {2, 0, 0, 0, 0, 0, 0, 0};
      const auto answer = Answer(frame[5], data);
      if (mode_ == Mode::HalfAnswerThenClose) {
        ::send(fd, answer.data(), 5, MSG_NOSIGNAL);
        break;
      }
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    // Closing and resetting under one lock keeps the destructor from shutting down a descriptor
    // that is already closed.
    std::lock_guard<std::mutex> g(mutex_);
    ::close(fd);
    conn_ = -1;
  }

  Mode mode_;
  int listen_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<uint8_t> services_;
  std::thread thread_;
};
