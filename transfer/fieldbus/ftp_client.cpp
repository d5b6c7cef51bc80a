#include "transfer/fieldbus/ftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "transfer/common/file_writer.h"
#include "zeldra/input_file.h"

namespace transfer::fieldbus {

namespace {

using Ms = std::chrono::milliseconds;
constexpr int kStepMs = 50;
constexpr int kReplyMs = 2000;
constexpr int kLongReplyMs = 5000;
constexpr size_t kReceivePiece = 2000;
// Servers that see the passive connection open before STOR or RETR answer 125 in place of
// 150; both start the transfer.
constexpr int kDataAlreadyOpen = 125;

std::string Format(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

// ---- texts and addresses --------------------------------------------------------------------

std::string SocketErrorText(int error) {
  const char* text = nullptr;
  switch (error) {
    case EACCES:
      text = "WSAEACCES (Permission denied)";
      break;
    case EFAULT:
      text = "WSAEFAULT (Bad address)";
      break;
    case EINVAL:
      text = "WSAEINVAL";
      break;
    case EMFILE:
      text = "WSAEMFILE";
      break;
    case EINPROGRESS:
    case EAGAIN:
      text = "WSAEWOULDBLOCK";
      break;
    case EADDRNOTAVAIL:
      text = "WSAEADDRNOTAVAIL (Cannot assign requested address.)";
      break;
    case ENETDOWN:
      text = "WSAENETDOWN";
      break;
    case ENOTCONN:
      text = "WSAENOTCONN";
      break;
    case ESHUTDOWN:
      text = "WSAESHUTDOWN";
      break;
    default:
      return Format("WSA_Error=%d", error) + "\r\n";
  }
  return std::string(text) + "\r\n";
}

bool ParseModuleAddress(const std::string& text, uint32_t& address) {
  uint32_t value = 0;
  size_t at = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    size_t digits = 0;
    unsigned part = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      part = part * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || part > 255) return false;
    value = value << 8 | part;
  }
  if (at != text.size()) return false;
  if (value == 0 || value == 0xFFFFFFFF || (value >> 28) == 0xE) return false;
  address = value;
  return true;
}

// ---- replies --------------------------------------------------------------------------------

void CFtpReplyParser::Reset() {
  ClearQueue();
  partial_.clear();
  passiveValid_ = false;
}

void CFtpReplyParser::Feed(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      if (!partial_.empty()) Line(partial_);
      partial_.clear();
    } else if (partial_.size() < 4096) {
      partial_ += c;
    }
  }
}

void CFtpReplyParser::Line(const std::string& line) {
  if (line.size() < 3) return;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return;
    code = code * 10 + (line[i] - '0');
  }
  for (int& slot : queue_) {
    if (slot == 0) {
      slot = code;
      break;
    }
  }
  if (code != 227) return;
  const size_t open = line.find('(');
  if (open == std::string::npos) return;
  unsigned v[6] = {};
  char close = 0;
  if (std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &close) != 7 ||
      close != ')') {
    return;
  }
  for (unsigned n : v) {
    if (n > 255) return;
  }
  passiveHost_ = v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3];
  passivePort_ = static_cast<uint16_t>(v[4] * 256 + v[5]);
  passiveValid_ = true;
}

bool CFtpReplyParser::Take(int code) {
  for (int& slot : queue_) {
    if (slot == code) {
      slot = 0;
      return true;
    }
  }
  return false;
}

// ---- the job --------------------------------------------------------------------------------

namespace {

class Job {
 public:
  Job(const FtpJobSetup& setup, FtpJob kind, const std::string& localPath)
      : setup_(setup),
        clock_(setup.clock != nullptr ? *setup.clock : zeldra::SystemClock()),
        kind_(kind),
        path_(localPath) {}
  ~Job() {
    CloseData(false);
    CloseControl();
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  int Run(const std::string& address);

 private:
  void Log(const std::string& text) {
    if (setup_.log) setup_.log(text);
  }
  bool Aborted() const { return setup_.progress != nullptr && setup_.progress->AbortRequested(); }
  void Step() {
    ++steps_;
    if (setup_.progress != nullptr) setup_.progress->SetPosition(steps_ & 0x2F);
  }
  void Sleep(int ms) { clock_.SleepFor(Ms(ms)); }
  void Dispatch();
  void ControlEvents(short revents);
  void DataEvents(short revents);
  void ReceiveControl();
  void ReceiveData();
  void CloseControl() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
  }
  void CloseData(bool abortive);
  int Connection(const std::string& address);
  int Session();
  int Transfer();
  int Retrieve();
  int Store();
  bool OpenDataSocket();
  int Send(const std::string& command, const char* logged = nullptr);
  // Waits for `code` (or `alternative` when not 0).
  int WaitReply(int code, int ms, int alternative = 0);
  bool WaitDataEnd(int ms);

  const FtpJobSetup& setup_;
  zeldra::IClock& clock_;
  FtpJob kind_;
  std::string path_;
  int control_ = -1;
  int data_ = -1;
  int state_ = 0;
  bool dataConnectFailed_ = false;
  bool dataEnded_ = false;
  bool dataWriteFailed_ = false;
  std::optional<CReplacingFile> file_;
  CFtpReplyParser replies_;
  uint32_t controlPeer_ = 0;
  long steps_ = 0;
};

void Job::CloseData(bool abortive) {
  if (data_ < 0) return;
  if (abortive) {
    const linger hard{1, 0};
    ::setsockopt(data_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(data_);
  data_ = -1;
}

void Job::Dispatch() {
  if (setup_.pump) setup_.pump();
  pollfd fds[2] = {{control_, POLLIN, 0}, {data_, POLLIN, 0}};
  if (state_ == kFtpConnecting) fds[0].events |= POLLOUT;
  if (state_ == kFtpDataConnecting) fds[1].events |= POLLOUT;
  if (dataEnded_) fds[1].fd = -1;
  if (::poll(fds, 2, 0) <= 0) return;
  if (fds[0].fd >= 0 && fds[0].revents != 0) ControlEvents(fds[0].revents);
  if (fds[1].fd >= 0 && data_ >= 0 && fds[1].revents != 0) DataEvents(fds[1].revents);
}

int ConnectError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  return error;
}

void Job::ControlEvents(short revents) {
  if (state_ == kFtpConnecting && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    if (ConnectError(control_) == 0) {
      state_ = kFtpConnected;
    } else {
      Log("\r\nClose WM_QXA_FIRST_SOCKET");
      state_ = kFtpClosed;
      CloseControl();
      return;
    }
  }
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReceiveControl();
}

void Job::ReceiveControl() {
  char buffer[kReceivePiece + 1];
  for (;;) {
    const ssize_t n = ::recv(control_, buffer, kReceivePiece, 0);
    if (n > 0) {
      buffer[n] = '\0';
      Log("\r\n<< " + std::string(buffer, static_cast<size_t>(n)));
      replies_.Feed(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0) Log(" ..SOCKET_ERROR on recv() " + SocketErrorText(errno));
    Log("\r\nClose WM_QXA_FIRST_SOCKET");
    state_ = kFtpClosed;
    CloseControl();
    return;
  }
}

void Job::DataEvents(short revents) {
  if (state_ == kFtpDataConnecting && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    if (ConnectError(data_) == 0) {
      state_ = kFtpDataConnected;
    } else {
      Log("\r\nClose WM_QXA_DATA_SOCKET");
      dataConnectFailed_ = true;
      CloseData(false);
      return;
    }
  }
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReceiveData();
}

void Job::ReceiveData() {
  char buffer[kReceivePiece];
  for (;;) {
    const ssize_t n = ::recv(data_, buffer, kReceivePiece, 0);
    if (n > 0) {
      const int count = static_cast<int>(n);
      Log(Format("\r\n<< %i Byte Data.", count));
      Log(Format("\r\nDATA socket got %i byte.", count));
      if (file_) {
        if (file_->Write(buffer, static_cast<size_t>(n))) {
          Log(Format(" Written %i byte to file.", count));
        } else {
          dataWriteFailed_ = true;
        }
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0) Log(" ..SOCKET_ERROR on recv() " + SocketErrorText(errno));
    Log("\r\nClose WM_QXA_DATA_SOCKET");
    dataEnded_ = true;
    return;
  }
}

int Job::Send(const std::string& command, const char* logged) {
  Log("\r\n>> " + (logged != nullptr ? std::string(logged) : command));
  if (control_ < 0) return -1;
  size_t at = 0;
  int waits = 0;
  while (at < command.size()) {
    const ssize_t n = ::send(control_, command.data() + at, command.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN && ++waits < kReplyMs / kStepMs) {
      Sleep(kStepMs);
    } else {
      return -1;
    }
  }
  return 0;
}

int Job::WaitReply(int code, int ms, int alternative) {
  const auto take = [&] {
    return replies_.Take(code) || (alternative != 0 && replies_.Take(alternative));
  };
  if (ms == 0) return take() ? 0 : -1;
  const int polls = ms / kStepMs;
  for (int n = 0;; ++n) {
    if (take()) return 0;
    Dispatch();
    if (n > polls) return -1;
    Sleep(kStepMs);
    Step();
    Dispatch();
    if (state_ != kFtpConnected && state_ != kFtpClosed) return -2;
  }
}

// After 226 of a retrieve: the data socket is read to its end within `ms`.
bool Job::WaitDataEnd(int ms) {
  for (int n = 0; n <= ms / kStepMs; ++n) {
    Dispatch();
    if (dataEnded_ || data_ < 0) return dataEnded_;
    Sleep(kStepMs);
  }
  return dataEnded_;
}

bool Job::OpenDataSocket() {
  Log("create ftp data socket\r\n");
  if (!replies_.HasPassive()) return false;
  data_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (data_ < 0) {
    Log("socket failed\r\n");
    return false;
  }
  if (replies_.PassiveHost() != controlPeer_) {
    const uint32_t h = replies_.PassiveHost();
    Log(Format("\r\npassive address %u.%u.%u.%u differs from the control peer; using the peer.",
               h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF));
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(replies_.PassivePort());
  to.sin_addr.s_addr = htonl(controlPeer_);
  if (::connect(data_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      Log("connect ftp data socket failed: " + SocketErrorText(errno));
      CloseData(false);
      return false;
    }
    Log("waiting..\r\n");
    return true;
  }
  state_ = kFtpDataConnected;
  return true;
}

int Job::Run(const std::string& address) {
  if (setup_.clearLog) setup_.clearLog();
  Log("\r\njob starts..\r\n");
  if (setup_.progress != nullptr) {
    setup_.progress->ResetAbort();
    setup_.progress->SetRange(0, 47);
    setup_.progress->SetPosition(1);
  }
  replies_.Reset();
  const int r = Connection(address);
  Log("\r\njob done.\r\n");
  return r;
}

int Job::Connection(const std::string& address) {
  Log("create control socket");
  control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (control_ < 0) {
    Log("socket creation failed\r\n");
    return -1;
  }
  uint32_t host = 0;
  if (!ParseModuleAddress(address, host)) {
    Log(Format("invalid IPv4Address: %.16s", address.c_str()));
    CloseControl();
    return -5;
  }
  controlPeer_ = host;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(setup_.port);
  to.sin_addr.s_addr = htonl(host);
  state_ = kFtpConnecting;
  if (::connect(control_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      Log("connect failed: " + SocketErrorText(errno));
      CloseControl();
      return -6;
    }
  } else {
    state_ = kFtpConnected;
  }
  Log("please wait ...");
  while (state_ == kFtpConnecting) {
    Step();
    Dispatch();
    if (Aborted()) {
      state_ = kFtpConnectAborted;
      Log("\r\nFATAL: connect aborted by user.");
      CloseControl();
      return 1;
    }
    if (state_ != kFtpConnecting) break;
    Sleep(kStepMs);
  }
  int r = -1;
  if (state_ == kFtpConnected) {
    Step();
    Log(Format("client connected to %.16s.", address.c_str()));
    r = Session();
  }
  CloseData(false);
  Step();
  CloseControl();
  return r;
}

int Job::Session() {
  Log("\r\n###### FTP Start ######\r\n");
  if (WaitReply(220, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 220 erhalten.");
    return -1;
  }
  if (Send("USER " + setup_.user + "\r\n") != 0) {
    Log("\r\nFATAL: unable to send login data.");
    return -2;
  }
  if (WaitReply(331, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 331 erhalten.");
    return -3;
  }
  if (Send("PASS " + setup_.password + "\r\n", "PASS") != 0) {
    Log("\r\nFATAL: unable to send password.");
    return -4;
  }
  if (WaitReply(230, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 230 erhalten.");
    return -5;
  }
  replies_.ClearQueue();
  int r = Transfer();
  if (Send("QUIT\r\n") != 0) {
    Log("\r\nFATAL: unable to send QUIT.");
    r = -18;
  } else if (WaitReply(221, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 221 erhalten.");
  }
  if (r == -15 && WaitReply(226, kReplyMs) == 0 &&
      (kind_ == FtpJob::Store || WaitDataEnd(kReplyMs))) {
    Log("\r\nOK: Reply 226 nun doch erhalten.");
    r = 0;
  }
  if (kind_ == FtpJob::Retrieve && file_) {
    if (r == 0 && !dataWriteFailed_ && file_->Commit()) {
      file_.reset();
    } else {
      if (r == 0) {
        Log("\r\nFATAL: unable to write file. " + file_->Error());
        r = -12;
      }
      file_->Abandon();
      file_.reset();
    }
  }
  Log("\r\n###### FTP Ende ######\r\n");
  return r;
}

int Job::Transfer() {
  if (Send("PWD\r\n") != 0) {
    Log("\r\nFATAL: unable to get directory.");
    return -6;
  }
  if (WaitReply(257, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 257 erhalten.");
    return -7;
  }
  replies_.ClearPassive();
  if (Send("PASV\r\n") != 0) {
    Log("\r\nFATAL: unable to send PASV command.");
    return -8;
  }
  if (WaitReply(227, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 227 erhalten.");
    return -9;
  }
  state_ = kFtpDataConnecting;
  if (!OpenDataSocket()) {
    state_ = kFtpConnected;
    Log("\r\nFATAL: unable to get data socket.");
    return -10;
  }
  replies_.ClearQueue();
  while (state_ == kFtpDataConnecting && !dataConnectFailed_) {
    Step();
    Dispatch();
    if (Aborted()) {
      state_ = kFtpDataConnectAborted;
      Log("\r\nFATAL: connect aborted by user.");
      state_ = kFtpConnected;
      return 1;
    }
    if (state_ != kFtpDataConnecting || dataConnectFailed_) break;
    Sleep(kStepMs);
  }
  if (state_ != kFtpDataConnected) {
    state_ = kFtpConnected;
    Log("\r\nFATAL: unable to connect data socket.");
    return -11;
  }
  Log("\r\nData socket connected.");
  state_ = kFtpConnected;
  Step();
  replies_.ClearQueue();
  return kind_ == FtpJob::Retrieve ? Retrieve() : Store();
}

int Job::Retrieve() {
  file_.emplace();
  if (!file_->Open(path_)) {
    file_.reset();
    Log("\r\nFATAL: unable to open file.");
    return -12;
  }
  if (Send(std::string("RETR ") + kFtpRemoteFile + "\r\n") != 0) {
    Log("\r\nFATAL: unable to send read command.");
    return -14;
  }
  if (WaitReply(150, kReplyMs, kDataAlreadyOpen) != 0) {
    Log("\r\nFATAL: keine Reply 150 erhalten.");
    return -13;
  }
  const auto start = clock_.Now();
  if (WaitReply(226, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 226 erhalten.");
    return -15;
  }
  const auto used = std::chrono::duration_cast<Ms>(clock_.Now() - start).count();
  if (!WaitDataEnd(std::max(0, kReplyMs - static_cast<int>(used)))) {
    Log("\r\nFATAL: data connection not ended after Reply 226.");
    return -15;
  }
  return 0;
}

int Job::Store() {
  std::string bytes;
  {
    zeldra::CInputFile in;
    if (!in.Open(path_, zeldra::InputKind::kMasterObjects) || !in.ReadAll(bytes)) {
      Log("\r\nFATAL: unable to read file." + path_ + "\r\n" + in.Reason());
      return -12;
    }
  }
  const auto size = static_cast<unsigned>(bytes.size());
  Send(Format("ALLO %u\r\n", size));
  if (WaitReply(200, kReplyMs) == 0) {
    Log("\r\nReply 200 erhalten.");
  } else if (replies_.Take(202)) {
    Log("\r\nReply 202 erhalten.");
  }
  if (replies_.Take(501)) {
    Log("\r\nReply 501 erhalten.");
    return -12;
  }
  replies_.ClearQueue();
  if (Send(std::string("STOR ") + kFtpRemoteFile + "\r\n") != 0) {
    Log("\r\nFATAL: unable to send read command.");
    return -12;
  }
  if (WaitReply(150, kLongReplyMs, kDataAlreadyOpen) != 0) {
    Log("\r\nFATAL: keine Reply 150 erhalten.");
    return -13;
  }
  replies_.ClearQueue();
  size_t sent = 0;
  int idle = 0;
  while (sent < bytes.size() && data_ >= 0) {
    const ssize_t n = ::send(data_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      idle = 0;
    } else if (n < 0 && errno == EAGAIN && ++idle <= kLongReplyMs / kStepMs) {
      Sleep(kStepMs);
      Dispatch();
    } else {
      break;
    }
  }
  if (sent < bytes.size()) {
    Log("\r\nsocket send failed..");
    Log(Format("\r\nfile data sent (%u of %u) to socket.", static_cast<unsigned>(sent), size));
    CloseData(true);
    return -12;
  }
  Log(Format("\r\nfile data sent (%u of %u) to socket.", static_cast<unsigned>(sent), size));
  Sleep(20);
  Sleep(20);
  if (::shutdown(data_, SHUT_WR) != 0) CloseData(false);
  Log("\r\ndata socket shutdown.");
  if (WaitReply(226, kLongReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 226 erhalten.");
    return -15;
  }
  return 0;
}

}  // namespace

int RunFtpJob(const FtpJobSetup& setup, const std::string& address, FtpJob job,
              const std::string& localPath) {
  Job j(setup, job, localPath);
  return j.Run(address);
}

}  // namespace transfer::fieldbus
