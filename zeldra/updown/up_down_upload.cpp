// The parameter upload: drive -> TPD file.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "zeldra/updown/up_down.h"
#include "zeldra/updown/up_down_internal.h"

using namespace zeldra::updown;

namespace {

constexpr uint32_t kAllDataSets = 0xFFFF;

// The TPD file being written: CR LF lines; remembers any write failure.
class TpdWriter {
 public:
  explicit TpdWriter(std::FILE* file) : file_(file) {}
  ~TpdWriter() {
    if (file_) std::fclose(file_);
  }
  TpdWriter(const TpdWriter&) = delete;
  TpdWriter& operator=(const TpdWriter&) = delete;

  void Line(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
        std::fwrite("\r\n", 1, 2, file_) != 2) {
      failed_ = true;
    }
  }
  // Closes the file; false when a write or the close failed.
  bool Close() {
    const bool ok = !failed_ && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok && closed;
  }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

std::string Without(const std::string& text, const char* drop) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::strchr(drop, c) == nullptr || c == '\0') out += c;
  }
  return out;
}

// One line of a numeric batch: a scalar or one array element.
struct Pending {
  const zeldra::CDriveParameter* p;
  unsigned element;
  int readIndex;  // place in the read list, -1 for types of size 0
};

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

  if (!steps.Report("compare TPX - DEVICE")) return UPDOWN_ABORTED;
  DriveCheck drive;
  if (const int r = CheckDrive(channel, def, options, drive); r != UPDOWN_OK) return r;
  const bool exclusions = drive.firmwareVersion == 308 && drive.controllerType == 3;
  const std::string firmwareText = Format("%.2f", drive.firmwareVersion / 100.0);

  if (!steps.Report("create TPD file")) return UPDOWN_ABORTED;
  std::FILE* file = tpdPath ? std::fopen(tpdPath, "wb") : nullptr;
  if (file == nullptr) return UPDOWN_TPD_FAILED;
  TpdWriter out(file);

  if (!steps.Report("write TPD file header")) return UPDOWN_ABORTED;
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
  {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[96];
    char time[16];
    std::strftime(date, sizeof date, "%d. %B %Y , ", &local);
    std::strftime(time, sizeof time, "%H:%M", &local);
    out.Line(std::string(";") + date + time);
  }
  out.Line("#Dvs 0002");
  out.Line("#Typ: Tarvo-LC");
  if (drive.versionDiffers) out.Line(Format("#ParaDefVer: %u", def.paramTableVersion));
  out.Line(Format("#Ver: %u", drive.versionDiffers ? unsigned{drive.tableVersion}
                                                   : unsigned{def.paramTableVersion}));
  out.Line(Format("#ControllerType: %u", def.controllerType));
  out.Line("#FirmVer: " + firmwareText);
  out.Line("");
  out.Line("P-Nr; DS; Value; Name; P-Key");

  uint32_t selection = 0;
  const uint32_t downloadMark =
      def.downloadFlagUsed ? zeldra::FLAG_DOWNLOAD : zeldra::FLAG_WRITABLE;
  if (options & UPDOWN_OPT_RETAIN_ONLY) {
    selection = downloadMark | zeldra::FLAG_RETAIN;
  } else if (options & UPDOWN_OPT_DOWNLOAD_ONLY) {
    selection = downloadMark;
  }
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

  const bool hexNumbers = def.controllerType == kControllerType2000;
  std::vector<Pending> pending;
  std::vector<CPcos::StructParamDef> vars;
  unsigned written = 0;

  const auto flush = [&]() -> int {
    if (pending.empty()) return UPDOWN_OK;
    if (!steps.Report(Format("write to TPD file %u", written))) return UPDOWN_ABORTED;
    std::vector<uint32_t> values(vars.size(), 0);
    if (!vars.empty()) {
      int handle = 0;
      if (channel.InitReading(vars.data(), static_cast<int>(vars.size()), handle) != 0) {
        return UPDOWN_REGISTER_FAILED;
      }
      if (channel.ReadVariables(values.data(), static_cast<int>(values.size()), handle) != 0) {
        return UPDOWN_READ_FAILED;
      }
    }
    for (const Pending& e : pending) {
      const zeldra::CDriveParameter& p = *e.p;
      std::string value;
      if (e.readIndex >= 0) {
        value = RenderValue(p.dataType, values[static_cast<std::size_t>(e.readIndex)]);
        ++written;
      } else {
        zeldra::CDriveParameter::SetValueStringAccordingDataType(value, p.dataType, 0, 0.0);
      }
      value = Without(value, ";");
      std::string line;
      if (p.IsArrayParameter()) {
        line = Format("%d.%u", static_cast<int>(p.number), e.element);
        if (e.element == 0) {
          line +=
              Format(";%d;", p.dataSet) + value + ";" + Without(p.name, ";") + Format(";%u", p.key);
        } else {
          line += ";;" + value + ";;";
        }
      } else {
        line = hexNumbers ? Format("%04X.%02X", p.number >> 8, p.number & 0xFF)
                          : Format("%u", p.number);
        line +=
            Format(";%d;", p.dataSet) + value + ";" + Without(p.name, ";") + Format(";%u", p.key);
      }
      out.Line(line);
    }
    pending.clear();
    vars.clear();
    return UPDOWN_OK;
  };

  // The definitions the pending lines point to.
  std::vector<std::unique_ptr<zeldra::CDriveParameter>> owned;
  def.SetParameterPointer();
  zeldra::CDriveParameter p;
  while (def.GetNextParameter(p)) {
    if (p.dataSet == 0 || (p.flags & zeldra::FLAG_HIDDEN) || (p.flags & selection) != selection) {
      continue;
    }
    if (p.dataSet > 0 && (p.dataSet > 8 || (dataSetMask & (1u << (p.dataSet - 1))) == 0)) {
      continue;
    }
    if (p.IsIEC61131String()) {
      if (const int r = flush(); r != UPDOWN_OK) return r;
      owned.clear();
      std::string text;
      if (channel.ReadStringVariable(OffsetOf(p), text, CPcos::BEREICH_DRIVE, 'M',
                                     kStringReadSize) == 0) {
        out.Line(Format("%u;%d;", p.number, p.dataSet) + Without(text, ";\r\n\t") + ";" +
                 Without(p.name, ";") + Format(";%u", p.key));
      }
      continue;
    }
    owned.push_back(std::make_unique<zeldra::CDriveParameter>(p));
    const zeldra::CDriveParameter* def_p = owned.back().get();
    const unsigned size = p.GetDataTypeSize();
    const unsigned elements = p.IsArrayParameter() ? p.arrayLength : 1;
    for (unsigned i = 0; i < elements; ++i) {
      if (p.IsArrayParameter() && !ElementInImage(p, i)) break;
      if (p.IsArrayParameter() && exclusions && p.dataSet == -1 && ElementExcluded(p.key, i)) {
        continue;
      }
      if (size == 0) {
        pending.push_back(Pending{def_p, i, -1});
        continue;
      }
      pending.push_back(Pending{def_p, i, static_cast<int>(vars.size())});
      vars.push_back(VariableOf(p, OffsetOf(p) + i * size));
      if (static_cast<int>(vars.size()) == kBatchSize) {
        if (const int r = flush(); r != UPDOWN_OK) return r;
        owned.erase(owned.begin(), owned.end() - 1);
      }
    }
  }
  if (const int r = flush(); r != UPDOWN_OK) return r;
  return out.Close() ? UPDOWN_OK : UPDOWN_TPD_FAILED;
}
