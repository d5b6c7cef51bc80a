/*
 * Compares two configuration files object by object and turns the result into display rows and
 * counts. CompareFiles builds merged_, where Data holds the value from file 1 and AuxText the
 * verdict on file 2: empty, kEqualMark or the other value. Objects found only in file 2 carry
 * kNewMark in Data. Rows and Count only interpret these marks, so CompareFiles has to run first.
 */
#include "transfer/ethercat/fbc_compare.h"

#include <cstdio>
#include <filesystem>

#include "transfer/fieldbus/ecm_files.h"

namespace transfer::ethercat {

using fieldbus::CCANopenObject;
using fieldbus::CCANopenObjectList;

namespace {

std::string Hex04(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFFu);
  return b;
}

}  // namespace

int CFbcComparison::Read(CCANopenObjectList& list, const std::string& path) {
  std::vector<std::string> warnings;
  const int rc =
      fieldbus::LoadConfigurationFile(list, path, settings_.EcmDefinitionFile, &warnings);
  for (const auto& w : warnings) host_.AppendLine(w);
  // A loader code that counts as loaded becomes 0, so callers need only test for nonzero.
  if (fieldbus::EcmFileLoaded(rc)) return 0;
  char b[64];
  std::snprintf(b, sizeof b, "Error reading file (%i):\r\n", rc);
  host_.Error(b + path);
  return rc;
}

int CFbcComparison::CompareFiles() {
  // Cleared before reading, so a failure (-1 for file 1, -2 for file 2) leaves no earlier result
  // behind.
  merged_.Clear();
  CCANopenObjectList one;
  if (Read(one, file1) != 0) return -1;
  CCANopenObjectList two;
  if (HasFile2() && Read(two, file2) != 0) return -2;
  std::optional<fieldbus::CObjectIndex> index;
  // File order copies the list unchanged, duplicates included. Otherwise objects enter through the
  // index, and a later duplicate overwrites the earlier one.
  if (fileOrder) {
    merged_ = one;
    index.emplace(merged_);
  } else {
    merged_.FwTyp = one.FwTyp;
    merged_.FwVer = one.FwVer;
    merged_.ObjDicVer = one.ObjDicVer;
    index.emplace(merged_);
    for (const auto& o : one.Items) {
      const auto found = index->Find(o.Index, o.SubIndex);
      if (found == merged_.Items.end()) {
        index->Insert(o);
        continue;
      }
      const std::string old = found->Data;
      *found = o;
      if (warnDuplicates) {
        char b[160];
        std::snprintf(b, sizeof b, "Object 0x%04X:%i (%s) always found in file !", o.Index,
                      o.SubIndex, o.Name.c_str());
        host_.Error(std::string(b) + "\r\nold value: " + old + "\r\nnew value: " + o.Data);
      }
    }
  }
  // Empty must mean "not matched by file 2" before the second pass starts.
  for (auto& o : merged_.Items) o.AuxText.clear();
  for (const auto& o : two.Items) {
    const auto found = index->Find(o.Index, o.SubIndex);
    if (found == merged_.Items.end()) {
      CCANopenObject added = o;
      added.Data = kNewMark;
      added.AuxText = o.Data;
      index->Insert(added);
      continue;
    }
    // A size of 0 in file 1 is replaced by the one from file 2.
    const uint32_t size = found->Size != 0 ? found->Size : o.Size;
    found->AuxText = ValuesEqual(found->Data, o.Data, size) ? kEqualMark : o.Data;
  }
  return 0;
}

RowSelection CFbcComparison::Rows() const {
  RowSelection s;
  s.title = " configuration compare - fbc master objects";
  s.columns = {{"Object", 40}, {"SubIndex", 30},      {"Access", 30},
               {"Name", 180},  {"Value file 1", 200}, {"Value 2", 340}};
  for (const auto& o : merged_.Items) {
    const std::string access = AccessText(o.Attribute);
    std::string value2 = o.AuxText;
    // A kNewMark row exists only through file 2, so an empty AuxText there is an empty value, not
    // a missing object.
    if (value2.empty()) value2 = o.Data == kNewMark ? "--empty--" : "--not in file--";
    if (differencesOnly && value2 == kEqualMark) continue;
    if (retainOnly && access == "ro") continue;
    s.rows.push_back({Hex04(o.Index), std::to_string(o.SubIndex), access, o.Name,
                      o.Data.empty() ? "--empty--" : o.Data, value2});
  }
  return s;
}

CFbcComparison::Counts CFbcComparison::Count() const {
  Counts c;
  for (const auto& o : merged_.Items) {
    // Tested first, or a new object with an empty value would count as missing. With A=1, B=2, D=5
    // against A=1, B=3, C=4, each counter becomes 1.
    if (o.Data == kNewMark) {
      ++c.added;
    } else if (o.AuxText.empty()) {
      ++c.missing;
    } else if (o.AuxText == kEqualMark) {
      ++c.equal;
    } else {
      ++c.different;
    }
  }
  return c;
}

int CFbcComparison::SaveFirstFile() {
  std::error_code ec;
  if (file1.empty() || !std::filesystem::exists(file1, ec)) {
    host_.Error(file1 + "\r\nFile not found!");
    return -1;
  }
  CCANopenObjectList one;
  // Reads the file again instead of using merged_, which keeps the comparison marks out of the
  // saved copy.
  if (Read(one, file1) != 0) return -1;
  const auto path = ChooseSaveConfigurationFile(host_, settings_, {});
  if (!path) return 1;
  return WriteConfigurationFile(one, *path, {});
}

}  // namespace transfer::ethercat
