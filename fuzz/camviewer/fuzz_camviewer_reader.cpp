// Feeds arbitrary bytes to the cam data set reader, then the statistics and the export text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camviewer/core/cam_texts.h"
#include "camviewer/core/export_text.h"
#include "camviewer/core/kurvensatz.h"

// A broken expectation ends in __builtin_trap, which the fuzzer records as a crash. Input the
// reader refuses is a normal outcome, but must leave no cams behind.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  camviewer::CKurvenSatz set;
  set.LoadFromBytes(data, size, "fuzz.sk");
  if (set.GetLoadError() != camviewer::kLoadErrorNone) {
    if (!set.cams.empty()) __builtin_trap();
    return 0;
  }
  // A word takes 4 bytes, so a set that announces more words than the input can hold must have
  // been refused.
  if (camviewer::CKurvenSatz::AnnouncedWords(set.points_per_cam, set.cam_count) * 4 > size) {
    __builtin_trap();
  }
  set.ComputeStatistics();
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < set.cams.size(); ++i) {
    // Each cam must have the common number of points.
    if (set.cams[i].points.size() != set.PointCount()) __builtin_trap();
    (void)camviewer::DetailsText(set.cams[i], set.PointCount());
    all.push_back(i);
  }
  (void)camviewer::BuildExportText(set, all, camviewer::kRadixDecimal);
  (void)camviewer::BuildExportText(set, all, camviewer::kRadixHex);
  return 0;
}
