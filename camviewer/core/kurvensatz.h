// The cam data set: its file reader, its cams and their statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camviewer {

namespace detail {
class WordSource;
}

// Codes of CKurvenSatz::GetLoadError.
inline constexpr int kLoadErrorNone = 0;
inline constexpr int kLoadErrorWrongMagic = 1;
// The file ends before the data its header announces.
inline constexpr int kLoadErrorIncomplete = 2;
// The file exists but cannot be opened or read.
inline constexpr int kLoadErrorUnreadable = 3;
// The cams the file holds do not fit into memory.
inline constexpr int kLoadErrorNoMemory = 4;

// Results of CKurvenSatz::Load.
inline constexpr int kLoadOk = 0;
inline constexpr int kLoadFileMissing = -1;

// Message for a load error code; empty for kLoadErrorNone.
const char* LoadErrorText(int load_error);

inline constexpr std::uint32_t kCamSetMagic = 0x534B;
inline constexpr int kCamSetVersion = 100;
inline constexpr int kDefaultPointsPerCam = 512;

// One cam: its points and the figures shown in the list.
class CKurve {
 public:
  std::uint32_t offset = 0;            // word of the per-cam table
  std::uint32_t maximum = 0;           // largest point, 0 without points
  std::uint32_t minimum = 0xFFFFFFFF;  // smallest point, 0xFFFFFFFF without points
  std::vector<std::uint32_t> points;
  std::string name;  // "Cam_001", "Cam_002", ...

  // Sets minimum and maximum from the points (unsigned comparison).
  void ComputeStatistics();
};

// A cam data set file: little-endian 32-bit words, header of 8 words, offset table and
// per-cam table of N words each, then N cams of P points.
class CKurvenSatz {
 public:
  std::uint32_t magic = kCamSetMagic;
  int version = kCamSetVersion;
  int points_per_cam = kDefaultPointsPerCam;  // P, as stored (may be <= 0)
  int cam_count = 1;                          // N, as stored (may be <= 0)
  int layout[3] = {0, 0, 0};                  // file words 1 to 3
  std::uint32_t reserved = 0;                 // file word 7
  std::vector<CKurve> cams;
  std::string path;

  // Loads the file at path. Returns kLoadFileMissing when nothing or a folder of that name
  // exists, else kLoadOk; whether the set was read is told by GetLoadError() (a device or
  // pipe is kLoadErrorUnreadable).
  int Load(const std::string& file_path);
  // Loads a set from bytes in memory as if they were the file at file_path.
  void LoadFromBytes(const unsigned char* data, std::size_t size, const std::string& file_path);

  int GetLoadError() const { return load_error_; }
  const char* GetLoadErrorText() const { return LoadErrorText(load_error_); }
  // Points each cam holds: P, or 0 when P <= 0.
  std::size_t PointCount() const {
    return points_per_cam > 0 ? static_cast<std::size_t>(points_per_cam) : 0;
  }
  // Minimum and maximum of every cam; run once after a successful load.
  void ComputeStatistics();

  // Number of 32-bit words a file with these counts holds (negative counts as 0).
  static std::uint64_t AnnouncedWords(int points_per_cam, int cam_count);

 private:
  // Read with running out of memory turned into kLoadErrorNoMemory.
  void ReadGuarded(detail::WordSource& source, const std::string& file_path);
  void Read(detail::WordSource& source, const std::string& file_path);

  int load_error_ = kLoadErrorNone;
};

// "Cam_%03i" for the 1-based position.
std::string CamName(int position);

}  // namespace camviewer
