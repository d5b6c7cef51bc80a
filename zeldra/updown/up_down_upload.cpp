// The parameter upload: drive -> TPD file.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "zeldra/replace_file.h"
#include "zeldra/updown/up_down.h"
#include "zeldra/updown/up_down_internal.h"

using namespace zeldra::updown;

namespace {

constexpr uint32_t kAllDataSets = 0xFFFF;
constexpr std::size_t kWriteChunk = std::size_t{64} * 1024;
constexpr uint16_t kExclusionFirmware = 308;
constexpr uint16_t kExclusionControllerType = 3;

// The TPD file being written: CR LF lines into a temporary file beside the target, which
// replaces the target only on Commit. Dropped without Commit, it leaves the target as it was.
class TpdWriter {
 public:
  bool Open(const char* path) { return path != nullptr && file_.Open(path); }
  void Line(const std::string& text) {
    buffer_ += text;
    buffer_ += "\r\n";
    if (buffer_.size() >= kWriteChunk) Flush();
  }
  // Writes the rest and replaces the target; false when a write or the replacing failed.
  bool Commit() {
    Flush();
    return file_.Commit();
  }

 private:
  void Flush() {
    file_.Write(buffer_);  // a failure is kept by the file and refuses the Commit
    buffer_.clear();
  }

  zeldra::CReplacingFile file_;
  std::string buffer_;
};

std::string Without(const std::string& text, const char* drop) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::strchr(drop, c) == nullptr || c == '\0') out += c;
  }
  return out;
}

// The header: comment lines, time stamp, format and version lines, the column header.
void WriteHeader(TpdWriter& out, const std::string& comment, const zeldra::CDriveParaDef& def,
                 const DriveCheck& drive) {
  if (comment.empty()) {
    out.Line("");
  } else {
    std::size_t start = 0;
    while (start <= comment.size()) {
      const std::size_t end = comment.find('\n', start);
      const std::string line =
          comment.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos && line.empty() && start > 0) break;
      out.Line(";" + Without(line, "\r"));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[96];
  char time[16];
  std::strftime(date, sizeof date, "%d. %B %Y , ", &local);
  std::strftime(time, sizeof time, "%H:%M", &local);
  out.Line(std::string(";") + date + time);
  out.Line("#Dvs 0002");
  out.Line("#Typ: Tarvo-LC");
  if (drive.versionDiffers) out.Line(Format("#ParaDefVer: %u", def.paramTableVersion));
  out.Line(Format("#Ver: %u", drive.versionDiffers ? unsigned{drive.tableVersion}
                                                   : unsigned{def.paramTableVersion}));
  out.Line(Format("#ControllerType: %u", def.controllerType));
  out.Line("#FirmVer: " + Format("%.2f", drive.firmwareVersion / 100.0));
  out.Line("");
  out.Line("P-Nr; DS; Value; Name; P-Key");
}

// The flags a definition needs for the options 0x10 and 0x20.
uint32_t SelectionMask(const zeldra::CDriveParaDef& def, unsigned long options) {
  const uint32_t downloadMark =
      def.downloadFlagUsed ? zeldra::FLAG_DOWNLOAD : zeldra::FLAG_WRITABLE;
  if (options & UPDOWN_OPT_RETAIN_ONLY) return downloadMark | zeldra::FLAG_RETAIN;
  if (options & UPDOWN_OPT_DOWNLOAD_ONLY) return downloadMark;
  return 0;
}

// Whether the upload passes a definition over.
bool PassedOver(const zeldra::CDriveParameter& p, uint32_t selection, uint32_t dataSetMask) {
  if (p.dataSet == 0 || (p.flags & zeldra::FLAG_HIDDEN) || (p.flags & selection) != selection) {
    return true;
  }
  return p.dataSet > 0 && (p.dataSet > 8 || (dataSetMask & (1u << (p.dataSet - 1))) == 0);
}

// The line of a STRING parameter.
std::string StringLine(const zeldra::CDriveParameter& p, const std::string& text) {
  return Format("%u;%d;", p.number, p.dataSet) + Without(text, ";\r\n\t") + ";" +
         Without(p.name, ";") + Format(";%u", p.key);
}

// The numeric values met since the last read: up to 16 scalars or array elements, read in
// one exchange and written as one line each.
class Batch {
 public:
  Batch(CPcos& channel, Steps& steps, TpdWriter& out, bool hexNumbers)
      : channel_(channel), steps_(steps), out_(out), hexNumbers_(hexNumbers) {}

  // Adds element `element` of `p` (0 for a scalar); 0, or the result of the read it caused.
  int Add(const std::shared_ptr<const zeldra::CDriveParameter>& p, unsigned element) {
    const unsigned size = p->GetDataTypeSize();
    if (size == 0) {  // nothing to read: an empty value
      pending_.push_back(Pending{p, element, -1});
      return UPDOWN_OK;
    }
    pending_.push_back(Pending{p, element, static_cast<int>(vars_.size())});
    vars_.push_back(VariableOf(*p, OffsetOf(*p) + element * size));
    return static_cast<int>(vars_.size()) == kBatchSize ? Flush() : UPDOWN_OK;
  }

  // Reads the batch and writes its lines: 0, UPDOWN_ABORTED, UPDOWN_REGISTER_FAILED or
  // UPDOWN_READ_FAILED.
  int Flush() {
    if (pending_.empty()) return UPDOWN_OK;
    if (!steps_.Report(Format("write to TPD file %u", written_))) return UPDOWN_ABORTED;
    std::vector<uint32_t> values(vars_.size(), 0);
    if (!vars_.empty()) {
      int handle = 0;
      if (channel_.InitReading(vars_.data(), static_cast<int>(vars_.size()), handle) != 0) {
        return UPDOWN_REGISTER_FAILED;
      }
      if (channel_.ReadVariables(values.data(), static_cast<int>(values.size()), handle) != 0) {
        return UPDOWN_READ_FAILED;
      }
    }
    for (const Pending& e : pending_) {
      std::string value;
      if (e.readIndex >= 0) {
        value = RenderValue(e.p->dataType, values[static_cast<std::size_t>(e.readIndex)]);
        ++written_;
      } else {
        zeldra::CDriveParameter::SetValueStringAccordingDataType(value, e.p->dataType, 0, 0.0);
      }
      out_.Line(NumericLine(*e.p, e.element, Without(value, ";")));
    }
    pending_.clear();
    vars_.clear();
    return UPDOWN_OK;
  }

 private:
  // One line of the batch: a scalar or one array element.
  struct Pending {
    std::shared_ptr<const zeldra::CDriveParameter> p;
    unsigned element;
    int readIndex;  // place in the read list, -1 for types of size 0
  };

  std::string NumericLine(const zeldra::CDriveParameter& p, unsigned element,
                          const std::string& value) const {
    const std::string tail =
        Format(";%d;", p.dataSet) + value + ";" + Without(p.name, ";") + Format(";%u", p.key);
    if (!p.IsArrayParameter()) {
      return (hexNumbers_ ? Format("%04X.%02X", p.number >> 8, p.number & 0xFF)
                          : Format("%u", p.number)) +
             tail;
    }
    const std::string label = Format("%d.%u", static_cast<int>(p.number), element);
    return element == 0 ? label + tail : label + ";;" + value + ";;";
  }

  CPcos& channel_;
  Steps& steps_;
  TpdWriter& out_;
  const bool hexNumbers_;
  std::vector<Pending> pending_;
  std::vector<CPcos::StructParamDef> vars_;
  unsigned written_ = 0;  // numeric values written so far
};

// Walks the table and writes every value the selection leaves: STRING lines at once, numeric
// ones batch by batch.
int WriteValues(CPcos& channel, zeldra::CDriveParaDef& def, Batch& batch, TpdWriter& out,
                uint32_t selection, uint32_t dataSetMask, bool exclusions) {
  def.SetParameterPointer();
  zeldra::CDriveParameter p;
  while (def.GetNextParameter(p)) {
    if (PassedOver(p, selection, dataSetMask)) continue;
    if (p.IsIEC61131String()) {
      if (const int r = batch.Flush(); r != UPDOWN_OK) return r;
      std::string text;
      if (channel.ReadStringVariable(OffsetOf(p), text, CPcos::BEREICH_DRIVE, 'M',
                                     kStringReadSize) == 0) {
        out.Line(StringLine(p, text));
      }
      continue;
    }
    const auto shared = std::make_shared<const zeldra::CDriveParameter>(p);
    const unsigned elements = p.IsArrayParameter() ? p.arrayLength : 1;
    for (unsigned i = 0; i < elements; ++i) {
      if (p.IsArrayParameter() && !ElementInImage(p, i)) break;
      if (p.IsArrayParameter() && exclusions && p.dataSet == -1 && ElementExcluded(p.key, i)) {
        continue;
      }
      if (const int r = batch.Add(shared, i); r != UPDOWN_OK) return r;
    }
  }
  return batch.Flush();
}

}  // namespace

int CUpDown::ParameterUpload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                             unsigned long options) {
  if (progress_) progress_->BeginProgress(kProgressSteps);
  const int result = _ParameterUpload(channel, tpxPath, tpdPath, options);
  if (progress_) progress_->EndProgress();
  return result;
}

int CUpDown::_ParameterUpload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                              unsigned long options) {
  Steps steps(progress_);
  if (!steps.Report("read TPX file")) return UPDOWN_ABORTED;
  zeldra::CDriveParaDef def;
  if (tpxPath == nullptr || !def.ReadDefFile(tpxPath)) return UPDOWN_TPX_UNREADABLE;

  if (!steps.Report("create TPD file")) return UPDOWN_ABORTED;
  TpdWriter out;
  if (!out.Open(tpdPath)) return UPDOWN_TPD_FAILED;

  if (!steps.Report("compare TPX - DEVICE")) return UPDOWN_ABORTED;
  DriveCheck drive;
  if (const int r = CheckDrive(channel, def, options, drive); r != UPDOWN_OK) return r;
  const bool exclusions = drive.firmwareVersion == kExclusionFirmware &&
                          drive.controllerType == kExclusionControllerType;

  if (!steps.Report("write TPD file header")) return UPDOWN_ABORTED;
  WriteHeader(out, comment, def, drive);

  uint32_t dataSetMask = kAllDataSets;
  if (options & UPDOWN_OPT_ACTIVE_DATA_SETS) {
    zeldra::CDriveParameter p;
    if (def.GetParameterByKey(key::kDataSetMask, -1, p)) {
      unsigned long value = 0;
      if (const int r = _ReadParameterByKey(channel, def, key::kDataSetMask, -1, &value); r != 0) {
        return r == KEY_READ_REGISTER_FAILED ? UPDOWN_REGISTER_FAILED : UPDOWN_READ_FAILED;
      }
      dataSetMask = value & 0xFFFF;
    }
  }

  Batch batch(channel, steps, out, def.controllerType == kControllerType2000);
  const int r =
      WriteValues(channel, def, batch, out, SelectionMask(def, options), dataSetMask, exclusions);
  if (r != UPDOWN_OK) return r;
  return out.Commit() ? UPDOWN_OK : UPDOWN_TPD_FAILED;
}
