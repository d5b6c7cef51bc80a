// Texts the viewer's windows show for a cam data set.
#pragma once

#include <cstddef>
#include <string>

#include "camviewer/core/kurvensatz.h"

namespace camviewer {

inline constexpr const char* kAppTitle = "Tarvo Cam Viewer";
inline constexpr const char* kListPrompt = "Please mark the cams you wish to be shown !";
inline constexpr const char* kSelectToView = "Please select the cams you wish to be displayed.";
inline constexpr const char* kSelectToExport = "Please select the cams you wish to be exported.";
inline constexpr const char* kFileNotExisting = "File not existing.";
inline constexpr const char* kSaveDialogTitle = "Save raw data as..";
inline constexpr const char* kExportExtension = "csv";

// " Cam Data Set "path"": the title of the cam list window.
std::string ListTitle(const std::string& path);
// "len= %u, min= %08Xh, max= %08Xh, offset= %08Xh" for a cam of point_count points.
std::string DetailsText(const CKurve& cam, std::size_t point_count);
// "  Cam_002 from "path"" for one shown cam, "  3 cams from "path"" for several.
std::string GraphTitle(const std::string& single_cam_name, int shown_cams, const std::string& path);
// The export file proposed for the set at path: path + ".csv" unless it ends in ".csv"
// (any case) already.
std::string ProposedExportName(const std::string& path);
// The label of grid line k (1 to 3): "16#4000_0000", "16#8000_0000", "16#C000_0000".
std::string GridLabel(int k);

}  // namespace camviewer
