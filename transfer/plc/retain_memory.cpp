/*
 * Copies 32-bit %MD words between the PLC and a text file, in both directions. An upload collects
 * the text of the words in memory, reading one word at a time over the channel, and replaces the
 * file at the end. A download reads and parses the complete file first, then writes the words one
 * by one, so a bad file is refused before the PLC is touched. Head and WordLine produce exactly
 * what Parse matches, so a change of the format has to be made on both sides. Progress and reasons
 * go to the host, the outcome is the return code.
 */
#include "transfer/plc/retain_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "transfer/common/file_writer.h"
#include "transfer/common/text.h"
#include "transfer/plc/plc_errors.h"
#include "transfer/plc/plc_text.h"
#include "transfer/session/session.h"
#include "zeldra/input_file.h"

namespace transfer {

using plc::TimeText;

namespace {

// Reads a decimal number at `pos`; false without a digit or above 32 bits.
bool ReadDecimal(std::string_view text, size_t& pos, uint32_t& out) {
  // Wider than the result, so that one digit too many can be noticed before it wraps.
  uint64_t n = 0;
  const size_t from = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    n = n * 10 + static_cast<uint64_t>(text[pos] - '0');
    // 4294967295 passes; 4294967296 ends here with `pos` still on its last digit and `out` not
    // set.
    if (n > 0xFFFFFFFFull) return false;
    ++pos;
  }
  out = static_cast<uint32_t>(n);
  return pos > from;
}

// Takes eight digits at most, so the value cannot overflow 32 bits. A ninth digit stays at `pos`,
// where the caller's check for the closing quote then fails.
bool ReadHex(std::string_view text, size_t& pos, uint32_t& out) {
  uint32_t n = 0;
  const size_t from = pos;
  while (pos < text.size() && pos - from < 8) {
    const char c = text[pos];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    n = (n << 4) | static_cast<uint32_t>(d);
    ++pos;
  }
  out = n;
  return pos > from;
}

// Moves `pos` past the literal on a match and leaves it alone otherwise. `pos` must not exceed the
// text's size, or substr throws; a text that ends too early simply does not match.
bool Expect(std::string_view text, size_t& pos, std::string_view literal) {
  if (text.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  return true;
}

// The number has to fill the whole trimmed text: "12x", an empty field and "- end -" all give the
// fallback.
uint32_t NumberOr(const std::string& text, uint32_t fallback) {
  const std::string t = Trim(text);
  size_t pos = 0;
  uint32_t n = 0;
  if (!ReadDecimal(t, pos, n) || pos != t.size()) return fallback;
  return n;
}

// Judges the most recent response on the channel, so it has to be asked directly after the call in
// question. One of the four bits is enough.
bool AddressMissing(CPcos& channel) {
  unsigned char status = 0;
  unsigned char info = 0;
  channel.GetLastCommResponse(status, info);
  return (status & (0x02 | 0x10 | 0x20 | 0x40)) != 0;
}

}  // namespace

std::string CRetainMemory::Head(uint32_t start, uint32_t end) {
  char text[64];
  std::snprintf(text, sizeof text, "<Remanent a=\"%u\" e=\"%u\">\r\n", start, end);
  return text;
}

std::string CRetainMemory::WordLine(uint32_t address, uint32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, " <md a=\"%u\" v=\"%08X\"/>\r\n", address, value);
  return text;
}

uint32_t CRetainMemory::StartFrom(const std::string& text) { return NumberOr(text, kDefaultStart); }
uint32_t CRetainMemory::EndFrom(const std::string& text) { return NumberOr(text, 0); }

RetainFileContent CRetainMemory::Parse(std::string_view text) {
  RetainFileContent c;
  size_t pos = 0;
  // Matching starts at the first character, so a blank before the head already fails. A head
  // without its end number also returns here, with headOk false and no words.
  if (!Expect(text, pos, "<Remanent a=\"") || !ReadDecimal(text, pos, c.start) ||
      !Expect(text, pos, "\" e=\"") || !ReadDecimal(text, pos, c.end) ||
      !Expect(text, pos, "\">")) {
    return c;
  }
  c.headOk = true;
  static constexpr std::string_view kWord = "<md a=\"";
  for (pos = text.find(kWord, pos); pos != std::string_view::npos; pos = text.find(kWord, pos)) {
    // At most the 32 characters of a word line, clamped at the end of the text.
    const std::string_view line = text.substr(pos, 32);
    // Stepping past the keyword first lets the search go on behind a malformed line, which is
    // skipped without ending the parse.
    pos += kWord.size();
    size_t p = kWord.size();
    RetainWord w;
    // The longest word, a ten-digit address with eight hexadecimal digits, has its closing quote
    // as character 31 and so fits the window. What follows the quote is not checked.
    if (ReadDecimal(line, p, w.address) && Expect(line, p, "\" v=\"") &&
        ReadHex(line, p, w.value) && Expect(line, p, "\"")) {
      c.words.push_back(w);
    }
  }
  return c;
}

// References are kept, so the session's host and channel must outlive this object.
CRetainMemory::CRetainMemory(CSession& session)
    : host_(session.Host()), channel_(session.Channel()) {}

int CRetainMemory::Upload(const std::string& bootFile, uint32_t start, uint32_t end) {
  return UploadTo(FileFor(bootFile), start, end);
}

int CRetainMemory::Download(const std::string& bootFile, uint32_t start, uint32_t end,
                            const bool* cancel) {
  return DownloadFrom(FileFor(bootFile), start, end, cancel);
}

int CRetainMemory::UploadTo(const std::string& retainFile, uint32_t start, uint32_t end) {
  IHost& host = host_;
  CPcos& channel = channel_;
  host.AppendLine("3. Upload remanent memory (..please wait) " + TimeText());
  host.SetStatus(kStatusBootproject, " upload remanent memory", kColourWorking);
  host.PumpEvents();
  std::string text = Head(start, end);
  // An end of 0 does two things: it lifts the upper limit, and it turns the first rejected address
  // from an error into the end of the area.
  const bool openEnd = end == 0;
  const uint64_t upper = openEnd ? 0xFFFFFFFFull : end;
  bool endOfArea = false;
  auto aborted = [&](const std::string& first) {
    if (!first.empty()) host.AppendLine(first);
    host.AppendLine("unable to read");
    host.AppendLine("remanent memory upload aborted");
    host.SetStatus(kStatusBootproject, " upload aborted", kColourFailure);
    return -5;
  };
  // The counter has 64 bits because a 32-bit one would wrap from 0xFFFFFFFC to 0 and the loop
  // would not end. A start above the end reads nothing and gives a file of head and tail.
  for (uint64_t a = start; a <= upper; a += 4) {
    const uint32_t address = static_cast<uint32_t>(a);
    host.SetStatus(kStatusBootproject, " read %MD" + std::to_string(address), kColourWorking);
    host.PumpEvents();
    const CPcos::StructParamDef def{address, CPcos::BEREICH_STANDARD, 4, 'M', 8};
    int handle = 0;
    uint32_t value = 0;
    int rc = channel.InitReading(&def, 1, handle);
    // The address is judged before `rc`, since a rejected address may end an open upload normally
    // while another failure aborts it. Either of the two calls can bring the rejection.
    bool missing = AddressMissing(channel);
    if (!missing && rc == 0) {
      rc = channel.ReadVariables(&value, 1, handle);
      missing = AddressMissing(channel);
    }
    if (missing) {
      if (openEnd) {
        host.AppendLine("used area ends at MD" + std::to_string(address));
        endOfArea = true;
        break;
      }
      return aborted("unknown address MD" + std::to_string(address));
    }
    if (rc != 0) return aborted("");
    text += WordLine(address, value);
  }
  // The read that found the end was an error for the PLC too, so what it left behind is cleared
  // here.
  if (endOfArea) {
    CPlcErrorList none;
    none.ListAndClear(channel, host, true);
  }
  text += kTail;
  std::string error;
  // An aborted read returns before this point, so the earlier file is then still in place.
  if (!WriteFileReplacing(retainFile, text, &error)) {
    host.AppendLine("error writing file " + TimeText());
    host.SetStatus(kStatusBootproject, " error writing file", kColourFailure);
    host.SetStatus(kStatusBootproject, " upload aborted", kColourFailure);
    return -8;
  }
  host.AppendLine("remanent memory upload done " + TimeText());
  host.SetStatus(kStatusBootproject, " upload done", kColourSuccess);
  return 0;
}

int CRetainMemory::DownloadFrom(const std::string& file, uint32_t start, uint32_t end,
                                const bool* cancel) {
  IHost& host = host_;
  CPcos& channel = channel_;
  host.AppendLine("6. Download remanent memory " + TimeText());
  host.SetStatus(kStatusBootproject, " download remanent memory", kColourWorking);
  host.PumpEvents();
  // The range comes from the caller; the start and end in the file's head are parsed but do not
  // filter.
  const uint64_t upper = end == 0 ? 0xFFFFFFFFull : end;
  zeldra::CInputFile in;
  std::string text;
  if (!in.Open(file, zeldra::InputKind::kRetainData) || !in.ReadAll(text)) {
    host.AppendLine("error reading data file");
    host.AppendLine(file);
    host.AppendLine(in.Reason());
    host.SetStatus(kStatusBootproject, " error reading file", kColourFailure);
    return -6;
  }
  const RetainFileContent content = Parse(text);
  if (!content.headOk) {
    host.AppendLine("error reading data file");
    host.AppendLine(file);
    host.AppendLine("wrong file content");
    host.SetStatus(kStatusBootproject, " error reading file", kColourFailure);
    return -7;
  }
  unsigned count = 0;
  auto written = [&] { return " " + std::to_string(count) + " DWORD written"; };
  for (const RetainWord& w : content.words) {
    if (w.address < start || w.address > upper) continue;
    host.SetStatus(kStatusBootproject, " %MD" + std::to_string(w.address), kColourWorking);
    host.PumpEvents();
    // Asked after the pump, where an event handler may have set it, and before the write. Words
    // written so far stay in the PLC.
    if (cancel != nullptr && *cancel) {
      host.AppendLine("remanent memory download canceled by user " + TimeText());
      host.AppendLine(written());
      host.SetStatus(kStatusBootproject, " download canceled", kColourSuccess);
      return 1;
    }
    ++count;
    const int rc = channel.WriteVariable(w.address, w.value, 4, CPcos::BEREICH_STANDARD, 'M', 8);
    unsigned char status = 0;
    unsigned char info = 0;
    channel.GetLastCommResponse(status, info);
    const bool unknown = (status & 0x20) != 0 && (info & 0x01) != 0;
    // Any refusal of the PLC fails the word, not only an unknown address.
    const bool refused = (status & CPcos::kRefusalBits) != 0;
    if (rc != 0 || refused) {
      if (unknown) host.AppendLine("unknown address MD" + std::to_string(w.address) + " ");
      host.AppendLine("error writing remanent memory " + TimeText());
      // The PLC's answer to this write says why; the channel's last message may belong to an
      // earlier call.
      const CPcos::CallStatus call = channel.GetLastCallStatus();
      const std::string md = "MD" + std::to_string(w.address);
      // The most specific reason is logged: the address, then the PLC's refusal text, then the
      // channel's own message.
      if (unknown) {
        host.AppendLine("the address " + md + " lies outside the PLC's memory");
      } else if (call.refusedStatus != 0 && call.refusedText[0] != '\0') {
        host.AppendLine("the PLC refused the write of " + md + ": " + call.refusedText);
      } else {
        host.AppendLine(channel.GetLastCommErrorMessage());
      }
      host.SetStatus(kStatusBootproject, " download aborted", kColourFailure);
      return -8;
    }
  }
  host.AppendLine("remanent memory download done " + TimeText());
  host.AppendLine(written());
  host.SetStatus(kStatusBootproject, " download done", kColourSuccess);
  return 0;
}

}  // namespace transfer
