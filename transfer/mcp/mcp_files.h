#pragma once

// The compact drive's files: the KBIN cam file, the hexadecimal block texts the MCP moves, the
// CANopen settings text (".cos") and the memory image it is turned into. Plain C++, no device.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transfer::mcp {

// KBIN file -------------------------------------------------------------------------------

inline constexpr int kKbinPoints = 512;         // points of one cam
inline constexpr std::size_t kKbinHead = 28;    // bytes before the points
inline constexpr std::size_t kKbinSize = 2080;  // length of every written file

// Results of ReadKbinFile.
enum KbinResult : int {
  KBIN_OK = 0,
  KBIN_UNREADABLE = -1,
  KBIN_NOT_KS = -2,
  KBIN_NOT_D = -3,
  KBIN_TOO_SHORT = -4,  // shorter than its 28-byte head
};

// Reads a cam file. `capacity` in: room in `points`; out: the header's count limited to what
// the file holds. At most `capacity` points are copied (points is resized to them).
int ReadKbinFile(const std::string& path, std::vector<uint32_t>& points, std::size_t& capacity,
                 uint32_t& offset, uint32_t& largest, uint32_t& smallest);

// The 2080-byte image of a cam file (points beyond 512 are left out).
std::string KbinImage(uint32_t offset, uint32_t largest, uint32_t smallest,
                      const std::vector<uint32_t>& points);

// Writes the image through the one replacing file writer: 0, or -1 when it cannot be written.
int WriteKbinFile(const std::string& path, uint32_t offset, uint32_t largest, uint32_t smallest,
                  const std::vector<uint32_t>& points);

// Block texts -----------------------------------------------------------------------------

// The hexadecimal groups of four characters of a block text (a trailing shorter group is
// ignored, a group that is not four hexadecimal digits counts as 0), at most `maxGroups`.
std::vector<uint16_t> DecodeGroups(std::string_view text, std::size_t maxGroups);

// Ten cam entries as 80 upper-case characters: low 16 bits first, then the high 16 bits.
// Entries past the end of `entries` are "0" characters.
std::string EncodeCamBlock(const uint32_t* entries, std::size_t count);

// Up to 40 bytes as 80 upper-case characters, padded with "0".
std::string EncodeImageBlock(const uint8_t* bytes, std::size_t count);

// 40 bytes from an upload block text: each group gives two bytes, high byte first; the first
// 20 groups fill a record that starts zeroed.
std::vector<uint8_t> DecodeImageBlock(std::string_view text);

// CANopen settings ------------------------------------------------------------------------

// The identification a written image carries (the last drive identified at a connection).
struct DriveIdent {
  uint16_t controllerType = 0;
  uint16_t softwareType = 0;
  uint16_t softwareId = 0;
  uint16_t softwareVersion = 0;  // hundredths
  uint16_t tableVersion = 0;
};

inline constexpr std::size_t kCosImageSize = 1300;
inline constexpr std::size_t kCosSectionOffset = 120;
inline constexpr uint16_t kCosSectionWords = 563;

// Results of the two conversions.
enum CosResult : int {
  COS_OK = 0,
  COS_UNREADABLE = -1,
  COS_NOT_H = -2,
  COS_BAD_VERSION = -3,
  COS_UNWRITABLE = -5,
};

// Settings text -> 1300-byte image in the MCP's byte order.
std::string CosTextToImageBytes(std::string_view text, const DriveIdent& ident);
// Image bytes -> settings text. COS_OK with the text, the header version (10 or 11) when the
// image holds no CANopen section (`text` empty), else COS_NOT_H or COS_BAD_VERSION.
int CosImageBytesToText(std::string_view image, std::string& text);

// Reads a settings file as lines joined with CR LF; false when it cannot be read.
bool ReadCosText(const std::string& path, std::string& text);

int CanOpenTextToImage(const std::string& cosPath, const std::string& imagePath,
                       const DriveIdent& ident);
int CanOpenImageToText(const std::string& imagePath, const std::string& cosPath);

// Paths -----------------------------------------------------------------------------------

// `path` itself when it exists, else the one file of its folder whose name matches it without
// regard to case; `path` unchanged when there is none or more than one.
std::string ResolveCaseInsensitive(const std::string& path);

// Whether the name (after the last '\' or '/') has the extension `ext` (no dot, any case).
bool HasExtension(const std::string& path, std::string_view ext);

}  // namespace transfer::mcp
