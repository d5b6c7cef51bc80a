#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <span>
#include <vector>

#include "sim/fault.h"
#include "sim/frame.h"
#include "sim/plc.h"

namespace tarvo::sim {

// One request frame as the PLC received it.
struct LoggedFrame {
  uint64_t index = 0;  // running number since the simulator started
  std::chrono::steady_clock::time_point time;
  uint8_t service = 0;
  uint8_t sequence = 0;
  std::vector<uint8_t> data;
  bool check_ok = true;  // false: dropped for a wrong check word
  bool resent = false;   // the same frame as the one before (same number, same bytes)
};

// What was wrong with the requests, and what the PLC did, since the simulator started.
struct LinkCounters {
  uint64_t connections = 0;
  uint64_t rejected_connections = 0;  // refused while another client was connected
  uint64_t idle_drops = 0;            // clients dropped for no complete request in time
  uint64_t send_timeouts = 0;         // clients dropped for taking no answer bytes in time
  uint64_t frames = 0;                // well-formed requests
  uint64_t answers = 0;               // answer frames sent (stale ones included)
  uint64_t skipped_bytes = 0;         // bytes before a start byte
  uint64_t bad_lengths = 0;           // heads announcing more than 256 data bytes
  uint64_t bad_check_words = 0;
  uint64_t bad_heads = 0;        // byte 1 not 0x01, byte 2 or the sub byte not 0
  uint64_t sequence_zero = 0;    // number 0 sent
  uint64_t sequence_jumps = 0;   // neither the previous number + 1 nor a re-send
  uint64_t sequence_reused = 0;  // the previous number on a different frame
  uint64_t resent_frames = 0;
  uint64_t unknown_services = 0;
  uint64_t malformed_requests = 0;
  uint64_t faults_applied = 0;

  // Everything that means the client broke a rule of the protocol.
  uint64_t ProtocolErrors() const {
    return skipped_bytes + bad_lengths + bad_check_words + bad_heads + sequence_zero +
           sequence_jumps + sequence_reused + malformed_requests;
  }
};

// The PLC side of the link: cuts the received bytes into frames, checks them, keeps the frame
// log and the counters, applies the faults and serves each request through the PLC model.
// Not thread-safe; the simulator calls it under its lock.
class Responder {
 public:
  // What to do for one request, in order: wait, then write the bytes (zero, one or two
  // frames), then close the link when `drop` is set.
  struct Action {
    int delay_ms = 0;
    std::vector<uint8_t> bytes;
    bool drop = false;
  };

  explicit Responder(Plc& plc) : plc_(plc) {}

  void NewConnection();
  // Takes received bytes and appends one action per complete request.
  void Process(std::span<const uint8_t> bytes, std::vector<Action>& actions);

  int AddFault(const Fault& fault);
  bool RemoveFault(int id);
  void ClearFaults() { faults_.clear(); }
  std::size_t ActiveFaults() const;

  const std::deque<LoggedFrame>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  void SetLogLimit(std::size_t n) { log_limit_ = n; }
  uint64_t FramesSeen() const { return next_index_; }

  LinkCounters& Counters() { return counters_; }
  const LinkCounters& Counters() const { return counters_; }
  // Trace lines of every received and sent frame go here; nullptr switches tracing off.
  void SetTrace(FILE* out) { trace_ = out; }

 private:
  struct ActiveFault {
    int id;
    Fault fault;
    int seen = 0;
    int used = 0;
  };
  void Serve(const ReadResult& r, std::vector<Action>& actions);
  void Record(const ReadResult& r, bool resent);
  void Trace(const char* direction, const std::string& text);
  void TraceAnswer(const std::vector<uint8_t>& wire, const char* note);

  Plc& plc_;
  FrameReader reader_;
  bool have_last_ = false;
  uint8_t last_sequence_ = 0;
  std::vector<uint8_t> last_request_;
  std::vector<uint8_t> last_answer_;  // the answer frame of the last served request
  bool last_served_ = false;
  std::vector<ActiveFault> faults_;
  int next_fault_id_ = 1;
  std::deque<LoggedFrame> log_;
  std::size_t log_limit_ = 100000;
  uint64_t next_index_ = 0;
  LinkCounters counters_;
  FILE* trace_ = nullptr;
};

}  // namespace tarvo::sim
