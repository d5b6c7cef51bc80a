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
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "transfer/common/file_writer.h"
#include "transfer/common/files.h"
#include "transfer/common/text.h"
#include "zeldra/input_file.h"

namespace transfer::fieldbus {

namespace {

using Ms = std::chrono::milliseconds;
constexpr int kStepMs = 50;
constexpr int kReplyMs = 2000;
constexpr int kLongReplyMs = 5000;
constexpr size_t kReceivePiece = 2000;      // control data per receive
constexpr int kControlReceivesPerTurn = 4;  // so that a flood still leaves the loop a turn
constexpr size_t kDataPiece = 256 * 1024;   // data per receive
constexpr size_t kDataPerTurn = 4 << 20;    // data per turn of the loop
constexpr size_t kFileBuffer = 1 << 20;     // retrieved data written in blocks of this size
// Servers that see the passive connection open before STOR or RETR answer 125 in place of
// 150; both start the transfer.
constexpr int kDataAlreadyOpen = 125;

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
      return Printf("WSA_Error=%d", error) + "\r\n";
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
    // Up to four digits are consumed so that a fourth one is seen and refused below; this also
    // keeps `part` at 9999 or less, far from overflow.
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
  // An unfinished line of an earlier connection would otherwise be glued to the front of the next
  // greeting.
  partial_.clear();
  passiveValid_ = false;
}

// TCP may split a reply anywhere, so partial_ carries the rest into the next call: "22" followed
// by "0 ready\r\n" still gives one line. CR and LF each end a line, and the empty line between
// them is skipped.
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

// Queues the code of a line that starts with three digits. The fourth character is not looked at,
// so "230-" and "230 " lines of one reply each add an entry; callers clear the queue between steps
// to drop such extras.
void CFtpReplyParser::Line(const std::string& line) {
  if (line.size() < 3) return;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return;
    code = code * 10 + (line[i] - '0');
  }
  // 0 marks a free slot. When no slot is free, the code is dropped.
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
  // Seven conversions mean six numbers and the closing bracket. For (192,168,0,5,19,137) the port
  // is 19 x 256 + 137 = 5001. A malformed 227 still has its code in the queue but leaves the
  // passive fields untouched.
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

// Finds the code wherever it stands in the queue and frees its slot, so each received reply
// satisfies one wait and other codes stay for later.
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

// What a wait ended with besides its code.
constexpr int kWaitTimedOut = -1;
constexpr int kWaitState = -2;
constexpr int kWaitAborted = -3;
constexpr int kWaitDataFailed = -4;

class Job {
 public:
  Job(const FtpJobSetup& setup, FtpJob kind, const std::string& localPath)
      : setup_(setup),
        clock_(setup.clock != nullptr ? *setup.clock : zeldra::SystemClock()),
        // Only on the real clock may poll itself wait; a virtual clock moves by the turn.
        realTime_(&clock_ == &zeldra::SystemClock()),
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
  // The bar moves at most once per 50 ms, however quickly the turns follow each other.
  void Step() {
    ++steps_;
    const auto now = clock_.Now();
    if (setup_.progress == nullptr || (shown_ && now - lastShown_ < Ms(kStepMs))) return;
    shown_ = true;
    lastShown_ = now;
    setup_.progress->SetPosition(steps_ & 0x2F);
  }
  // One turn of the loop: the pump, the sockets' readiness within `ms` (at once when one is
  // ready; on a virtual clock the turn takes `ms` of its time), their events. With
  // `wantWrite` the data socket is watched for room to send; true when it has some.
  bool Turn(int ms, bool wantWrite = false);
  void ControlEvents(short revents);
  void DataEvents(short revents);
  void ReceiveControl();
  void ReceiveData();
  bool FlushFile();
  void DataFailed(const std::string& why);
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
  bool SendAll(std::string_view bytes, size_t& sent);
  bool OpenDataSocket();
  int Send(const std::string& command, const char* logged = nullptr);
  // Waits for one of `codes`: 0 with the code taken in `got`, else a kWait... value.
  int WaitReply(std::initializer_list<int> codes, int ms, int* got = nullptr);
  // WaitReply for one code: 0, 1 when the user aborted, else `failure` after logging the
  // missing reply.
  int Expect(int code, int ms, int failure, int alternative = 0);
  bool WaitDataEnd(int ms);
  Ms Left(zeldra::IClock::TimePoint deadline) {
    return std::chrono::duration_cast<Ms>(deadline - clock_.Now());
  }

  const FtpJobSetup& setup_;
  zeldra::IClock& clock_;
  bool realTime_;
  FtpJob kind_;
  std::string path_;
  int control_ = -1;
  int data_ = -1;
  int state_ = 0;
  bool dataConnectFailed_ = false;
  bool dataEnded_ = false;
  bool dataFailed_ = false;  // a receive error or too much data: the retrieve fails
  bool aborted_ = false;
  size_t controlBytes_ = 0;          // since the last command
  uint64_t received_ = 0;            // data bytes of the retrieve
  std::unique_ptr<char[]> pending_;  // retrieved data not yet written: kFileBuffer bytes
  size_t pendingSize_ = 0;
  bool fileFailed_ = false;
  std::optional<CReplacingFile> file_;
  CFtpReplyParser replies_;
  uint32_t controlPeer_ = 0;
  long steps_ = 0;
  bool shown_ = false;
  zeldra::IClock::TimePoint lastShown_{};
};

void Job::CloseData(bool abortive) {
  if (data_ < 0) return;
  if (abortive) {
    // Linger with a zero timeout makes close reset the connection. The server then sees a broken
    // transfer, not the normal end of stream that would pass for a complete file.
    const linger hard{1, 0};
    ::setsockopt(data_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(data_);
  data_ = -1;
}

bool Job::Turn(int ms, bool wantWrite) {
  if (setup_.pump) setup_.pump();
  pollfd fds[2] = {{control_, POLLIN, 0}, {data_, POLLIN, 0}};
  if (state_ == kFtpConnecting) fds[0].events |= POLLOUT;
  if (state_ == kFtpDataConnecting || wantWrite) fds[1].events |= POLLOUT;
  if (dataEnded_ && !wantWrite) fds[1].fd = -1;
  const int ready = ::poll(fds, 2, realTime_ ? std::max(ms, 0) : 0);
  if (!realTime_ && ms > 0) clock_.SleepFor(Ms(ms));
  if (ready <= 0) return false;
  if (fds[0].fd >= 0 && fds[0].revents != 0) ControlEvents(fds[0].revents);
  if (fds[1].fd < 0 || data_ < 0 || fds[1].revents == 0) return false;
  if (wantWrite && state_ != kFtpDataConnecting) {
    return (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
  }
  DataEvents(fds[1].revents);
  return false;
}

// SO_ERROR yields the outcome of a finished connect, 0 meaning success; a failing getsockopt
// counts as a failed connect.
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
  // Reached in the same call after a successful connect, since the server's greeting may already
  // be there.
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReceiveControl();
}

void Job::ReceiveControl() {
  char buffer[kReceivePiece + 1];
  for (int i = 0; i < kControlReceivesPerTurn && control_ >= 0; ++i) {
    const ssize_t n = ::recv(control_, buffer, kReceivePiece, 0);
    if (n > 0) {
      buffer[n] = '\0';
      Log("\r\n<< " + std::string(buffer, static_cast<size_t>(n)));
      controlBytes_ += static_cast<size_t>(n);
      if (controlBytes_ > kFtpReplyLimit) {
        Log(Printf("\r\nFATAL: more than %u bytes of reply; connection closed.",
                   static_cast<unsigned>(kFtpReplyLimit)));
        state_ = kFtpClosed;
        CloseControl();
        return;
      }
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
      // state_ stays at kFtpDataConnecting here; this flag is what ends the connect loop in
      // Transfer.
      dataConnectFailed_ = true;
      CloseData(false);
      return;
    }
  }
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReceiveData();
}

void Job::DataFailed(const std::string& why) {
  Log(why);
  dataFailed_ = true;
  dataEnded_ = true;
  CloseData(true);
}

bool Job::FlushFile() {
  if (pendingSize_ > 0 && file_ && !fileFailed_) {
    fileFailed_ = !file_->Write(pending_.get(), pendingSize_);
  }
  pendingSize_ = 0;
  return !fileFailed_;
}

void Job::ReceiveData() {
  if (!file_) {
    // Data outside a retrieve are read and dropped, a turn's worth at a time.
    char drop[4096];
    for (size_t turn = 0; turn < kDataPerTurn; turn += sizeof drop) {
      const ssize_t n = ::recv(data_, drop, sizeof drop, 0);
      if (n > 0) continue;
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        dataEnded_ = true;
        CloseData(false);
      }
      return;
    }
    return;
  }
  if (!pending_) pending_ = std::make_unique_for_overwrite<char[]>(kFileBuffer);
  size_t turn = 0;
  while (turn < kDataPerTurn && data_ >= 0) {
    if (pendingSize_ + kDataPiece > kFileBuffer) FlushFile();
    const ssize_t n = ::recv(data_, pending_.get() + pendingSize_, kDataPiece, 0);
    if (n > 0) {
      pendingSize_ += static_cast<size_t>(n);
      received_ += static_cast<uint64_t>(n);
      turn += static_cast<size_t>(n);
      if (received_ > setup_.retrieveLimit) {
        DataFailed(Printf("\r\nFATAL: more than %llu bytes of data; retrieve stopped.",
                          static_cast<unsigned long long>(setup_.retrieveLimit)));
        return;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0) {
      DataFailed(" ..SOCKET_ERROR on recv() " + SocketErrorText(errno));
      return;
    }
    // The end of the data: the Part's lines once per transfer.
    FlushFile();
    const auto total = static_cast<unsigned long long>(received_);
    Log(Printf("\r\n<< %llu Byte Data.", total));
    Log(Printf("\r\nDATA socket got %llu byte.", total));
    if (!fileFailed_) Log(Printf(" Written %llu byte to file.", total));
    Log("\r\nClose WM_QXA_DATA_SOCKET");
    dataEnded_ = true;
    // Closed at once: a server may hold its 226 until the client has closed its end.
    CloseData(false);
    return;
  }
}

int Job::Send(const std::string& command, const char* logged) {
  Log("\r\n>> " + (logged != nullptr ? std::string(logged) : command));
  if (control_ < 0) return -1;
  controlBytes_ = 0;
  size_t at = 0;
  const auto deadline = clock_.Now() + Ms(kReplyMs);
  while (at < command.size()) {
    const ssize_t n = ::send(control_, command.data() + at, command.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && Left(deadline).count() > 0) {
      pollfd fd{control_, POLLOUT, 0};
      ::poll(&fd, 1, realTime_ ? kStepMs : 0);
      if (!realTime_) clock_.SleepFor(Ms(kStepMs));
    } else {
      return -1;
    }
  }
  return 0;
}

int Job::WaitReply(std::initializer_list<int> codes, int ms, int* got) {
  const auto take = [&] {
    for (int code : codes) {
      if (replies_.Take(code)) {
        if (got != nullptr) *got = code;
        return true;
      }
    }
    return false;
  };
  if (ms == 0) return take() ? 0 : kWaitTimedOut;
  const auto deadline = clock_.Now() + Ms(ms);
  for (;;) {
    if (take()) return 0;
    if (Aborted()) {
      aborted_ = true;
      return kWaitAborted;
    }
    if (dataFailed_) return kWaitDataFailed;
    if (state_ != kFtpConnected && state_ != kFtpClosed) return kWaitState;
    const Ms left = Left(deadline);
    // A closed control connection brings nothing more.
    if (left.count() <= 0 || control_ < 0) return kWaitTimedOut;
    Turn(static_cast<int>(std::min<Ms::rep>(left.count(), kStepMs)));
    Step();
  }
}

int Job::Expect(int code, int ms, int failure, int alternative) {
  const int w = alternative != 0 ? WaitReply({code, alternative}, ms) : WaitReply({code}, ms);
  if (w == 0) return 0;
  if (w == kWaitAborted) {
    Log("\r\nFATAL: aborted by user.");
    return 1;
  }
  if (w != kWaitDataFailed) Log(Printf("\r\nFATAL: keine Reply %d erhalten.", code));
  return failure;
}

// After 226 of a retrieve: the data socket is read to its end within `ms`.
bool Job::WaitDataEnd(int ms) {
  const auto deadline = clock_.Now() + Ms(ms);
  for (;;) {
    if (dataEnded_ || data_ < 0) return dataEnded_ && !dataFailed_;
    const Ms left = Left(deadline);
    if (left.count() <= 0 || Aborted()) return false;
    Turn(static_cast<int>(std::min<Ms::rep>(left.count(), kStepMs)));
  }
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
    Log(Printf("\r\npassive address %u.%u.%u.%u differs from the control peer; using the peer.",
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
    return FTP_NO_CONNECTION;
  }
  uint32_t host = 0;
  if (!ParseModuleAddress(address, host)) {
    Log(Printf("invalid IPv4Address: %.16s", address.c_str()));
    CloseControl();
    return FTP_NO_230;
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
      return FTP_PWD_NOT_SENT;
    }
  } else {
    state_ = kFtpConnected;
  }
  Log("please wait ...");
  // No time limit: the connection completes or fails, or the user aborts.
  while (state_ == kFtpConnecting) {
    Step();
    if (Aborted()) {
      state_ = kFtpConnectAborted;
      Log("\r\nFATAL: connect aborted by user.");
      CloseControl();
      return 1;
    }
    Turn(kStepMs);
  }
  int r = FTP_NO_CONNECTION;
  if (state_ == kFtpConnected) {
    Step();
    Log(Printf("client connected to %.16s.", address.c_str()));
    r = Session();
  }
  CloseData(false);
  Step();
  CloseControl();
  return r;
}

int Job::Session() {
  Log("\r\n###### FTP Start ######\r\n");
  int r = Expect(220, kReplyMs, FTP_NO_CONNECTION);
  if (r == 0 && Send("USER " + setup_.user + "\r\n") != 0) {
    Log("\r\nFATAL: unable to send login data.");
    r = FTP_USER_NOT_SENT;
  }
  if (r == 0) r = Expect(331, kReplyMs, FTP_NO_331);
  if (r == 0 && Send("PASS " + setup_.password + "\r\n", "PASS") != 0) {
    Log("\r\nFATAL: unable to send password.");
    r = FTP_PASS_NOT_SENT;
  }
  if (r == 0) r = Expect(230, kReplyMs, FTP_NO_230);
  if (r != 0) return r;
  replies_.ClearQueue();
  // The configuration is binary: the default type (ASCII) would change its line ends.
  if (Send("TYPE I\r\n") != 0) {
    Log("\r\nFATAL: unable to send TYPE I.");
    r = FTP_NO_BINARY_TYPE;
  } else {
    r = Expect(200, kReplyMs, FTP_NO_BINARY_TYPE);
  }
  if (r == 0) {
    replies_.ClearQueue();
    r = Transfer();
  }
  if (Send("QUIT\r\n") != 0) {
    Log("\r\nFATAL: unable to send QUIT.");
    if (r != 1) r = FTP_QUIT_NOT_SENT;
  } else if (!aborted_ && WaitReply({221}, kReplyMs) != 0) {
    Log("\r\nFATAL: keine Reply 221 erhalten.");
  }
  if (r == FTP_NO_226 && !dataFailed_ && !aborted_ && WaitReply({226}, kReplyMs) == 0 &&
      (kind_ == FtpJob::Store || WaitDataEnd(kReplyMs))) {
    Log("\r\nOK: Reply 226 nun doch erhalten.");
    r = 0;
  }
  if (kind_ == FtpJob::Retrieve && file_) {
    if (r == 0 && FlushFile() && file_->Commit()) {
      file_.reset();
    } else {
      if (r == 0) {
        Log("\r\nFATAL: unable to write file. " + file_->Error());
        r = FTP_FILE_FAILED;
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
    return FTP_PWD_NOT_SENT;
  }
  if (const int r = Expect(257, kReplyMs, FTP_NO_257); r != 0) return r;
  replies_.ClearPassive();
  if (Send("PASV\r\n") != 0) {
    Log("\r\nFATAL: unable to send PASV command.");
    return FTP_PASV_NOT_SENT;
  }
  if (const int r = Expect(227, kReplyMs, FTP_NO_227); r != 0) return r;
  state_ = kFtpDataConnecting;
  if (!OpenDataSocket()) {
    state_ = kFtpConnected;
    Log("\r\nFATAL: unable to get data socket.");
    return FTP_NO_DATA_SOCKET;
  }
  replies_.ClearQueue();
  // No time limit, as for the control connection.
  while (state_ == kFtpDataConnecting && !dataConnectFailed_) {
    Step();
    if (Aborted()) {
      state_ = kFtpDataConnectAborted;
      Log("\r\nFATAL: connect aborted by user.");
      state_ = kFtpConnected;
      aborted_ = true;
      return 1;
    }
    Turn(kStepMs);
  }
  if (state_ != kFtpDataConnected) {
    state_ = kFtpConnected;
    Log("\r\nFATAL: unable to connect data socket.");
    return FTP_NO_DATA_CONNECTION;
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
    return FTP_FILE_FAILED;
  }
  if (Send(std::string("RETR ") + kFtpRemoteFile + "\r\n") != 0) {
    Log("\r\nFATAL: unable to send read command.");
    return FTP_RETR_NOT_SENT;
  }
  if (const int r = Expect(150, kReplyMs, FTP_NO_150, kDataAlreadyOpen); r != 0) return r;
  // The 226 may come before the last data: the data then end within what is left of the wait.
  const auto deadline = clock_.Now() + Ms(kReplyMs);
  if (const int r = Expect(226, kReplyMs, FTP_NO_226); r != 0) {
    if (dataFailed_) Log("\r\nFATAL: the data connection failed; the file is not kept.");
    return r;
  }
  if (!WaitDataEnd(static_cast<int>(std::max<Ms::rep>(0, Left(deadline).count())))) {
    if (Aborted()) {
      aborted_ = true;
      Log("\r\nFATAL: aborted by user.");
      return 1;
    }
    Log(dataFailed_ ? "\r\nFATAL: the data connection failed; the file is not kept."
                    : "\r\nFATAL: data connection not ended after Reply 226.");
    return FTP_NO_226;
  }
  return 0;
}

// Sends `bytes` on the data socket as fast as it takes them; false when the connection fails,
// the user aborts or it takes nothing for the long reply limit.
bool Job::SendAll(std::string_view bytes, size_t& sent) {
  auto idleUntil = clock_.Now() + Ms(kLongReplyMs);
  while (sent < bytes.size() && data_ >= 0) {
    const ssize_t n = ::send(data_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      idleUntil = clock_.Now() + Ms(kLongReplyMs);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Aborted()) {
      aborted_ = true;
      return false;
    }
    const Ms left = Left(idleUntil);
    if (left.count() <= 0) return false;
    Turn(static_cast<int>(std::min<Ms::rep>(left.count(), kStepMs)), true);
  }
  return sent == bytes.size();
}

int Job::Store() {
  zeldra::CFileBytes bytes;
  {
    zeldra::CInputFile in;
    if (!in.Open(path_, zeldra::InputKind::kMasterObjects) || !in.ReadAll(bytes)) {
      Log("\r\nFATAL: unable to read file." + path_ + "\r\n" + in.Reason());
      return FTP_FILE_FAILED;
    }
  }
  const auto size = static_cast<unsigned>(bytes.size());
  Send(Printf("ALLO %u\r\n", size));
  // 202 ("superfluous") answers ALLO as well as 200 does; neither is required.
  int got = 0;
  if (WaitReply({200, 202, 501}, kReplyMs, &got) == kWaitAborted) {
    Log("\r\nFATAL: aborted by user.");
    return 1;
  }
  if (got == 200) Log("\r\nReply 200 erhalten.");
  if (got == 202 || (got != 200 && replies_.Take(202))) Log("\r\nReply 202 erhalten.");
  if (got == 501 || replies_.Take(501)) {
    Log("\r\nReply 501 erhalten.");
    return FTP_FILE_FAILED;
  }
  replies_.ClearQueue();
  if (Send(std::string("STOR ") + kFtpRemoteFile + "\r\n") != 0) {
    Log("\r\nFATAL: unable to send read command.");
    return FTP_FILE_FAILED;
  }
  if (const int r = Expect(150, kLongReplyMs, FTP_NO_150, kDataAlreadyOpen); r != 0) return r;
  replies_.ClearQueue();
  size_t sent = 0;
  if (!SendAll(bytes.View(), sent)) {
    if (aborted_) {
      Log("\r\nFATAL: aborted by user.");
      CloseData(true);
      return 1;
    }
    Log("\r\nsocket send failed..");
    Log(Printf("\r\nfile data sent (%u of %u) to socket.", static_cast<unsigned>(sent), size));
    CloseData(true);
    return FTP_FILE_FAILED;
  }
  Log(Printf("\r\nfile data sent (%u of %u) to socket.", static_cast<unsigned>(sent), size));
  // The sending side's end follows the data in the connection: no pause is needed first.
  if (::shutdown(data_, SHUT_WR) != 0) CloseData(false);
  Log("\r\ndata socket shutdown.");
  // Given back while the server takes in the last of it.
  bytes = zeldra::CFileBytes();
  return Expect(226, kLongReplyMs, FTP_NO_226);
}

}  // namespace

// Blocks until the job has ended and returns 0 on success, 1 after a user abort during a connect,
// or a negative code.
int RunFtpJob(const FtpJobSetup& setup, const std::string& address, FtpJob job,
              const std::string& localPath) {
  Job j(setup, job, localPath);
  return j.Run(address);
}

}  // namespace transfer::fieldbus
