/*
 * Compares two parameter data files through one definition file and builds the report text.
 * CompareTpdFiles reads both files and the definitions, whose names a TPT file beside them may
 * replace, then walks the definitions and looks each value up in one index per file. If unassigned
 * parameters are wanted, the walk marks what it has handled as removed, and ListUnassigned goes
 * through the rest. Everything gathers in one CompareOutcome. Its column width is shared by the
 * report lines and the header line, so it has to be final before the first line is written.
 */
#include "transfer/drive/tpd_compare.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "transfer/common/text.h"
#include "transfer/drive/drive_texts.h"
#include "zeldra/input_file.h"
#include "zeldra/params/drive_parameter_value_list.h"

namespace transfer {

namespace {

// Three dashes and nine blanks make 12, the width AppendColumn pads to; the two must change
// together.
constexpr const char* kNoValue = "---         ";

// Text that is already longer comes back whole, never cut, and pushes the following columns to the
// right.
std::string PadTo(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The values of one file, indexed by key word and element: the library's list scans the whole
// list for every lookup and removal. Refers to the list's values, which outlive it. The index
// is one flat table with linear probing (a node per value would cost a memory allocation each).
class IndexedValues {
 public:
  explicit IndexedValues(const zeldra::CDriveParameterValueList& list) {
    const size_t n = list.GetCount();
    values_.reserve(n);
    previous_.reserve(n);
    removed_.assign(n, 0);
    // A power of two lets the mask replace a division, and at least twice the number of values
    // keeps slots empty, which is what ends a search. For 20 values the capacity goes 16, 32, 64;
    // an empty list still gets 16.
    size_t capacity = 16;
    while (capacity < n * 2) capacity *= 2;
    slots_.assign(capacity, Slot{0, kNone});
    mask_ = capacity - 1;
    for (size_t i = 0; i < n; ++i) {
      const zeldra::CDriveParameterValue* v = list.ValueAt(i);
      Slot& slot = Probe(Word(v->keyWord, v->arrayIndex));
      // Values with the same word form a chain from the last to the first. The slot's old last
      // becomes the predecessor, then the slot takes the index this value is about to get. Three
      // equal words at 0, 1 and 2 are walked as 2, 1, 0, kNone.
      previous_.push_back(slot.last);
      slot.last = values_.size();
      values_.push_back(v);
    }
  }
  // The last value of key, data set and element not removed; nullptr for none.
  const zeldra::CDriveParameterValue* Find(unsigned key, int dataSet, unsigned element) const {
    // For an unknown word Last gives kNone and the loop does not run.
    for (size_t p = Last(key, dataSet, element); p != kNone; p = previous_[p]) {
      if (removed_[p] == 0) return values_[p];
    }
    return nullptr;
  }
  void Remove(unsigned key, int dataSet, unsigned element) {
    // Marks the whole chain, so an earlier duplicate does not come up again as unassigned. Slots
    // stay as they are, because emptying one would cut off searches that pass over it.
    for (size_t p = Last(key, dataSet, element); p != kNone; p = previous_[p]) removed_[p] = 1;
  }
  // Counts removed values too; whoever walks by index has to ask Removed.
  size_t Size() const { return values_.size(); }
  bool Removed(size_t i) const { return removed_[i] != 0; }
  const zeldra::CDriveParameterValue& At(size_t i) const { return *values_[i]; }

 private:
  // Serves both as the end of a chain and as the mark of an empty slot; no real index reaches it.
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Slot {
    uint64_t word;
    size_t last;  // the last value with this word; kNone for an empty slot
  };
  // Key word in the upper half and element in the lower, so different pairs cannot give the same
  // word.
  static uint64_t Word(uint32_t keyWord, uint32_t element) {
    return (uint64_t{keyWord} << 32) | element;
  }
  size_t Start(uint64_t word) const {
    // The upper half of the product is used because the lower half depends on the element alone:
    // with element 0 it is 0 for every key, and all those values would start at the same slot.
    return static_cast<size_t>((word * 0x9E3779B97F4A7C15u) >> 32) & mask_;
  }
  // The slot of `word`: its own, or the empty one where it goes.
  Slot& Probe(uint64_t word) {
    // Storing the word does not make the slot taken; that happens when the caller sets `last`,
    // which it must do before the next Probe.
    for (size_t i = Start(word);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.last == kNone || s.word == word) {
        s.word = word;
        return s;
      }
    }
  }
  size_t Last(unsigned key, int dataSet, unsigned element) const {
    // MakeWord has to give the same word as the value's own keyWord, by which the constructor
    // filed it.
    const uint64_t word = Word(zeldra::CDriveParameter::MakeWord(key, dataSet), element);
    for (size_t i = Start(word);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      // An empty slot already holds kNone, so one return serves found and not found.
      if (s.last == kNone || s.word == word) return s.last;
    }
  }

  std::vector<const zeldra::CDriveParameterValue*> values_;
  std::vector<size_t> previous_;  // the value before with the same key word and element
  std::vector<unsigned char> removed_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

std::string Label(unsigned number, int dataSet, std::string_view name, bool hex, size_t width) {
  // The hexadecimal form splits the number into high and low byte: 0x1005 becomes P0010.05.
  std::string label =
      hex ? Printf("P%04x.%02x ", number >> 8, number & 0xFF) : Printf("P%04u ", number);
  label += dataSet < 0 ? std::string("-  ") : Printf("%i  ", dataSet);
  label += name;
  // Nine is the decimal prefix, "P1000 " with 6 characters and "-  " with 3. With the closing
  // blank the values start at width + 10, as in the header line.
  return PadTo(label, width + 9) + " ";
}

// Appends the value column: the value text and a blank, padded to 12, or kNoValue.
void AppendColumn(std::string& to, const zeldra::CDriveParameterValue* v) {
  if (v == nullptr) {
    to += kNoValue;
    return;
  }
  to += v->valueText;
  to += ' ';
  // The test keeps the unsigned subtraction from wrapping. A text of 3 characters gets its blank
  // and 8 more; one of 11 or more gets the single blank and widens its column.
  if (v->valueText.size() + 1 < 12) to.append(12 - (v->valueText.size() + 1), ' ');
}

// Whether the retain and download filters pass a definition over.
bool Filtered(const zeldra::CDriveParameterEntry& p, const CompareOptions& o) {
  return (o.retainOnly && !(p.flags & zeldra::FLAG_RETAIN)) ||
         (o.downloadOnly && !(p.flags & zeldra::FLAG_DOWNLOAD));
}

// Text without leading digits gives 0 and not an error.
unsigned long Number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

std::string FileLine(const char* which, const zeldra::CDriveParameterValueList& f) {
  return std::string(which) + ": LC-Typ=\"" + f.controllerTypeText + "\", PT-Ver=\"" +
         f.versionText + "\", FW=\"" + f.typeText + "\", FW-Ver=\"" + f.firmwareText + "\"\r\n";
}

// Step 1 of the core for one file; false with the outcome set when it cannot be compared.
bool ReadFile(const std::string& path, int errorResult, zeldra::CDriveParameterValueList& list,
              CompareOutcome& out) {
  const int r = list.FillFromTPD(path.c_str());
  if (r != zeldra::TPD_READ_OK) {
    out.result = errorResult;
    out.message = Printf("Error %i reading data file: \r\n", r) + path;
    return false;
  }
  // Result 1 stands for an empty file whichever of the two it is, so errorResult is not used here.
  if (list.GetCount() == 0) {
    out.result = 1;
    out.message = "Empty data file: \r\n" + path;
    return false;
  }
  return true;
}

void ListUnassigned(const char* heading, const IndexedValues& own, const IndexedValues& other,
                    bool ownFirst, const zeldra::CDriveParaDef& def, const CompareOptions& o,
                    CompareOutcome& out) {
  bool headed = false;
  for (size_t i = 0; i < own.Size(); ++i) {
    // What the walk over the definitions has handled is skipped.
    if (own.Removed(i)) continue;
    const zeldra::CDriveParameterValue& v = own.At(i);
    const int dataSet = v.DataSet();
    const zeldra::CDriveParameterEntry* p = def.FindByKey(v.Key(), dataSet);
    // A value whose definition was filtered out was never removed by the walk, so the filter is
    // applied again here. Values without a definition have no flags to test and stay in.
    if (p != nullptr && Filtered(*p, o)) continue;
    const zeldra::CDriveParameterValue* match = other.Find(v.Key(), dataSet, v.arrayIndex);
    const bool equal = match != nullptr && match->valueText == v.valueText;
    if (!equal) ++out.differences;
    if (o.differencesOnly && equal) continue;
    // Written with the first line that is due, so a block without lines has no heading either.
    if (!headed) {
      out.lines += std::string(heading) + "(..reassigned here by hidden parameter key)\r\n";
      headed = true;
    }
    out.lines += Label(v.number, dataSet, v.name, out.hexForm, out.columnWidth);
    // File_1 stays in the left column whichever file is being listed.
    AppendColumn(out.lines, ownFirst ? &v : match);
    AppendColumn(out.lines, ownFirst ? match : &v);
    out.lines += "\r\n";
  }
}

}  // namespace

std::string FindTptFile(const std::string& tpxPath) {
  namespace fs = std::filesystem;
  const fs::path tpx(tpxPath);
  std::string name = tpx.filename().string();
  const size_t dot = name.rfind('.');
  // Only the part after the last dot is replaced: "d.v2.tpx" gives "d.v2.tpt", and a bare "d"
  // gives "d.tpt".
  name = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + "tpt";
  const fs::path folder = tpx.has_parent_path() ? tpx.parent_path() : fs::path(".");
  std::error_code ec;
  std::string found;
  if (fs::exists(folder / name, ec)) {
    found = name;
  } else {
    int matches = 0;
    // The forms taking an error code are used, so a folder that cannot be read ends the loop
    // instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string candidate = it->path().filename().string();
      if (EqualsNoCase(candidate, name)) {
        found = candidate;
        ++matches;
      }
    }
    // With two names that differ only in case, such as D.TPT and d.Tpt, there is no telling which
    // is meant, and neither is taken.
    if (matches != 1) return {};
  }
  if (found.empty() || found[0] == '.') return {};
  const fs::path path = folder / found;
  if (fs::is_directory(path, ec) || !fs::is_regular_file(path, ec)) return {};
  return path.string();
}

size_t ApplyTptText(const std::string& text, zeldra::CDriveParaDef& def) {
  size_t longest = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t semicolon = line.find(';');
    // At least four characters must stand before the semicolon, so "105;short" is passed over
    // while "1201;name" is used.
    if (semicolon == std::string::npos || semicolon < 4) continue;
    unsigned number = 0;
    if (std::sscanf(line.c_str(), "%u", &number) != 1) continue;
    // Everything behind the first semicolon is the name, further semicolons included. getline
    // removes only the line feed, so the CR of a CR LF ending is still there and has to be
    // stripped.
    std::string name = line.substr(semicolon + 1);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
    // -1 stands for a parameter without data sets. Trying all ten values lets one line of text
    // rename a parameter in each of its data sets.
    for (int ds = -1; ds <= 8; ++ds) {
      zeldra::CDriveParameter p;
      if (!def.GetParameterByPID(number, ds, p)) continue;
      // Changes a copy and writes it back, so the other fields of the definition are kept.
      p.name = name;
      def.SetParameterByPID(number, ds, p);
      // Counted only for a definition that took the name; a long name for an unknown number does
      // not widen the column.
      longest = std::max(longest, name.size());
    }
  }
  return longest;
}

CompareOutcome CompareTpdFiles(const std::string& file1, const std::string& file2,
                               const std::string& tpx, CompareOptions o) {
  CompareOutcome out;
  zeldra::CDriveParameterValueList list1, list2;
  // Stops at the first file that fails, so the second is not read then, and the outcome already
  // carries result and message.
  if (!ReadFile(file1, 1, list1, out) || !ReadFile(file2, 2, list2, out)) return out;
  out.info = FileLine("File_1", list1) + FileLine("File_2", list2);

  zeldra::CDriveParaDef def;
  if (!def.ReadDefFile(tpx.c_str())) {
    out.info += "no valid TPX (Parameter Definition File)\r\n";
    out.definitionsRead = false;
    // Starts again from empty definitions, so nothing a failed read may have left behind is used.
    // The type that decides the label form then comes from the first file.
    def = zeldra::CDriveParaDef();
    out.hexForm = Number(list1.controllerTypeText) == 2000;
  } else {
    const std::string description = Printf("LC-Typ=\"%u\", PT-Ver=\"%u\", FW-Ver=\"",
                                           def.controllerType, def.paramTableVersion) +
                                    def.firmwareVersion + "\"";
    auto fits = [&](const zeldra::CDriveParameterValueList& f) {
      return Number(f.controllerTypeText) == def.controllerType &&
             Number(f.versionText) == def.paramTableVersion;
    };
    // One fitting file is enough; only when neither has the type and table version of the
    // definitions is the comparison refused.
    if (!fits(list2) && !fits(list1)) {
      out.info += "wrong TPX (Parameter Definition File): " + description + "\r\n";
      out.result = 3;
      return out;
    }
    out.info += "TPX is: " + description + "\r\n";
    out.hexForm = def.controllerType == 2000;
    const std::string tpt = FindTptFile(tpx);
    std::string tptText;
    // A TPT file that is missing or unreadable is no error: the names of the definitions simply
    // stay.
    if (!tpt.empty() && zeldra::ReadInputFile(tpt, zeldra::InputKind::kParameterData, tptText)) {
      // Has to come before any line is built, and can only widen the column.
      out.columnWidth = std::max(out.columnWidth, ApplyTptText(tptText, def));
    }
  }
  if (o.downloadOnly && !def.downloadFlagUsed) {
    out.info += "Option \"Download Parameter Only\" not supported by TPX, ignored..\r\n";
    // `o` is this function's own copy, so the caller's options, and a heading made from them, do
    // not change.
    o.downloadOnly = false;
  }

  IndexedValues values1(list1), values2(list2);
  // Indexed by the data set number 1 to 8; place 0 is not used.
  bool reported[9] = {};
  const unsigned count = def.GetParameterCount();
  for (unsigned i = 0; i < count; ++i) {
    const zeldra::CDriveParameterEntry* entry = def.ParameterAt(i);
    if (entry == nullptr || Filtered(*entry, o) || entry->dataSet == 0) continue;
    const zeldra::CDriveParameterEntry& p = *entry;
    if (p.dataSet >= 1 && p.dataSet <= 8) {
      const int n = p.dataSet;
      // The first entry of an unused data set writes the line, and later entries of that set are
      // passed over.
      if (reported[n]) continue;
      // Data set n is bit n - 1: set 3 is tested with the mask 4.
      const bool in1 = list1.dataSetMask & (1u << (n - 1));
      const bool in2 = list2.dataSetMask & (1u << (n - 1));
      if (!in1 || !in2) {
        // A set that neither file uses gets a line but is no difference.
        if (in1 || in2) ++out.differences;
        out.lines += Printf(!in1 && !in2 ? "DS%i not used in both File_1 and File_2."
                            : !in1       ? "DS%i not used in File_1."
                                         : "DS%i not used in File_2.",
                            n) +
                     "\r\n";
        reported[n] = true;
        continue;
      }
    }
    // Length 0 marks a single value, which is stored as element 0.
    const unsigned elements = p.arrayLength == 0 ? 1 : p.arrayLength;
    for (unsigned e = 0; e < elements; ++e) {
      const zeldra::CDriveParameterValue* v1 = values1.Find(p.key, p.dataSet, e);
      const zeldra::CDriveParameterValue* v2 = values2.Find(p.key, p.dataSet, e);
      const bool none = v1 == nullptr && v2 == nullptr;
      // Compared as text, so "5" and "5.0" count as different.
      const bool equal = v1 && v2 && v1->valueText == v2->valueText;
      if (!none && !equal) ++out.differences;
      const bool leave = o.differencesOnly && (none || equal);
      // Done whether or not a line follows: an equal value left out of the report would otherwise
      // turn up later as unassigned. The pointers found above stay valid, as removing only sets a
      // mark.
      if (o.addUnassigned) {
        if (v1) values1.Remove(p.key, p.dataSet, e);
        if (v2) values2.Remove(p.key, p.dataSet, e);
      }
      if (!leave) {
        // Only element 0 carries data set and name. The others get "P3100.1 " padded to the same
        // total width, so the value columns line up.
        out.lines += e == 0 ? Label(p.number, p.dataSet, p.name, out.hexForm, out.columnWidth)
                            : PadTo(Printf("P%04u.%u ", p.number, e), out.columnWidth + 10);
        AppendColumn(out.lines, v1);
        AppendColumn(out.lines, v2);
        out.lines += "\r\n";
      }
    }
  }
  if (o.addUnassigned) {
    ListUnassigned("unassigned (by TPX) parameters in File_1:\r\n", values1, values2, true, def, o,
                   out);
    // The first pass removes nothing, so a value that differs in both files is found from this
    // side as well and listed again.
    ListUnassigned("unassigned (by TPX) parameters in File_2:\r\n", values2, values1, false, def, o,
                   out);
  }
  out.result = 0;
  return out;
}

std::string CompareHeaderLine(const CompareOutcome& outcome, bool driveMode) {
  std::string line =
      PadTo(outcome.hexForm ? "Index.Sub   Parameter name" : "Nr.  DS  Parameter name",
            outcome.columnWidth + 10);
  line = PadTo(line + "File_1", outcome.columnWidth + 22);
  return line + (driveMode ? "Drive" : "File_2");
}

std::string CompareHeading(const std::string& file1, const std::string& file2,
                           const std::string& driveHeading, const CompareOptions& options) {
  std::string text = "compared tpd files are ";
  text += "\r\nFile_1: " + file1;
  // An empty drive heading means that two files were compared.
  text += "\r\nFile_2: " + (driveHeading.empty() ? file2 : driveHeading);
  text += "\r\nOptions:";
  if (options.retainOnly) text += " Retain Parameter only,";
  if (options.downloadOnly) text += " Download Parameter only,";
  if (options.differencesOnly) text += " differences only,";
  return text + "\r\n";
}

std::string CompareReport(const std::string& heading, const CompareOutcome& outcome,
                          bool driveMode) {
  std::string text = heading + outcome.info;
  // After a failure there are no columns to head. The outcome's message is not part of this text
  // and has to be shown separately.
  if (outcome.result != 0) return text;
  return text + CompareHeaderLine(outcome, driveMode) + "\r\n" + outcome.lines;
}

}  // namespace transfer
