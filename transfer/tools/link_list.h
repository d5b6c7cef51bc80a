#pragma once

// Link lists (".lls"): a saved selection of the selection window, an 8-bit text with tags in
// the style of XML, written and read by plain text search (no escaping, no XML parser):
//   <LINKLIST>
//    <ROW sel="1" >
//     <NAME>first cell</NAME>
//     <INFO>second cell</INFO>
//    </ROW>
//   </LINKLIST>
// Lines end with CR LF; the last one has none.

#include <string>
#include <string_view>
#include <vector>

class CGlobalSettings;

namespace transfer {

// The model of the selection window (CDialogListenAuswahl): filled by the caller, shown by the
// host's SelectRows, read back after OK.
class CDialogListenAuswahl {
 public:
  // One row (CZeilenDaten): its cells (the first is the item text), the caller's item data and
  // the check mark.
  struct CZeilenDaten {
    std::vector<std::string> cells;
    int itemData = 0;
    bool checked = false;
    bool operator==(const CZeilenDaten&) const = default;
  };

  std::vector<std::string> headings;
  std::vector<int> widths;  // pixels, one per heading
  std::vector<CZeilenDaten> rows;
  int selectedItemData = 0;  // preselects a row; after OK the item data of the selected row
  int checkBoxMode = 0;      // non-zero: rows carry check boxes, export and import are offered
  std::string title;
  std::string prompt;
  // The settings whose start folder FolderReadLinklistfiles export and import use and remember
  // (the caller's; null: the current folder, nothing remembered).
  CGlobalSettings* settings = nullptr;
};

using LinkListRows = std::vector<CDialogListenAuswahl::CZeilenDaten>;

// The file text of the rows (two cells at most per row).
std::string ComposeLinkList(const LinkListRows& rows);
// The rows of a link-list text, read in one pass: from the first "<LINKLIST>" on, item data 0,
// 1, 2 ... A row without its own name or info tags takes the next pair behind it that no row
// before took. 0, or -1 with `message` naming the row (no rows then) when a name has 256
// characters or more or a cell holds a NUL or another control character.
int ParseLinkList(std::string_view text, LinkListRows& rows, std::string& message);

// Writes the rows through the common text-file writer (a temporary file renamed over the old
// one): 0, 1 for an empty path (nothing written), -1 when the file could not be written.
int WriteLinkList(const std::string& path, const LinkListRows& rows);
// Reads the rows with the common text-file reader: 0, else its result or the parser's with its
// message (the rows then unchanged).
int ReadLinkList(const std::string& path, LinkListRows& rows, std::string& message);

}  // namespace transfer
