/*
 * Serves one simulated PLC over TCP or a pseudo-terminal from a single background thread. A start
 * call opens the descriptors, then the thread polls them, feeds received bytes to the responder
 * and carries out the actions it returns: wait, write, drop. Public calls share the PLC model and
 * responder with that thread under mutex_, while control_mutex_ guards starting, stopping and
 * writes to the wake pipe. Where both locks are needed, control_mutex_ is taken first. Sleeping
 * and sending happen without mutex_, so a slow client does not block the other callers.
 */
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvo::sim {

namespace {
// Resetting to -1 makes a second call harmless, so the cleanup paths can close every descriptor
// without knowing which ones were opened.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

// The responder works on plc_ itself, so plc_ has to be constructed first. No lock is needed here
// because no serving thread exists yet.
Simulator::Simulator(const Scenario& scenario) : plc_(scenario), responder_(plc_) {
  responder_.SetLogLimit(scenario.frame_log_limit);
  for (const Fault& f : scenario.faults) responder_.AddFault(f);
}

// The thread must be joined before the members go: destroying a joinable std::thread ends the
// program.
Simulator::~Simulator() { Stop(); }

// Undoes a half-finished start, so that another start can be tried. Callers build the text, and so
// read errno, before the closes here can overwrite it. Returning false lets them write "return
// Fail(...)".
bool Simulator::Fail(const std::string& text) {
  error_ = text;
  CloseFd(listen_fd_);
  CloseFd(pty_master_);
  CloseFd(pty_slave_);
  CloseFd(wake_pipe_[0]);
  CloseFd(wake_pipe_[1]);
  return false;
}

bool Simulator::StartTcp(uint16_t port, const std::string& bind_address) {
  std::lock_guard control(control_mutex_);
  // A running simulator keeps its descriptors; only the error text tells.
  if (running_) {
    error_ = "simulator already running";
    return false;
  }
  // The address is checked before any descriptor exists, so a bad one needs no cleanup.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, bind_address.c_str(), &addr.sin_addr) != 1) {
    error_ = "not an IPv4 address: " + bind_address;
    return false;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return Fail(Errno("socket"));
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Fail(Errno(("bind " + bind_address + ":" + std::to_string(port)).c_str()));
  }
  if (::listen(listen_fd_, 4) != 0) return Fail(Errno("listen"));
  // With port 0 the system picks the port at bind, so the number is read back from the socket
  // rather than copied from the argument.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  bind_address_ = bind_address;
  return StartThread();
}

bool Simulator::StartPty() {
  std::lock_guard control(control_mutex_);
  if (running_) {
    error_ = "simulator already running";
    return false;
  }
  pty_master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty_master_ < 0) return Fail(Errno("posix_openpt"));
  if (::grantpt(pty_master_) != 0 || ::unlockpt(pty_master_) != 0) return Fail(Errno("unlockpt"));
  char name[128];
  if (::ptsname_r(pty_master_, name, sizeof name) != 0) return Fail(Errno("ptsname"));
  pty_path_ = name;
  ::fcntl(pty_master_, F_SETFL, ::fcntl(pty_master_, F_GETFL) | O_NONBLOCK);
  // Holding the slave open keeps the master from reporting a hang-up while no client has the
  // line open, as a serial port stays there when the cable is unplugged.
  pty_slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty_slave_ < 0) return Fail(Errno("open pty"));
  // Raw mode turns off echo and newline translation, which would otherwise alter binary frames on
  // their way through the line.
  termios t{};
  if (::tcgetattr(pty_slave_, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(pty_slave_, TCSANOW, &t);
  }
  return StartThread();
}

bool Simulator::StartThread() {
  // Non-blocking at both ends: the serving thread can drain the pipe until it is empty, and a
  // waker never hangs on a full one.
  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(Errno("pipe"));
  // Stop() leaves stopping_ set, so the flags are reset before the thread starts; otherwise Run()
  // would return at once after a restart.
  stopping_ = false;
  drop_requested_ = false;
  running_ = true;
  error_.clear();
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Simulator::Stop() {
  std::lock_guard control(control_mutex_);
  if (!running_) return;
  // Set before the wake byte is written, so the woken thread is sure to see it. The descriptors
  // are closed only after the join, because the thread uses them until then.
  stopping_ = true;
  const char c = 's';
  [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &c, 1);
  if (thread_.joinable()) thread_.join();
  CloseClient();
  CloseFd(listen_fd_);
  CloseFd(pty_master_);
  CloseFd(pty_slave_);
  CloseFd(wake_pipe_[0]);
  CloseFd(wake_pipe_[1]);
  running_ = false;
}

std::string Simulator::Endpoint() const {
  if (!pty_path_.empty()) return pty_path_;
  return bind_address_ + ":" + std::to_string(port_);
}

bool Simulator::ClientConnected() const { return connected_; }

void Simulator::SetIdleTimeout(std::chrono::milliseconds timeout) {
  // A negative time-out counts as 0, which is off. The value is stored before the wake-up so that
  // the next CheckIdle() reads it, and it is kept for a later start when nothing runs.
  idle_timeout_ms_ = std::max<int64_t>(0, timeout.count());
  // Wake the serving thread so that its poll takes the new time-out.
  std::lock_guard control(control_mutex_);
  if (!running_) return;
  const char c = 'i';
  [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &c, 1);
}

// Runs before each poll, on the serving thread. It has no effect on a pty, without a client or
// with the time-out off.
int Simulator::CheckIdle() {
  const int64_t idle = idle_timeout_ms_;
  if (idle <= 0 || client_fd_ < 0 || pty_master_ >= 0) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          last_request_ + std::chrono::milliseconds(idle) - std::chrono::steady_clock::now())
          .count();
  // The cast cuts off fractions, so 1 ms is added to wake after the deadline and not just before
  // it: 2.7 ms left becomes 2, and poll waits 3. Longer waits are capped at a minute and simply
  // computed again on the next round.
  if (left > 0) return static_cast<int>(std::min<int64_t>(left + 1, 60000));
  {
    // The lock ends with this block because CloseClient() takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    ++responder_.Counters().idle_drops;
  }
  CloseClient();
  return -1;
}

void Simulator::DropClient() {
  // Under the control lock: Stop() cannot close the wake pipe between the check and the write.
  std::lock_guard control(control_mutex_);
  if (!running_) return;
  drop_requested_ = true;
  const char c = 'd';
  [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &c, 1);
}

// Call without holding mutex_. The link state is reset only if a client was there; on a pty
// connected_ stays as it is.
void Simulator::CloseClient() {
  if (client_fd_ >= 0) {
    std::lock_guard lock(mutex_);
    plc_.ResetLink();
  }
  CloseFd(client_fd_);
  if (pty_master_ < 0) connected_ = false;
}

// Sleeps in slices of at most 10 ms so that Stop() is noticed soon: 25 ms becomes about 10, 10 and
// 5. A drop request is not looked at until the pause is over.
bool Simulator::Pause(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    const std::chrono::steady_clock::duration slice = std::chrono::milliseconds(10);
    std::this_thread::sleep_for(std::min(until - now, slice));
  }
  return false;
}

void Simulator::Run() {
  // A pty has no accept step, so its one connection is counted here, before the first byte is
  // read.
  if (pty_master_ >= 0) {
    {
      std::lock_guard lock(mutex_);
      responder_.NewConnection();
      ++responder_.Counters().connections;
    }
    connected_ = true;
  }
  std::vector<uint8_t> buf(64 * 1024);
  while (!stopping_) {
    const int wait_ms = CheckIdle();
    pollfd fds[3];
    // The slots depend on what is open. Listening with a client gives wake 0, data 1, listener 2;
    // without a client the data and listen indexes are both 1, so the descriptor checks below
    // decide whose slot it is.
    nfds_t n = 0;
    fds[n++] = pollfd{wake_pipe_[0], POLLIN, 0};
    const int data_fd = pty_master_ >= 0 ? pty_master_ : client_fd_;
    const nfds_t data_index = n;
    if (data_fd >= 0) fds[n++] = pollfd{data_fd, POLLIN, 0};
    const nfds_t listen_index = n;
    if (listen_fd_ >= 0) fds[n++] = pollfd{listen_fd_, POLLIN, 0};
    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      char drain[16];
      // Bytes left in the pipe would make the next poll return at once. Their values are not
      // examined; the flags say what is wanted.
      while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
      }
      if (stopping_) break;
      // The exchange comes first so that a request made while no client is connected is used up
      // here and does not hit a later one.
      if (drop_requested_.exchange(false) && client_fd_ >= 0) CloseClient();
    }
    // A client dropped on request above is gone; its descriptor is not read.
    const bool same_client = data_fd == (pty_master_ >= 0 ? pty_master_ : client_fd_);
    if (data_fd >= 0 && same_client && data_index < n && fds[data_index].revents) {
      const ssize_t got = ::read(data_fd, buf.data(), buf.size());
      if (got > 0) {
        std::vector<Responder::Action> actions;
        bool complete = false;
        {
          std::lock_guard lock(mutex_);
          // A changed frame count means that a request was completed. Bytes of an unfinished one
          // leave the idle clock alone, so a half-sent frame cannot hold the connection open.
          const uint64_t before = responder_.FramesSeen();
          responder_.Process(std::span<const uint8_t>(buf.data(), static_cast<std::size_t>(got)),
                             actions);
          complete = responder_.FramesSeen() != before;
        }
        log_changed_.notify_all();
        for (Responder::Action& a : actions) {
          // When stopped during a delay, the remaining actions are discarded.
          if (a.delay_ms > 0 && !Pause(a.delay_ms)) break;
          if (!a.bytes.empty() && !WriteAll(data_fd, a.bytes, pty_master_ < 0)) {
            if (pty_master_ < 0) CloseClient();
            break;
          }
          if (a.drop && pty_master_ < 0) {
            CloseClient();
            break;
          }
        }
        // Taken after the answer has gone out, so delays in answering do not count against the
        // client's idle time.
        if (complete) last_request_ = std::chrono::steady_clock::now();
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (pty_master_ < 0) {
          CloseClient();
        } else {
          // Without this sleep, a pty that keeps reporting an error would make the loop spin.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
    // Handled after the data, so a client that hangs up and reconnects within one round finds its
    // old place already free.
    if (listen_fd_ >= 0 && listen_index < n && (fds[listen_index].revents & POLLIN)) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        std::lock_guard lock(mutex_);
        // One client at a time: a further connection is accepted, counted and closed at once
        // instead of waiting in the backlog.
        if (client_fd_ >= 0) {
          ++responder_.Counters().rejected_connections;
          ::close(fd);
        } else {
          const int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          client_fd_ = fd;
          last_request_ = std::chrono::steady_clock::now();
          connected_ = true;
          responder_.NewConnection();
          ++responder_.Counters().connections;
        }
      }
    }
  }
}

// Sends everything or returns false. If 120 of 300 bytes are taken, the next pass goes on at byte
// 120 and the stall clock restarts. MSG_NOSIGNAL turns a vanished peer into an error return
// instead of SIGPIPE. The caller must not hold mutex_, which is taken here to count a time-out.
bool Simulator::WriteAll(int fd, const std::vector<uint8_t>& bytes, bool is_socket) {
  std::size_t done = 0;
  auto progress = std::chrono::steady_clock::now();
  while (done < bytes.size()) {
    const ssize_t n = is_socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (stopping_) return false;
        const int64_t idle = idle_timeout_ms_;
        if (idle > 0 &&
            std::chrono::steady_clock::now() - progress >= std::chrono::milliseconds(idle)) {
          std::lock_guard lock(mutex_);
          ++responder_.Counters().send_timeouts;
          return false;
        }
        // Waits at most 100 ms at a time so that a stop or a changed idle time-out is noticed
        // while the client takes nothing.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
    progress = std::chrono::steady_clock::now();
  }
  return true;
}

// Applies to bytes processed from now on; actions already handed to the serving thread run
// unchanged.
int Simulator::AddFault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  return responder_.AddFault(fault);
}

bool Simulator::RemoveFault(int id) {
  std::lock_guard lock(mutex_);
  return responder_.RemoveFault(id);
}

void Simulator::ClearFaults() {
  std::lock_guard lock(mutex_);
  responder_.ClearFaults();
}

std::vector<LoggedFrame> Simulator::FrameLog() const {
  std::lock_guard lock(mutex_);
  return {responder_.Log().begin(), responder_.Log().end()};
}

void Simulator::ClearFrameLog() {
  std::lock_guard lock(mutex_);
  responder_.ClearLog();
}

bool Simulator::WaitForLog(const std::function<bool(const std::vector<LoggedFrame>&)>& done,
                           std::chrono::milliseconds timeout) const {
  // Fixed once, so that repeated wake-ups do not lengthen the wait. Waiting releases mutex_, which
  // lets the serving thread add frames.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (true) {
    const std::vector<LoggedFrame> log(responder_.Log().begin(), responder_.Log().end());
    if (done(log)) return true;
    if (log_changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A last look catches a frame logged just as the time ran out.
      const std::vector<LoggedFrame> last(responder_.Log().begin(), responder_.Log().end());
      return done(last);
    }
  }
}

LinkCounters Simulator::Counters() const {
  std::lock_guard lock(mutex_);
  return responder_.Counters();
}

void Simulator::SetTrace(FILE* out) {
  std::lock_guard lock(mutex_);
  responder_.SetTrace(out);
}

std::vector<uint8_t> Simulator::ReadMemory(char letter, uint8_t area, uint32_t address,
                                           std::size_t size) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out(size);
  plc_.Mem().Peek(letter, area, address, out);
  return out;
}

void Simulator::WriteMemory(char letter, uint8_t area, uint32_t address,
                            const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  plc_.Mem().Poke(letter, area, address, bytes);
}

void Simulator::SetRanges(std::vector<MemoryRange> ranges) {
  std::lock_guard lock(mutex_);
  plc_.Mem().SetRanges(std::move(ranges));
}

void Simulator::AddDevice(const std::shared_ptr<Device>& device) {
  std::lock_guard lock(mutex_);
  plc_.Mem().AddDevice(device);
}

uint8_t Simulator::State() {
  std::lock_guard lock(mutex_);
  return plc_.State();
}

void Simulator::SetState(uint8_t code) {
  std::lock_guard lock(mutex_);
  plc_.SetState(code);
}

bool Simulator::LoggedIn() {
  std::lock_guard lock(mutex_);
  return plc_.LoggedIn();
}

std::vector<uint32_t> Simulator::PendingErrors() {
  std::lock_guard lock(mutex_);
  return {plc_.PendingErrors().begin(), plc_.PendingErrors().end()};
}

void Simulator::AddPendingError(uint32_t code) {
  std::lock_guard lock(mutex_);
  plc_.AddPendingError(code);
}

void Simulator::SetSegmentSize(std::size_t n) {
  std::lock_guard lock(mutex_);
  plc_.SetSegmentSize(n);
}

std::optional<std::vector<uint8_t>> Simulator::BootProject() {
  std::lock_guard lock(mutex_);
  return plc_.BootProject();
}

std::string Simulator::BootProjectName() {
  std::lock_guard lock(mutex_);
  // Both calls happen under one lock, so the name belongs to the project that was tested.
  return plc_.BootProject() ? plc_.BootProjectName() : std::string(kNoBootProjectName);
}

void Simulator::SetBootProject(const std::vector<uint8_t>& bytes, const std::string& name) {
  std::lock_guard lock(mutex_);
  plc_.SetBootProject(bytes, name);
}

std::optional<std::vector<uint8_t>> Simulator::FlashFileData(const std::string& name) {
  std::lock_guard lock(mutex_);
  // The data is copied while the lock is held, so the caller keeps no pointer into the PLC.
  if (const auto* f = plc_.FindFlashFile(name)) return f->data;
  return std::nullopt;
}

std::vector<std::string> Simulator::FlashFileNames() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& f : plc_.FlashFiles()) names.push_back(f.name);
  return names;
}

bool Simulator::PutFlashFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  return plc_.PutFlashFile(name, bytes);
}

}  // namespace tarvo::sim
