/*
 * Builds the window titles, row details, grid labels and proposed export name as plain strings,
 * without touching files or widgets.
 */
#include "camviewer/core/cam_texts.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>

namespace camviewer {

std::string ListTitle(const std::string& path) { return " Cam Data Set \"" + path + "\""; }

std::string DetailsText(const CKurve& cam, std::size_t point_count) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "len= %u, min= %08Xh, max= %08Xh, offset= %08Xh",
                static_cast<unsigned>(point_count), cam.minimum, cam.maximum, cam.offset);
  return buf;
}

std::string GraphTitle(const std::string& single_cam_name, int shown_cams,
                       const std::string& path) {
  std::string caption = single_cam_name;
  // Zero counts as a number too and gives "0 cams"; the name is kept for exactly one.
  if (shown_cams != 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%i cams", shown_cams);
    caption = buf;
  }
  return "  " + caption + " from \"" + path + "\"";
}

std::string ProposedExportName(const std::string& path) {
  const std::string suffix = std::string(".") + kExportExtension;
  // The length test keeps the pointer from starting before the path. "SET.CSV" stays as it is,
  // "set.dat" becomes "set.dat.csv".
  if (path.size() >= suffix.size() &&
      strcasecmp(path.c_str() + path.size() - suffix.size(), suffix.c_str()) == 0) {
    return path;
  }
  return path + suffix;
}

std::string GridLabel(int k) {
  // Unsigned, because k = 2 and 3 exceed a signed 32-bit value; k = 4 would wrap to 0.
  const std::uint32_t value = static_cast<std::uint32_t>(k) * 0x40000000u;
  char buf[32];
  std::snprintf(buf, sizeof buf, "16#%04X_%04X", value >> 16, value & 0xFFFFu);
  return buf;
}

}  // namespace camviewer
