#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "transfer/fieldbus/progress_view.h"
#include "zeldra/clock.h"

// The small FTP client of the master module: one control connection, passive mode, binary
// type, one data connection, one file per job (store or retrieve "ECM_CFG.ECT"), with a
// detailed dialogue log. It runs on the calling thread on POSIX non-blocking sockets: each
// turn of its loop runs the pump, waits for the sockets' readiness (at most 50 ms, less when
// a limit ends sooner) and turns it into read, connect and close events. Every limit is a
// deadline on the given clock; on a virtual clock a turn takes 50 ms of its time. What a
// server sends is bounded: a reply by kFtpReplyLimit bytes, a retrieved file by the job's
// retrieve limit.

namespace transfer::fieldbus {

inline constexpr const char* kFtpRemoteFile = "ECM_CFG.ECT";
// The control bytes a server may send between two commands (a reply and its continuation
// lines); more ends the job as if the reply had not come.
inline constexpr size_t kFtpReplyLimit = 64 * 1024;
// The default limit of a retrieved file (FtpRetrieveLimitMiB): far above the largest
// configuration the module holds.
inline constexpr int kFtpDefaultRetrieveLimitMiB = 64;
// Results of RunFtpJob.
enum FtpResult : int {
  FTP_OK = 0,
  FTP_ABORTED = 1,         // aborted by the user
  FTP_NO_CONNECTION = -1,  // control socket or connection failed, or no 220
  FTP_USER_NOT_SENT = -2,
  FTP_NO_331 = -3,
  FTP_PASS_NOT_SENT = -4,
  FTP_NO_230 = -5,        // also: an invalid module address
  FTP_PWD_NOT_SENT = -6,  // also: the connection failed at once
  FTP_NO_257 = -7,
  FTP_PASV_NOT_SENT = -8,
  FTP_NO_227 = -9,
  FTP_NO_DATA_SOCKET = -10,
  FTP_NO_DATA_CONNECTION = -11,
  FTP_FILE_FAILED = -12,  // local file not opened, read or written; 501 to ALLO; STOR not sent
  FTP_NO_150 = -13,
  FTP_RETR_NOT_SENT = -14,
  FTP_NO_226 = -15,
  FTP_NO_BINARY_TYPE = -16,  // the server did not answer TYPE I with 200
  FTP_QUIT_NOT_SENT = -18,
};

enum class FtpJob { Store, Retrieve };

// Connection states.
enum FtpState : int {
  kFtpConnecting = 21,
  kFtpConnectAborted = 22,
  kFtpDataConnecting = 23,
  kFtpDataConnectAborted = 25,
  kFtpConnected = 50,
  kFtpDataConnected = 60,
  kFtpClosed = 101,
};

// What a job needs besides the address and the file. The account comes from the settings
// (FtpConfigUser, FtpConfigPassword, FtpConfigPort); the password never reaches the log.
struct FtpJobSetup {
  std::string user;
  std::string password;
  uint16_t port = 21;
  uint64_t retrieveLimit = uint64_t{kFtpDefaultRetrieveLimitMiB} << 20;  // bytes
  zeldra::IClock* clock = nullptr;              // nullptr: the system clock
  std::function<void()> pump;                   // dispatches pending events; may be empty
  std::function<void(const std::string&)> log;  // receives every dialogue text as it stands
  std::function<void()> clearLog;
  CFieldbusProgress* progress = nullptr;  // bar and abort flag; may be null
};

// The retrieve limit in bytes for the setting FtpRetrieveLimitMiB (0 or less: the default).
constexpr uint64_t FtpRetrieveLimit(int32_t mib) {
  return uint64_t{static_cast<uint32_t>(mib > 0 ? mib : kFtpDefaultRetrieveLimitMiB)} << 20;
}

// 0 success, 1 aborted by the user (the abort flag is checked by every wait), or -1 .. -18
// (see the job's steps). A retrieved file replaces the local file only on success: a data
// connection that fails or brings more than the retrieve limit fails the job with -15.
int RunFtpJob(const FtpJobSetup& setup, const std::string& address, FtpJob job,
              const std::string& localPath);

// The module address: four decimal octets; 0.0.0.0, 255.255.255.255 and multicast are
// refused. Loopback is accepted. Host order, first octet highest.
bool ParseModuleAddress(const std::string& text, uint32_t& address);

// The text for a socket error, followed by "\r\n".
std::string SocketErrorText(int error);

// The reply parser: lines that begin with three digits give reply codes, queued in four
// slots (0 empty; a code is dropped when all are taken). A line split over receives is
// joined. A 227 line gives the passive address when its "(h1,h2,h3,h4,p1,p2)" holds six
// numbers of at most 255.
class CFtpReplyParser {
 public:
  void Feed(const char* data, size_t length);
  // Removes `code` from the queue; false when it is not queued.
  bool Take(int code);
  void ClearQueue() { queue_.fill(0); }
  void Reset();
  const std::array<int, 4>& Queue() const { return queue_; }
  bool HasPassive() const { return passiveValid_; }
  uint32_t PassiveHost() const { return passiveHost_; }  // h1 highest
  uint16_t PassivePort() const { return passivePort_; }
  void ClearPassive() { passiveValid_ = false; }

 private:
  void Line(const std::string& line);
  std::array<int, 4> queue_{};
  std::string partial_;
  bool passiveValid_ = false;
  uint32_t passiveHost_ = 0;
  uint16_t passivePort_ = 0;
};

}  // namespace transfer::fieldbus
