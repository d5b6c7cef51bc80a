#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "transfer/fieldbus/canopen_object.h"

// The three files of a master configuration: the XML master-object file (".ecm", root
// "EMX-2-Download"), the binary master-object file (".ect", magic "ECMC") and the XML download
// list of the outside configuration tool (root "EtherCATDownloadList", read only). The kind is
// recognised by content. Text is 8-bit and passes unchanged. Read failures and structure
// errors are told through zeldra's notices; the callers report the other codes.

namespace transfer::fieldbus {

inline constexpr const char* kEcmDialogFilter =
    "EtherCAT master config files (*.ec?)|*.ec?|EtherCAT master xml config files "
    "(*.ecm)|*.ecm|EtherCAT master binary config files (*.ect)|*.ect|all files (*.*)|*.*||";
inline constexpr const char* kEcmDialogTitle = "Select EtherCAT configuration file";
inline constexpr const char* kDefaultDefinitionFile = "TK_EMX2.ecm";

// Binary file layout.
inline constexpr uint32_t kEcmcMagic = 0x434D4345;  // "ECMC"
inline constexpr uint32_t kInfoOffset = 16;
inline constexpr uint32_t kListOffset = 32;
inline constexpr uint32_t kFirstRecordOffset = 44;
inline constexpr uint32_t kInfoTag = 100;
inline constexpr uint16_t kListFormat = 1;

// Results of the readers.
enum EcmFileResult : int {
  ECM_FILE_OK = 0,
  ECM_FILE_OTHER_FORMAT = 1,  // the root (or magic) is not this format
  ECM_FILE_UNREADABLE = -1,   // the file could not be read
  ECM_FILE_UNWRITABLE = -1,   // writers: the file could not be written
  ECM_FILE_INVALID = -2,      // not well-formed XML, or a binary structure that is invalid
  ECM_FILE_TRUNCATED = -5,    // binary records run past the end; those before are read
};

// Results of CheckBinaryImage besides the record count.
enum EcmcCheckResult : int {
  ECMC_NO_DATA = -1,
  ECMC_BAD_MAGIC = -2,
  ECMC_INFO_OUTSIDE = -3,  // information block outside the image or tag not 100
  ECMC_LIST_OUTSIDE = -4,  // list block or stored length outside the image
  ECMC_RECORD_PAST_END = -5,
};

// Success of LoadConfigurationFile: all objects read, or those before a truncated record.
constexpr bool EcmFileLoaded(int result) {
  return result == ECM_FILE_OK || result == ECM_FILE_TRUNCATED;
}

// Readers clear the list first. 0 read; 1 the root (or magic) is not this format; -1 the file
// could not be read (told); -2 not well-formed XML or, for binary files, structure invalid
// (told); ReadBinaryFile -5: records run past the end, the records before the fault are read.
// The XML readers take the numbers and values of an object without the white space around
// them and add a line to `warnings` (when given) for each one that had some.
int ReadEcmFile(CCANopenObjectList& list, const std::string& path,
                std::vector<std::string>* warnings = nullptr);
int ReadDownloadListFile(CCANopenObjectList& list, const std::string& path,
                         std::vector<std::string>* warnings = nullptr);
int ReadBinaryFile(CCANopenObjectList& list, const std::string& path,
                   const std::string& definitionFile = {});

// Same readers on bytes in memory (no notices for read failures); used by the file readers
// and the fuzz targets.
int ParseEcmText(CCANopenObjectList& list, const std::string& text,
                 std::vector<std::string>* warnings = nullptr);
int ParseDownloadListText(CCANopenObjectList& list, const std::string& text,
                          std::vector<std::string>* warnings = nullptr);
// Binary bytes with the names looked up in `definitions` (may be empty).
int ParseBinaryImage(CCANopenObjectList& list, const uint8_t* bytes, size_t length,
                     const CCANopenObjectList& definitions);

// Binary, then XML master-object file, then download list; 0 and -5 count as success.
int LoadConfigurationFile(CCANopenObjectList& list, const std::string& path,
                          const std::string& definitionFile = {},
                          std::vector<std::string>* warnings = nullptr);

// Writers: 0, or -1 after telling the write error. Both write through a temporary file that
// is renamed over the target.
int WriteEcmFile(const CCANopenObjectList& list, const std::string& path,
                 const std::string& comment);
int WriteBinaryFile(const CCANopenObjectList& list, const std::string& path);
// The document and the image the writers store. The image is refused (nullopt) when it would
// not fit the format's 32-bit file length (an object's Size beyond what a file can hold).
std::string BuildEcmText(const CCANopenObjectList& list, const std::string& comment);
std::optional<std::string> BuildBinaryImage(const CCANopenObjectList& list);
// Bytes the image of `list` takes.
uint64_t BinaryImageLength(const CCANopenObjectList& list);

// Structure check of a binary image: the number of records, or -1 no data, -2 magic differs,
// -3 information block outside the image or tag not 100, -4 list block or stored length
// outside the image, -5 a record runs past the end.
int CheckBinaryImage(const uint8_t* bytes, size_t length);

// The node of `index`:`subindex` or end(); `insertAfter` is the last node whose index is
// below the wanted one or equal to it (end() when none), where a new object keeps the order.
CCANopenObjectList::Objects::iterator FindObject(
    CCANopenObjectList& list, uint16_t index, uint8_t subindex,
    CCANopenObjectList::Objects::iterator* insertAfter);

// FindObject's answers in logarithmic time, for a list that grows only through Insert while
// the index lives (replacing an object's value in place keeps it valid). Built in one pass.
class CObjectIndex {
 public:
  explicit CObjectIndex(CCANopenObjectList& list);
  // The first node of `index`:`subindex` in list order, or end().
  CCANopenObjectList::Objects::iterator Find(uint16_t index, uint8_t subindex) const;
  // Inserts `o` where FindObject's insertion position puts it: after the last node whose
  // index is below or equal to o.Index, at the front when there is none.
  CCANopenObjectList::Objects::iterator Insert(const CCANopenObject& o);

 private:
  static uint32_t Key(uint16_t index, uint8_t subindex) {
    return static_cast<uint32_t>(index) << 8 | subindex;
  }
  CCANopenObjectList& list_;
  std::unordered_map<uint32_t, CCANopenObjectList::Objects::iterator> first_;
  // The nodes whose index is below that of every later node, by index (so in list order): the
  // last node with an index up to i is the entry of the largest key up to i.
  std::map<uint16_t, CCANopenObjectList::Objects::iterator> lastUpTo_;
};

// The display name of a binary-file object: the definition of index and subindex, else the
// repeated definition at (index & 0xFF00) + 1 with "xxxx" replaced by the low byte ("%04d"),
// else "==0x%04X::%i==".
std::string LookupObjectName(const CCANopenObjectList& definitions, uint16_t index,
                             uint8_t subindex);

// The object definition list, loaded from `definitionFile` or, when that is empty, from
// "TK_EMX2.ecm" in the folder of the running program. Failures are told; the list stays
// empty.
class CQxECMObjectList {
 public:
  explicit CQxECMObjectList(const std::string& definitionFile = {});
  virtual ~CQxECMObjectList() = default;

  CCANopenObjectList List;
  // Path that was loaded (or tried).
  std::string Path;
};

// Definition-file rules on text; 0, or -2 when the text is not XML.
int ParseDefinitionText(CCANopenObjectList& list, const std::string& text);

// Folder of the running program, with a trailing '/'.
std::string ProgramFolder();

}  // namespace transfer::fieldbus
