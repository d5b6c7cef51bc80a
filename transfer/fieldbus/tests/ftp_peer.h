#pragma once

// A scripted FTP peer run from the job's pump, on the job's thread: each pump call accepts,
// reads what came and sends at most one piece of pending output, so the job's virtual clock
// alone decides when anything happens. It shows what a real server will not: missing and
// split replies, late or hostile answers, data peers that refuse, hang or trickle.

#include <fcntl.h>
#include <netinet/tcp.h>

#include <deque>
#include <map>

#include "ftp_servers.h"

namespace fieldbus_test {

struct PeerScript {
  std::vector<std::string> greeting = {"220 ready\r\n"};
  // Reply pieces by command verb; an empty list answers nothing. "PASV" may use {P1} {P2}.
  std::map<std::string, std::vector<std::string>> replies = {
      {"USER", {"331 password\r\n"}},
      {"PASS", {"230 in\r\n"}},
      {"TYPE", {"200 binary\r\n"}},
      {"PWD", {"257 \"/\"\r\n"}},
      {"PASV", {"227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"}},
      {"ALLO", {"200 ok\r\n"}},
      {"STOR", {"150 go\r\n"}},
      {"RETR", {"150 go\r\n"}},
      {"QUIT", {"221 bye\r\n"}}};
  // Reset: the data connection of a store is accepted and at once reset. ResetHalfway: a
  // retrieve sends half its data, resets the connection and answers 226.
  enum class Data { Normal, Refused, Silent, Reset, ResetHalfway } data = Data::Normal;
  std::string retrieveData;
  size_t dataPiece = 1 << 20;  // bytes sent per pump
  bool dataAfter226 = false;
  bool late226 = false;  // 226 only after QUIT's answer
  bool no226 = false;
  // Endless continuation lines after the greeting; endless data on a retrieve. Both fill
  // the socket as far as it takes, at every pump.
  bool floodControl = false;
  bool floodData = false;
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(PeerScript script) : s_(std::move(script)) {
    listen_ = ListenLoopback(port_);
    ::fcntl(listen_, F_SETFL, O_NONBLOCK);
    if (s_.data == PeerScript::Data::Silent) {
      dataListen_ = ListenLoopback(dataPort_, 0);
      // Fill the backlog, so that the job's connection stays unanswered.
      fillers_ = tarvo_test::FillBacklog(dataPort_, 4);
      ::usleep(100000);  // the fillers' handshakes settle before the job's attempt
    } else {
      dataListen_ = ListenLoopback(dataPort_);
      if (s_.data == PeerScript::Data::Refused) {
        ::close(dataListen_);
        dataListen_ = -1;
      }
    }
    if (dataListen_ >= 0) ::fcntl(dataListen_, F_SETFL, O_NONBLOCK);
    for (const auto& g : s_.greeting) out_.push_back(g);
  }
  ~ScriptedPeer() {
    for (int fd : fillers_) ::close(fd);
    for (int fd : {listen_, control_, dataListen_, data_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  uint16_t Port() const { return port_; }

  // One step of the peer.
  void Pump() {
    ++pumps_;
    if (control_ < 0) {
      control_ = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (control_ < 0) return;
      NoDelay(control_);
    }
    char buffer[4096];
    for (ssize_t n; (n = ::recv(control_, buffer, sizeof buffer, 0)) > 0;) {
      input_.append(buffer, static_cast<size_t>(n));
    }
    for (size_t eol; (eol = input_.find("\r\n")) != std::string::npos;) {
      Command(input_.substr(0, eol));
      input_.erase(0, eol + 2);
    }
    DataStep();
    if (s_.floodControl && out_.empty()) {
      const std::string lines = Repeat(" and the greeting goes on and on\r\n", 1 << 16);
      while (::send(control_, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
        if ((flooded += lines.size()) > (size_t{64} << 20)) break;
      }
    }
    if (!out_.empty()) {
      const std::string piece = out_.front();
      out_.pop_front();
      if (piece == "\x01close-data") {
        if (data_ >= 0) ::close(data_);
        data_ = -1;
      } else {
        ::send(control_, piece.data(), piece.size(), MSG_NOSIGNAL);
      }
    }
  }

  // The virtual clock runs far ahead of the real one: small pieces must not wait for an
  // acknowledgement the client delays by real milliseconds.
  static void NoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  static std::string Repeat(const std::string& piece, size_t size) {
    std::string out;
    while (out.size() < size) out += piece;
    return out;
  }

  std::vector<std::string> commands;
  size_t flooded = 0;  // bytes the floods sent
  std::string stored;
  bool storedComplete = false;
  int pumps_ = 0;

 private:
  void Reply(const std::string& verb) {
    for (std::string piece : s_.replies[verb]) {
      for (const char* key : {"{P1}", "{P2}"}) {
        const size_t at = piece.find(key);
        if (at != std::string::npos) {
          piece.replace(at, 4, std::to_string(key[2] == '1' ? dataPort_ / 256 : dataPort_ % 256));
        }
      }
      out_.push_back(piece);
    }
  }

  void Command(const std::string& line) {
    commands.push_back(line);
    const std::string verb = line.substr(0, line.find(' '));
    if (s_.floodControl) return;  // the flood is all it sends
    Reply(verb);
    if (verb == "STOR") storing_ = true;
    if (verb == "RETR") {
      sending_ = true;
      if (s_.dataAfter226 && !s_.no226) out_.push_back("226 done\r\n");
    }
    if (verb == "QUIT" && s_.late226) out_.push_back("226 late\r\n");
  }

  void DataStep() {
    if (data_ < 0 && dataListen_ >= 0 && !dataDone_ && s_.data != PeerScript::Data::Silent) {
      data_ = ::accept4(dataListen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (data_ >= 0) NoDelay(data_);
    }
    if (data_ < 0) return;
    if (storing_ && s_.data == PeerScript::Data::Reset) {
      const linger hard{1, 0};
      ::setsockopt(data_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(data_);
      data_ = -1;
      dataDone_ = true;
      return;
    }
    if (storing_) {
      char buffer[65536];
      ssize_t n;
      while ((n = ::recv(data_, buffer, sizeof buffer, 0)) > 0) {
        stored.append(buffer, static_cast<size_t>(n));
      }
      if (n == 0) {
        storedComplete = true;
        Finish();
      }
    } else if (sending_ && s_.floodData) {
      const std::string block(s_.dataPiece, 'e');
      while (::send(data_, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        if ((flooded += block.size()) > (size_t{256} << 20)) break;
      }
    } else if (sending_) {
      if (s_.data == PeerScript::Data::ResetHalfway) {
        ::send(data_, s_.retrieveData.data(), s_.retrieveData.size() / 2, MSG_NOSIGNAL);
        const linger hard{1, 0};
        ::setsockopt(data_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(data_);
        data_ = -1;
        Finish();
        return;
      }
      const size_t piece = std::min(s_.dataPiece, s_.retrieveData.size() - sent_);
      if (piece > 0) {
        const ssize_t n = ::send(data_, s_.retrieveData.data() + sent_, piece, MSG_NOSIGNAL);
        if (n > 0) sent_ += static_cast<size_t>(n);
      }
      if (sent_ == s_.retrieveData.size()) {
        ::close(data_);
        data_ = -1;
        Finish();
      }
    }
  }

  void Finish() {
    dataDone_ = true;
    storing_ = sending_ = false;
    if (data_ >= 0) ::close(data_);
    data_ = -1;
    if (!s_.dataAfter226 && !s_.late226 && !s_.no226) out_.push_back("226 done\r\n");
  }

  PeerScript s_;
  int listen_ = -1;
  int control_ = -1;
  int dataListen_ = -1;
  int data_ = -1;
  uint16_t port_ = 0;
  uint16_t dataPort_ = 0;
  std::vector<int> fillers_;
  std::deque<std::string> out_;
  std::string input_;
  bool storing_ = false;
  bool sending_ = false;
  bool dataDone_ = false;
  size_t sent_ = 0;
};

}  // namespace fieldbus_test
