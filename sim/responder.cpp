/*
 * Answers the request frames of one link the way a PLC would, with faults mixed in on demand.
 * Process feeds received bytes to the frame reader, counts what cannot be used and hands every
 * good frame to Serve. Serve compares the frame with the previous request, logs it, collects the
 * matching faults and then sends busy, repeats the cached answer or runs the PLC model. The
 * previous request, its number and its answer are kept between calls, so a repeated frame does not
 * execute twice once it was served.
 */
#include "sim/responder.h"

#include <algorithm>

#include "sim/protocol.h"
#include "zeldra/channel/frame_decode.h"

namespace tarvo::sim {

namespace {
// Number 0 is left out of the cycle: 5 gives 4, while 1 and 0 both give 255.
constexpr uint8_t PreviousSequence(uint8_t n) { return n <= 1 ? 255 : static_cast<uint8_t>(n - 1); }
}  // namespace

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kBusy:
      return "busy";
    case FaultKind::kStatus:
      return "status";
    case FaultKind::kCorruptCheckWord:
      return "corrupt-check-word";
    case FaultKind::kStaleSequence:
      return "stale-sequence";
    case FaultKind::kSilence:
      return "silence";
    case FaultKind::kDelay:
      return "delay";
    case FaultKind::kDrop:
      return "drop";
  }
  return "?";
}

// Leaves kind untouched when the name is unknown. A new fault kind must be added to this list too,
// or its name is not found.
bool FaultKindFromName(const std::string& name, FaultKind& kind) {
  for (FaultKind k :
       {FaultKind::kBusy, FaultKind::kStatus, FaultKind::kCorruptCheckWord,
        FaultKind::kStaleSequence, FaultKind::kSilence, FaultKind::kDelay, FaultKind::kDrop}) {
    if (name == FaultKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Forgets the previous request, so the first number on the new link is not judged. Faults with
// their use counts, the log and the counters carry on.
void Responder::NewConnection() {
  reader_.Clear();
  have_last_ = false;
  last_request_.clear();
  last_answer_.clear();
  last_served_ = false;
  plc_.ResetLink();
}

// Ids count up from 1 and are not given out again, even after a fault is removed.
int Responder::AddFault(const Fault& fault) {
  faults_.push_back(ActiveFault{next_fault_id_, fault});
  return next_fault_id_++;
}

bool Responder::RemoveFault(int id) {
  const auto it = std::find_if(faults_.begin(), faults_.end(),
                               [id](const ActiveFault& f) { return f.id == id; });
  if (it == faults_.end()) return false;
  faults_.erase(it);
  return true;
}

// A used-up fault stays in the list until it is removed, but is not counted here.
std::size_t Responder::ActiveFaults() const {
  return static_cast<std::size_t>(std::count_if(faults_.begin(), faults_.end(), [](const auto& f) {
    return f.fault.count == kForever || f.used < f.fault.count;
  }));
}

void Responder::Process(std::span<const uint8_t> bytes, std::vector<Action>& actions) {
  reader_.Feed(bytes);
  ReadResult r;
  while (reader_.Next(r)) {
    switch (r.event) {
      case ReadEvent::kSkippedBytes:
        counters_.skipped_bytes += r.skipped;
        if (trace_) std::fprintf(trace_, "rx skipped %zu bytes\n", r.skipped);
        break;
      case ReadEvent::kBadLength:
        ++counters_.bad_lengths;
        if (trace_) std::fprintf(trace_, "rx bad length\n");
        break;
      case ReadEvent::kBadCheckWord:
        ++counters_.bad_check_words;
        // A damaged frame is logged but gets no answer, and the remembered sequence number stays
        // as it was.
        Record(r, false);
        if (trace_) Trace("rx", zeldra::trace::DescribeFrame(r.raw.data(), r.raw.size(), true));
        break;
      case ReadEvent::kFrame:
        Serve(r, actions);
        break;
    }
  }
  if (trace_) std::fflush(trace_);
}

void Responder::Record(const ReadResult& r, bool resent) {
  LoggedFrame f;
  f.index = next_index_++;
  f.time = std::chrono::steady_clock::now();
  f.service = r.frame.code;
  f.sequence = r.frame.sequence;
  f.data = r.frame.data;
  f.check_ok = r.event == ReadEvent::kFrame;
  f.resent = resent;
  // The index has already advanced, so FramesSeen stays right without a log. With a limit of 0 the
  // loop below would pop from an empty deque.
  if (log_limit_ == 0) return;
  while (log_.size() >= log_limit_) log_.pop_front();
  log_.push_back(std::move(f));
}

// Frames are traced in the channel's form (zeldra/channel/frame_decode.h).
void Responder::Trace(const char* direction, const std::string& text) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  std::fputs(zeldra::trace::TraceLine(micros, direction, text).c_str(), trace_);
}

void Responder::TraceAnswer(const std::vector<uint8_t>& wire, const char* note) {
  Trace("tx", zeldra::trace::DescribeFrame(wire.data(), wire.size(), false) + note);
}

void Responder::Serve(const ReadResult& r, std::vector<Action>& actions) {
  const Frame& req = r.frame;
  ++counters_.frames;
  // An odd head is only counted; the request is still served.
  if (req.byte1 != kFrameByte1 || req.byte2 != kFrameByte2 || req.sub != 0) ++counters_.bad_heads;

  bool resent = false;
  // A login opens a session: on a serial line a new client continues where the old one left
  // the line, so its first number is as free as after a connect.
  const bool session_start = req.code == service::kLogIn && r.raw != last_request_;
  // Number 0 skips the comparison, so a repeated frame with number 0 executes again.
  if (req.sequence == 0) {
    ++counters_.sequence_zero;
  } else if (have_last_ && !session_start) {
    // After number 7, the same bytes with 7 are a re-send, other bytes with 7 a reuse, 8 is in
    // order and 9 is a jump.
    if (req.sequence == last_sequence_) {
      if (r.raw == last_request_) {
        resent = true;
        ++counters_.resent_frames;
      } else {
        ++counters_.sequence_reused;
      }
    } else if (req.sequence != NextSequence(last_sequence_)) {
      ++counters_.sequence_jumps;
    }
  }
  // Must be worked out before last_request_ and last_served_ change. A re-send of a request that
  // got busy or silence was not executed yet, so it runs now.
  const bool replay = resent && last_served_;
  have_last_ = true;
  last_sequence_ = req.sequence;
  last_request_ = r.raw;
  Record(r, resent);
  if (trace_) {
    Trace("rx", zeldra::trace::DescribeFrame(r.raw.data(), r.raw.size(), true) +
                    (resent ? " (re-sent)" : ""));
  }

  Action act;
  bool busy = false, silence = false, corrupt = false, stale = false;
  uint8_t add_status = 0, add_info = 0;
  for (ActiveFault& f : faults_) {
    if (f.fault.service != kAnyService && f.fault.service != req.code) continue;
    if (f.fault.count != kForever && f.used >= f.fault.count) continue;
    // With skip 2 and count 1, the first two matching requests pass, the third is hit and later
    // ones find the fault used up.
    if (f.seen++ < f.fault.skip) continue;
    ++f.used;
    ++counters_.faults_applied;
    switch (f.fault.kind) {
      case FaultKind::kBusy:
        busy = true;
        break;
      case FaultKind::kStatus:
        add_status |= f.fault.status;
        add_info |= f.fault.info;
        break;
      case FaultKind::kCorruptCheckWord:
        corrupt = true;
        break;
      case FaultKind::kStaleSequence:
        stale = true;
        break;
      case FaultKind::kSilence:
        silence = true;
        break;
      case FaultKind::kDelay:
        act.delay_ms += f.fault.delay_ms;
        break;
      case FaultKind::kDrop:
        act.drop = true;
        break;
    }
  }
  // Drop wins over the other faults. The request does not reach the PLC model, though a collected
  // delay stays in the action.
  if (act.drop) {
    if (trace_) std::fprintf(trace_, "link dropped\n");
    last_served_ = false;
    actions.push_back(std::move(act));
    return;
  }
  // No action is added, so a delay that matched as well has no effect.
  if (silence) {
    if (trace_) std::fprintf(trace_, "tx (silent)\n");
    last_served_ = false;
    return;
  }

  Frame answer;
  answer.sequence = req.sequence;
  if (busy) {
    answer.code = status::kBusy;
    last_served_ = false;
  } else if (replay) {
    // The cached frame is decoded again so that status and info faults can be added to a repeated
    // answer too.
    FrameReader cached;
    cached.Feed(last_answer_);
    ReadResult c;
    cached.Next(c);
    answer = c.frame;
  } else {
    Answer a = plc_.Execute(req.code, req.data);
    if (a.unknown) ++counters_.unknown_services;
    if (a.malformed) ++counters_.malformed_requests;
    answer.code = a.status;
    answer.sub = a.info;
    answer.data = std::move(a.data);
    last_served_ = true;
  }
  answer.code |= add_status;
  answer.sub |= add_info;
  std::vector<uint8_t> wire = EncodeFrame(answer);
  // The cache is filled before the check word is spoiled below, so a re-send after a corrupted
  // answer repeats the intact frame.
  if (last_served_ && !replay) {
    if (add_status == 0 && add_info == 0) {
      last_answer_ = wire;
    } else {
      Frame clean = answer;
      clean.code = static_cast<uint8_t>(clean.code & ~add_status);
      clean.sub = static_cast<uint8_t>(clean.sub & ~add_info);
      last_answer_ = EncodeFrame(clean);
    }
  }
  // The stale copy goes out first, in the same action, and is not touched by the corrupt fault.
  if (stale) {
    Frame old = answer;
    old.sequence = PreviousSequence(req.sequence);
    std::vector<uint8_t> s = EncodeFrame(old);
    act.bytes.insert(act.bytes.end(), s.begin(), s.end());
    ++counters_.answers;
    if (trace_) TraceAnswer(s, " (stale)");
  }
  if (corrupt) wire[wire.size() - 1] ^= 0x5A;
  act.bytes.insert(act.bytes.end(), wire.begin(), wire.end());
  ++counters_.answers;
  if (trace_) TraceAnswer(wire, corrupt ? " (bad check word)" : "");
  actions.push_back(std::move(act));
}

}  // namespace tarvo::sim
