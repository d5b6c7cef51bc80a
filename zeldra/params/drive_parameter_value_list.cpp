#include "zeldra/params/drive_parameter_value_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "zeldra/notice.h"
#include "zeldra/params/c_scan.h"
#include "zeldra/params/drive_parameter.h"
#include "zeldra/params/line_reader.h"

namespace zeldra {

using params_detail::FindByte;
using params_detail::ScanInt;
using params_detail::TrimRight;

namespace {

constexpr const char* kFileErrorFormat = "File error !\n%s";
constexpr const char* kMemoryErrorFormat = "Memory error !\n%s";
constexpr const char* kUnspecifiedError = "Unspecified error !";

constexpr std::string_view kTypKey = "#Typ: ";
constexpr std::string_view kVerKey = "#Ver: ";
constexpr std::string_view kControllerTypeKey = "#ControllerType: ";
constexpr std::string_view kFirmVerKey = "#FirmVer: ";
constexpr std::string_view kColumnHeader = kTpdColumnHeader;
constexpr std::string_view kFormatMarker = kTpdFormatMarker;

// Rough size of a value line, to prepare the list for the file's values.
constexpr std::size_t kBytesPerValueLine = 24;
constexpr std::size_t kMaxPreparedValues = 200000;

// Controller types whose files number their parameters as hexadecimal group.index.
constexpr std::uint32_t kGroupNumberingFirst = 2000;
constexpr std::uint32_t kGroupNumberingLast = 2999;

bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

void ShowError(const char* format, const std::string& text) {
  char buf[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(buf, sizeof buf, format, text.c_str());
#pragma GCC diagnostic pop
  Notice(buf, NoticeSeverity::Error);
}

// The "%i" conversion of a field; 0 when it does not convert.
std::uint32_t FieldNumber(std::string_view field) {
  std::uint32_t value = 0;
  std::size_t pos = 0;
  return params_detail::ScanNumber(field, pos, 0, value) ? value : 0;
}

// The state of one read: the number form and the array whose element 0 was read last.
struct TableState {
  bool groupNumbers = false;
  bool arrayOpen = false;
  std::uint32_t arrayNumber = 0;
  std::uint32_t arrayKeyWord = 0;
};

// One value line into a default record; false when it is to be skipped. `dataSet` is the
// converted DS field.
bool ParseValueLine(std::string_view line, TableState& state, CDriveParameterValue& value,
                    std::int32_t& dataSet) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t s1 = FindByte(line, ';', 0);
  if (s1 == npos || s1 + 1 >= line.size()) return false;
  const std::size_t s2 = FindByte(line, ';', s1 + 1);
  if (s2 == npos || s2 + 1 >= line.size()) return false;
  const std::size_t s3 = FindByte(line, ';', s2 + 1);
  if (s3 == npos || s3 + 1 >= line.size()) return false;
  const std::size_t s4 = FindByte(line, ';', s3 + 1);
  if (s4 == npos) return false;

  const std::string_view pnr = line.substr(0, s1);
  const std::string_view dsField = line.substr(s1 + 1, s2 - s1 - 1);
  const std::string_view keyField = line.substr(s4 + 1);
  value.valueText.assign(line.substr(s2 + 1, s3 - s2 - 1));
  value.name.assign(line.substr(s3 + 1, s4 - s3 - 1));
  dataSet = static_cast<std::int32_t>(FieldNumber(dsField));
  value.keyWord = CDriveParameter::MakeWord(FieldNumber(keyField), dataSet);
  value.arrayIndex = 0;

  // An array label "number.index" as the upload writes it for array elements: a decimal
  // number, '.', a decimal index; a '.' at the start is no label.
  const std::size_t dot = FindByte(pnr, '.', 0);
  const bool label = dot != npos && dot >= 1;
  const bool valid = label && dot + 1 < pnr.size();
  const std::uint32_t number = label ? params_detail::LeadingDecimal(pnr.substr(0, dot)) : 0;
  const std::uint32_t index = label ? params_detail::LeadingDecimal(pnr.substr(dot + 1)) : 0;
  if (state.groupNumbers) {
    // Scalars carry "%04X.%02X" (two or more digits behind the point); array elements keep
    // the decimal label "%d.%u": element 0 with the index 0, the further ones without data set
    // and key. A number without a point is decimal.
    const bool elementZero = valid && pnr.substr(dot + 1) == "0";
    const bool continuation = !elementZero && state.arrayOpen && TrimRight(dsField).empty() &&
                              TrimRight(keyField).empty() && valid && index > 0;
    if (dot == npos) {
      // STRING parameters keep the decimal number also in these files.
      state.arrayOpen = false;
      value.number = params_detail::LeadingDecimal(pnr);
      return true;
    }
    if (!elementZero && !continuation) {
      // "%x.%x": group and index, each 0 when it does not convert.
      state.arrayOpen = false;
      std::uint32_t group = 0, item = 0;
      std::size_t pos = 0;
      if (params_detail::ScanNumber(pnr, pos, 16, group) && pos < pnr.size() && pnr[pos] == '.') {
        ++pos;
        params_detail::ScanNumber(pnr, pos, 16, item);
      }
      value.number = group * 256u + item;
      return true;
    }
  } else if (!label) {
    state.arrayOpen = false;
    value.number = params_detail::LeadingDecimal(pnr);
    return true;
  }
  if (!valid) return false;
  if (index == 0) {
    state.arrayOpen = true;
    state.arrayNumber = number;
    state.arrayKeyWord = value.keyWord;
  } else {
    if (!state.arrayOpen || number != state.arrayNumber) return false;
    value.keyWord = state.arrayKeyWord;
  }
  value.number = number;
  value.arrayIndex = index;
  return true;
}

// A "#Typ: ", "#Ver: ", "#ControllerType: " or "#FirmVer: " line sets its header text;
// false for any other line.
bool ReadHeaderLine(std::string_view line, CDriveParameterValueList& list, TableState& state) {
  if (StartsWith(line, kTypKey)) {
    list.typeText.assign(TrimRight(line.substr(kTypKey.size())));
    return true;
  }
  if (StartsWith(line, kVerKey)) {
    list.versionText.assign(TrimRight(line.substr(kVerKey.size())));
    return true;
  }
  if (StartsWith(line, kControllerTypeKey)) {
    list.controllerTypeText.assign(TrimRight(line.substr(kControllerTypeKey.size())));
    std::uint32_t type = 0;
    state.groupNumbers = ScanInt(list.controllerTypeText, "%u", type) &&
                         type >= kGroupNumberingFirst && type <= kGroupNumberingLast;
    return true;
  }
  if (StartsWith(line, kFirmVerKey)) {
    list.firmwareText.assign(TrimRight(line.substr(kFirmVerKey.size())));
    return true;
  }
  return false;
}

}  // namespace

void CDriveParameterValueList::RemoveAll() {
  values_.clear();
  dataSetMask = 0;
}

int CDriveParameterValueList::FillFromTPD(const char* path) {
  RemoveAll();
  refusal_ = ReadRefusal{};
  try {
    params_detail::LineReader reader;
    if (!reader.Open(path)) {
      ShowError(reader.Error() == ENOMEM ? kMemoryErrorFormat : kFileErrorFormat,
                reader.ErrorText());
      refusal_ = reader.Refusal();
      return TPD_READ_FAILED;
    }
    values_.reserve(std::min(reader.Size() / kBytesPerValueLine, kMaxPreparedValues));
    TableState state;
    bool table = false;
    std::string_view line;
    while (reader.Next(line)) {
      if (!table) {
        table = StartsWith(line, kFormatMarker) || line == kColumnHeader;
        continue;
      }
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == 'P' && TrimRight(line) == kColumnHeader) continue;
      if (line[0] == '#' && ReadHeaderLine(line, *this, state)) continue;
      // Any other line is a value line (also one beginning with '#'); parsed in place, a
      // skipped line gives its record back.
      std::int32_t ds = 0;
      if (!ParseValueLine(line, state, values_.emplace_back(), ds)) {
        values_.pop_back();
      } else if (ds >= 1 && ds <= 8) {
        dataSetMask = static_cast<std::uint16_t>(dataSetMask | (1u << (ds - 1)));
      }
    }
    if (reader.Error() != 0) {
      ShowError(kFileErrorFormat, reader.ErrorText());
      refusal_ = reader.Refusal();
      return TPD_READ_FAILED;
    }
  } catch (const std::bad_alloc& e) {
    ShowError(kMemoryErrorFormat, e.what());
    refusal_.code = ReadRefusalCode::kMemory;
    refusal_.systemError = ENOMEM;
    refusal_.text = e.what();
    return TPD_READ_FAILED;
  } catch (...) {
    Notice(kUnspecifiedError, NoticeSeverity::Error);
    refusal_.code = ReadRefusalCode::kUnspecified;
    refusal_.text = ReadRefusalCodeText(refusal_.code);
    return TPD_READ_FAILED;
  }
  return TPD_READ_OK;
}

POSITION CDriveParameterValueList::GetStartPosition() const { return values_.empty() ? 0 : 1; }

int CDriveParameterValueList::GetNext(POSITION& position, CDriveParameterValue& value) const {
  if (position == 0 || position > values_.size()) {
    position = 0;
    return 0;
  }
  value = values_[position - 1];
  position = position < values_.size() ? position + 1 : 0;
  return 1;
}

int CDriveParameterValueList::FindParameterValueByKey(CDriveParameterValue& value, unsigned key,
                                                      int dataSet, unsigned arrayIndex) const {
  const std::uint32_t word = CDriveParameter::MakeWord(key, dataSet);
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    if (it->keyWord == word && it->arrayIndex == arrayIndex) {
      value = *it;
      return 1;
    }
  }
  return 0;
}

int CDriveParameterValueList::RemoveParameterValueByKey(unsigned key, int dataSet,
                                                        unsigned arrayIndex) {
  const std::uint32_t word = CDriveParameter::MakeWord(key, dataSet);
  const auto before = values_.size();
  values_.erase(std::remove_if(values_.begin(), values_.end(),
                               [&](const CDriveParameterValue& v) {
                                 return v.keyWord == word && v.arrayIndex == arrayIndex;
                               }),
                values_.end());
  return values_.size() != before ? 1 : 0;
}

void CDriveParameterValueList::AddTail(const CDriveParameterValue& value) {
  values_.push_back(value);
}

unsigned CDriveParameterValueList::GetCount() const {
  return static_cast<unsigned>(values_.size());
}

}  // namespace zeldra
