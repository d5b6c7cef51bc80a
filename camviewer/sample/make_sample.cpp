// camviewer-sample: writes a sample cam data set of three cams of 512 points each
// (a sine, a ramp and a polynomial) to the file it is given.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "camviewer/core/export_text.h"
#include "camviewer/sample/cam_file_writer.h"
#include "tarvo_version.h"

namespace {

constexpr int kPoints = 512;
// The largest 32-bit value; a double holds it exactly.
constexpr double kFull = 4294967295.0;

std::uint32_t ToPosition(double fraction) {
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // The clamping above keeps the product within 32 bits. A fraction of 0.5 gives 2147483647.5,
  // which rounds away from zero to 2147483648.
  return static_cast<std::uint32_t>(std::llround(fraction * kFull));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("camviewer-sample %s\n", TARVO_VERSION);
    return 0;
  }
  // argc is tested first, so argv[1] is read only when it exists. Any other argument starting with
  // "-" is a usage error rather than a file name.
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-') {
    std::fprintf(argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr,
                 "Usage: %s FILE\nWrites a cam data set of three cams of %d points: a sine, a "
                 "ramp and a polynomial.\n",
                 argv[0], kPoints);
    return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  std::vector<std::vector<std::uint32_t>> cams(3);
  for (int i = 0; i < kPoints; ++i) {
    // Dividing by 512 rather than 511 keeps t below 1: the ramp ends at 511/512 of full scale, and
    // the sine does not repeat its first point.
    const double t = static_cast<double>(i) / kPoints;
    // The swing of 0.45 around 0.5 stays within 0.05 to 0.95, so the sine is never clipped.
    cams[0].push_back(ToPosition(0.5 + 0.45 * std::sin(2 * std::numbers::pi * t)));
    cams[1].push_back(ToPosition(t));
    // A smooth move from 0 to full: 3t^2 - 2t^3.
    cams[2].push_back(ToPosition(t * t * (3 - 2 * t)));
  }
  camviewer::sample::CamFile file = camviewer::sample::MakeCamFile(cams);
  // offset_table stays empty, so Encode computes it: 14, 526 and 1038 for three cams of 512
  // points.
  file.cam_offsets = {0x00000000, 0x00010000, 0x00020000};
  const camviewer::ExportResult result =
      camviewer::WriteExportFile(argv[1], camviewer::sample::Encode(file));
  if (!result.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], result.message.c_str());
    return 1;
  }
  std::printf("%s: %d cams of %d points\n", argv[1], 3, kPoints);
  return 0;
}
