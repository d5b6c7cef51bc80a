// Writes cam data set files: the sample generator and the tests build their sets with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camviewer::sample {

// A set as stored: the header words, both tables and the points of every cam. Points of
// all cams are stored in order; counts are written as given, so a test may announce more
// than it stores.
struct CamFile {
  std::uint32_t magic = 0x534B;
  std::int32_t points_per_cam = 0;  // P
  std::int32_t cam_count = 0;       // N
  std::int32_t version = 100;
  std::uint32_t reserved = 0;
  std::vector<std::uint32_t> offset_table;  // empty: 8 + 2N + i*P
  std::vector<std::uint32_t> cam_offsets;   // empty: 0 for every cam
  std::vector<std::vector<std::uint32_t>> cams;
};

// A well-formed file holding these cams, all of the same length.
inline CamFile MakeCamFile(const std::vector<std::vector<std::uint32_t>>& cams) {
  CamFile f;
  f.cam_count = static_cast<std::int32_t>(cams.size());
  f.points_per_cam = cams.empty() ? 0 : static_cast<std::int32_t>(cams.front().size());
  f.cams = cams;
  return f;
}

inline void AppendWord(std::string& out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
}

// The bytes of the file: little-endian words, no other framing.
inline std::string Encode(const CamFile& f) {
  const std::uint32_t n = f.cam_count > 0 ? static_cast<std::uint32_t>(f.cam_count) : 0;
  const std::uint32_t p = f.points_per_cam > 0 ? static_cast<std::uint32_t>(f.points_per_cam) : 0;
  std::string out;
  AppendWord(out, f.magic);
  AppendWord(out, 4);
  AppendWord(out, 8);
  AppendWord(out, 8 + n);
  AppendWord(out, static_cast<std::uint32_t>(f.version));
  AppendWord(out, static_cast<std::uint32_t>(f.points_per_cam));
  AppendWord(out, static_cast<std::uint32_t>(f.cam_count));
  AppendWord(out, f.reserved);
  const std::size_t stored = f.cams.size();
  for (std::size_t i = 0; i < stored; ++i) {
    AppendWord(out, i < f.offset_table.size() ? f.offset_table[i]
                                              : 8 + 2 * n + static_cast<std::uint32_t>(i) * p);
  }
  for (std::size_t i = 0; i < stored; ++i) {
    AppendWord(out, i < f.cam_offsets.size() ? f.cam_offsets[i] : 0);
  }
  for (const auto& cam : f.cams) {
    for (const std::uint32_t v : cam) AppendWord(out, v);
  }
  return out;
}

}  // namespace camviewer::sample
