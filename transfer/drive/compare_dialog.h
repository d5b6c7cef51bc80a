#pragma once

#include <string>
#include <vector>

#include "transfer/drive/drive_page.h"
#include "transfer/drive/tpd_compare.h"

namespace transfer {

// CDialogTPDVergleich: the comparison window of two parameter data files, or of one file and
// the connected drive's parameter set (uploaded into a temporary file first).
class CDialogTPDVergleich {
 public:
  struct Controls {
    std::string caption = " compare TPD Files";
    std::vector<std::string> file1Items, file2Items, tpxItems;
    std::string file1Text, file2Text, tpxText;
    bool file2Enabled = true;  // the selector and its browse button
    std::string driveText = "connected Tarvo device";
    bool driveChecked = false;
    bool driveEnabled = false;
    CompareOptions options;
    bool saveEnabled = false;
    std::string header;
    std::string output;
  };

  CDialogTPDVergleich(CSession& session, CDrivePage& page);
  ~CDialogTPDVergleich();

  // The window opens: the selectors are filled from the lists, the drive check box is enabled
  // with a connection.
  void Open();
  const Controls& State() const { return controls_; }
  Controls& Edit() { return controls_; }

  void SetDriveMode(bool on);
  void BrowseFile1();
  void BrowseFile2();
  void BrowseTpx();
  // "Compare now", "Clear output", "Save to text file".
  void CompareNow();
  void ClearOutput();
  void SaveToTextFile();

  // The private folder of the temporary file of drive mode (made on first use).
  std::string TemporaryFolder();
  void SetLocalTimeSource(LocalTimeSource source) { localTime_ = std::move(source); }

 private:
  bool Existing(std::string& name, bool tpx, std::string& text);
  bool UploadFromDrive(const std::string& tpx, const std::string& temp);

  CSession& session_;
  CDrivePage& page_;
  Controls controls_;
  std::string savedFile2_;
  std::string tempFolder_;
  LocalTimeSource localTime_ = SystemLocalTime;
};

}  // namespace transfer
