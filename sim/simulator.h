#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/device.h"
#include "sim/fault.h"
#include "sim/plc.h"
#include "sim/responder.h"
#include "sim/scenario.h"
#include "tarvo_version.h"

// tarvo-sim in-process: a simulated Tarvo PLC run-time system on a TCP port or a
// pseudo-terminal, served by one thread of its own. Every public member is thread-safe.

namespace tarvo::sim {

inline constexpr const char* kSimVersion = TARVO_VERSION;
// The program's idle time-out (--idle-timeout) unless told otherwise.
inline constexpr int kDefaultIdleTimeoutSeconds = 10;

class Simulator {
 public:
  explicit Simulator(const Scenario& scenario = Scenario{});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Listens on `bind_address` (IPv4 text) and `port` (0: an ephemeral port, read it with
  // Port()) and starts serving. False with ErrorText() set when the socket cannot be had or
  // the simulator already runs (a running simulator goes on serving).
  bool StartTcp(uint16_t port = 0, const std::string& bind_address = "127.0.0.1");
  // Opens a pseudo-terminal and serves its master side; the client opens PtyPath().
  bool StartPty();
  // Stops serving and closes every descriptor. Idempotent; the destructor calls it.
  void Stop();
  bool Running() const { return running_; }
  const std::string& ErrorText() const { return error_; }

  uint16_t Port() const { return port_; }
  const std::string& PtyPath() const { return pty_path_; }
  // "127.0.0.1:PORT" or the pty path.
  std::string Endpoint() const;

  // A client is connected (TCP), or always true on a pty.
  bool ClientConnected() const;
  // A TCP client that completes no request for `timeout` (since it connected or since its last
  // answer) is dropped, so that a silent or half-sent client does not lock the others out;
  // an answer that the client takes no byte of for `timeout` drops it too (on a pty the answer
  // is given up). Zero, the in-process default, waits for ever. Takes effect at once.
  void SetIdleTimeout(std::chrono::milliseconds timeout);
  // Closes the current client connection from the PLC's side. Like Stop(), never call it from
  // a device, WithPlc() or a WaitForLog() condition: those run under the simulator's lock.
  void DropClient();

  // Faults (see fault.h); returns the rule's id.
  int AddFault(const Fault& fault);
  bool RemoveFault(int id);
  void ClearFaults();

  // The frame log: every request received (bounded by the scenario's frame_log_limit).
  std::vector<LoggedFrame> FrameLog() const;
  void ClearFrameLog();
  // Waits until `done` holds for the log or `timeout` has passed; true when it held. `done`
  // runs under the simulator's lock and must not call the simulator.
  bool WaitForLog(const std::function<bool(const std::vector<LoggedFrame>&)>& done,
                  std::chrono::milliseconds timeout) const;
  LinkCounters Counters() const;

  // Trace every frame to `out` (nullptr: off).
  void SetTrace(FILE* out);

  // Runs `f` on the PLC model under the simulator's lock. Use it for anything the helpers
  // below do not offer; keep it short, the link waits meanwhile.
  template <typename F>
  auto WithPlc(F&& f) {
    std::lock_guard lock(mutex_);
    return f(plc_);
  }

  // Memory as the PLC holds it, ignoring validity ranges (area = top byte of the selector).
  std::vector<uint8_t> ReadMemory(char letter, uint8_t area, uint32_t address, std::size_t size);
  void WriteMemory(char letter, uint8_t area, uint32_t address, const std::vector<uint8_t>& bytes);
  void SetRanges(std::vector<MemoryRange> ranges);
  void AddDevice(const std::shared_ptr<Device>& device);

  uint8_t State();
  void SetState(uint8_t code);
  bool LoggedIn();
  std::vector<uint32_t> PendingErrors();
  void AddPendingError(uint32_t code);
  void SetSegmentSize(std::size_t n);

  // Boot project and flash files; an absent file reads as nullopt.
  std::optional<std::vector<uint8_t>> BootProject();
  std::string BootProjectName();
  void SetBootProject(const std::vector<uint8_t>& bytes, const std::string& name);
  std::optional<std::vector<uint8_t>> FlashFileData(const std::string& name);
  std::vector<std::string> FlashFileNames();
  bool PutFlashFile(const std::string& name, const std::vector<uint8_t>& bytes);

 private:
  void Run();
  bool StartThread();
  void ServeClient(int fd, bool is_socket);
  bool WriteAll(int fd, const std::vector<uint8_t>& bytes, bool is_socket);
  void CloseClient();
  // Drops the client when its idle time-out has run out; the poll time-out (ms, -1: none)
  // until it would otherwise.
  int CheckIdle();
  // Waits `ms` unless the simulator is stopped meanwhile (then false).
  bool Pause(int ms);
  bool Fail(const std::string& text);

  mutable std::mutex mutex_;
  mutable std::condition_variable log_changed_;
  // Serialises starting, stopping and the wake-pipe writes of DropClient(), so that no call
  // writes to a descriptor that Stop() has closed (and the system may have handed out again).
  std::mutex control_mutex_;
  Plc plc_;
  Responder responder_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> drop_requested_{false};
  int listen_fd_ = -1;
  int client_fd_ = -1;
  int pty_master_ = -1;
  int pty_slave_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> connected_{false};
  std::atomic<int64_t> idle_timeout_ms_{0};
  // When the client connected or was last answered (serving thread only).
  std::chrono::steady_clock::time_point last_request_;
  uint16_t port_ = 0;
  std::string bind_address_;
  std::string pty_path_;
  std::string error_;
};

}  // namespace tarvo::sim
