#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zeldra/params/drive_parameter.h"
#include "zeldra/params/read_refusal.h"
#include "zeldra/zeldra_export.h"

namespace zeldra {

namespace params_detail {
class LineReader;
}  // namespace params_detail

// One definition as a table holds it: the numbers of a `CDriveParameter` and views of its
// texts, valid until the table is read, assigned or changed.
struct CDriveParameterEntry {
  std::uint32_t number = 0;
  std::uint32_t key = 0;
  std::int32_t dataSet = -1;
  std::uint32_t dataType = 0;
  std::uint32_t arrayLength = 0;
  std::uint32_t address = 0;
  std::uint32_t flags = 0;
  std::string_view name;
  std::string_view unit;
  std::string_view description;
  std::string_view spare;
  std::string_view lowLimit;
  std::string_view highLimit;
  std::string_view defaultValue;

  std::uint32_t KeyWord() const { return CDriveParameter::MakeWord(key, dataSet); }
  std::uint32_t NumberWord() const { return CDriveParameter::MakeWord(number, dataSet); }
  // The entry as a record of its own.
  void CopyTo(CDriveParameter& p) const {
    p.number = number;
    p.key = key;
    p.dataSet = dataSet;
    p.dataType = dataType;
    p.arrayLength = arrayLength;
    p.address = address;
    p.flags = flags;
    p.name.assign(name);
    p.unit.assign(unit);
    p.description.assign(description);
    p.spare.assign(spare);
    p.lowLimit.assign(lowLimit);
    p.highLimit.assign(highLimit);
    p.defaultValue.assign(defaultValue);
  }
};

// Formats of a TPX definition file, as GetDefFileStyle tells them.
enum : int {
  DEF_FILE_STYLE_ERROR = -1,
  DEF_FILE_STYLE_TEXT = 1,
  DEF_FILE_STYLE_XML = 2,
};

// Lines GetDefFileStyle looks at for "VAR_GLOBAL" before it takes a file as XML.
inline constexpr int kDefFileStyleScanLines = 20;

// The definition table of one TPX file: every definition in running-index order, with lookups
// by key and by number (each combined with the data set), and the file's header data.
// Lookups hand out copies (or, for callers that walk or look up many, the entries themselves).
// When two entries give the same lookup word, the later one is found. The texts of the
// entries lie together: those of a text file in the blocks of the file as read, the others
// in pages of their own.
class ZELDRA_EXPORT CDriveParaDef {
 public:
  std::uint32_t paramTableVersion = 0;  // 0 = not given
  std::uint16_t dataSetMask = 0;        // bit n-1: an entry of data set n (1..8) exists
  std::string firmwareVersion;
  std::uint32_t controllerType = 0;  // 0 = not given
  bool downloadFlagUsed = false;     // the file marks its download parameters with FLAG_DOWNLOAD

  CDriveParaDef();
  ~CDriveParaDef();
  CDriveParaDef(const CDriveParaDef& other);
  CDriveParaDef& operator=(const CDriveParaDef& other);
  CDriveParaDef(CDriveParaDef&& other) noexcept;
  CDriveParaDef& operator=(CDriveParaDef&& other) noexcept;

  // 1 text, 2 XML, -1 unreadable (message shown). Looks at the first 20 lines only.
  static int GetDefFileStyle(const char* path);
  // Reads a file of either format; false when it is unreadable or the reader refuses it.
  bool ReadDefFile(const char* path);
  // Text format; true when the file was read to its end (also without any definition).
  bool ReadPwtDefFile(const char* path);
  // XML format; false when unreadable, not well-formed, another root, a rejected
  // "driveCategory" or no "item" child of the root.
  bool ReadXmlDefFile(const char* path);

  // Why the last read returned false (beside the notice it showed, if any); empty after a
  // read that worked.
  const ReadRefusal& Refusal() const { return refusal_; }

  unsigned GetParameterCount() const;
  void SetParameterPointer();
  // Copies the entry at the iteration pointer; the pointer advances also when there is none.
  bool GetNextParameter(CDriveParameter& parameter);
  bool GetParameterByLfdNr(unsigned index, CDriveParameter& parameter) const;
  bool GetParameterByKey(unsigned key, int dataSet, CDriveParameter& parameter) const;
  bool GetParameterByPID(unsigned number, int dataSet, CDriveParameter& parameter) const;
  // Overwrite the entry found by key (number); the lookup maps stay as they are.
  bool SetParameterByKey(unsigned key, int dataSet, const CDriveParameter& parameter);
  bool SetParameterByPID(unsigned number, int dataSet, const CDriveParameter& parameter);
  // The running index a lookup by key (number) finds; false when the word is unknown.
  bool GetLfdNrByKey(unsigned key, int dataSet, unsigned& index) const;
  bool GetLfdNrByPID(unsigned number, int dataSet, unsigned& index) const;
  // The entry itself, without a copy, for callers that walk or look up many entries; null
  // when there is none. Valid until the table is read, assigned or changed.
  const CDriveParameterEntry* ParameterAt(unsigned index) const {
    return index < entries_.size() ? &entries_[index] : nullptr;
  }
  const CDriveParameterEntry* FindByKey(unsigned key, int dataSet) const;

 private:
  void Reset(bool downloadFlag);
  // GetDefFileStyle, keeping the reason of a -1 in `refusal` when there is one.
  static int StyleOf(const char* path, ReadRefusal* refusal);
  // Keeps the reason of a refusal; returns false for the reader to return.
  bool Refuse(ReadRefusal refusal);
  bool Refuse(ReadRefusalCode code, std::string text, std::size_t line = 0);
  // Appends a record (its texts kept in the table's pages) and enters it into the indices.
  void Store(const CDriveParameter& parameter);
  // The record as an entry of this table, its texts kept in the table's pages.
  CDriveParameterEntry EntryOf(const CDriveParameter& parameter);
  // A copy of `text` in the table's pages.
  std::string_view Keep(std::string_view text);
  // The lookup words of one entry.
  struct EntryWords {
    std::uint32_t keyWord;
    std::uint32_t numberWord;
  };
  // The declarations behind the "VAR_GLOBAL" line, to the end of the file or its first
  // error; keeps the lookup words of every entry stored.
  void ReadDeclarations(params_detail::LineReader& reader, std::vector<EntryWords>& words);
  // Enters the last entry into the key and number indices and the data set mask.
  void IndexLastEntry();
  // Enters the words of every entry, in running-index order, into the indices.
  void IndexEntries(const std::vector<EntryWords>& words);
  // Sets the data set mask bit of a data set 1 to 8.
  void MarkDataSet(std::int32_t dataSet);
  // Makes room for about this many entries (a guess from the file size).
  void Prepare(std::size_t expectedEntries);

  ReadRefusal refusal_;
  std::uint32_t iterationPointer_ = 0;
  std::vector<CDriveParameterEntry> entries_;
  // Where the entries' texts lie: the blocks of a text file and the pages of kept texts.
  std::vector<std::unique_ptr<char[]>> texts_;
  char* page_ = nullptr;      // free room of the last page
  std::size_t pageFree_ = 0;  // bytes of it
  // The lookup maps by key and by number; null only in a moved-from table.
  struct Lookup;
  std::unique_ptr<Lookup> lookup_;
};

}  // namespace zeldra
