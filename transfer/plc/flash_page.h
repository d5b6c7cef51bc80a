#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/session/page.h"
#include "zeldra/channel/pcos.h"

namespace transfer {

// The flash name proposed for a PC file: its title (1 to 8 characters) with "." and its
// extension (1 to 8 characters) appended, else "12345678.123".
std::string ProposeFlashName(const std::string& pcFile);
// The last path component of a flash entry's name, proposed when it is saved on the PC.
std::string FlashEntryFileName(const std::string& entryName);
// An entry's name: at most 43 bytes up to the first zero.
std::string FlashEntryName(const t_FlashFileEntry& entry);

// The download of one PC file into the flash for a transfer list: the texts go to `log`, each
// followed by "\r\n", and to `activity` (the run's status window; null without one, and then
// no time is added). -1 the file cannot be opened or read in full, -2 its size cannot be read,
// -3 the directory cannot be read, -5 no memory, -6 the PLC refused the file; else the result
// of the send. `reason` (when given) gets the failure in one line: the failure text, or the
// channel's last message when the send failed.
int DownloadFlashFileForList(CPcos& channel, const std::string& flashName,
                             const std::string& pcFile, std::string& log,
                             const std::function<void(const std::string&)>* activity,
                             std::string* reason = nullptr);

// CPropertyPage4: the "Flash Files" page.
class CFlashPage : public CPageLogic {
 public:
  struct Entry {
    std::string name;
    uint32_t size = 0;
  };
  struct Controls {
    bool dirEnabled = false;
    bool downloadEnabled = false;
    bool uploadEnabled = false;
    bool eraseEnabled = false;
    std::vector<Entry> files;
    int selected = -1;
    std::string summary;
    std::string selectedText;
  };
  static constexpr const char* kFilter =
      "cam files (*.sk)|*.sk|csv files (*.csv)|*.csv|all files (*.*)|*.*||";
  static constexpr const char* kDirectoryFile = "FlashFile.dir";

  explicit CFlashPage(PageContext context);

  void UpdateControls(const ConnectionRecord& record, bool busy) override;
  const Controls& State() const { return controls_; }
  void Select(int index);

  // The buttons; each runs as a command of the session.
  void ReadDirectory() { ReadDirectory(false); }
  // `givenFile` and `name` given: no dialogs (the command line); else the dialogs ask.
  int Download(const std::string& givenFile = {}, const std::optional<std::string>& name = {});
  int Upload(const std::string& target = {});
  int EraseAll();
  // The file the last directory was written to.
  const std::string& DirectoryFile() const { return directoryFile_; }

 private:
  bool ReadDirectory(bool partOfOther);
  void Status(const std::string& text, uint32_t colour);
  void Enable();

  Controls controls_;
  std::unique_ptr<t_FlashFileDirectory> directory_;
  bool lastReadFailed_ = false;
  bool usable_ = false;
  std::string directoryFile_;
};

}  // namespace transfer
