#pragma once
// The retain (remanent) memory words %MD and their file beside the boot project file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zeldra/channel/pcos.h"

namespace transfer {

class CSession;
class IHost;

struct RetainWord {
  uint32_t address = 0;
  uint32_t value = 0;
};

// The words of a retain file, or why not.
struct RetainFileContent {
  bool headOk = false;  // the first line is "<Remanent a="S" e="E">" with both numbers
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<RetainWord> words;  // lines that do not match are left out
};

class CRetainMemory {
 public:
  static constexpr uint32_t kDefaultStart = 10000000;
  static constexpr const char* kExtension = ".dat";
  static constexpr const char* kTail = "</Remanent>";

  // The retain file's name: the boot file's full name with ".dat" appended.
  static std::string FileFor(const std::string& bootFile) { return bootFile + kExtension; }
  // The file's text pieces: the head and each word line end with CR LF; the tail has none.
  static std::string Head(uint32_t start, uint32_t end);
  static std::string WordLine(uint32_t address, uint32_t value);
  // Reads a retain file's text: LF or CR LF, upper- or lower-case hexadecimal; "<md a=" is
  // searched from the end of the first line.
  static RetainFileContent Parse(std::string_view text);
  // The start and end fields: a start that is no number is kDefaultStart, an end that is no
  // number (such as "- end -") or 0 is an open end (0).
  static uint32_t StartFrom(const std::string& text);
  static uint32_t EndFrom(const std::string& text);

  explicit CRetainMemory(CSession& session);
  // Without a session: the log and status lines go to `host`, the words over `channel`.
  CRetainMemory(IHost& host, CPcos& channel) : host_(host), channel_(channel) {}

  // Step 3 of a boot project upload: reads the words start, start + 4, ... up to end (0: until
  // the first address the PLC rejects) into the retain file of `bootFile`. 0 done, -5 a word
  // could not be read, -8 the file could not be written.
  int Upload(const std::string& bootFile, uint32_t start, uint32_t end);
  // Step 6 of a boot project download: writes the words of the retain file of `bootFile` that
  // lie in start..end (0: no upper limit). 0 done, 1 cancelled (`cancel` set), -6 the file
  // could not be read, -7 the first line is wrong, -8 a word could not be written.
  int Download(const std::string& bootFile, uint32_t start, uint32_t end, const bool* cancel);
  // The same with the retain file named as it is.
  int UploadTo(const std::string& retainFile, uint32_t start, uint32_t end);
  int DownloadFrom(const std::string& retainFile, uint32_t start, uint32_t end, const bool* cancel);

 private:
  IHost& host_;
  CPcos& channel_;
};

}  // namespace transfer
