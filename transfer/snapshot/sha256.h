#pragma once

// SHA-256 (FIPS 180-4) of bytes and of files, as the lowercase hexadecimal text of the digest:
// the checksums a snapshot's manifest keeps for each of its files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace transfer::snapshot {

class CSha256 {
 public:
  CSha256();
  void Add(const void* data, size_t size);
  void Add(std::string_view text) { Add(text.data(), text.size()); }
  // The digest as 64 lowercase hexadecimal characters; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t used_ = 0;
  uint64_t bits_ = 0;
};

std::string Sha256Hex(std::string_view bytes);

// The checksum and size of the regular file `path`, or nothing when it cannot be read.
struct FileSum {
  uint64_t size = 0;
  std::string sha256;
};
std::optional<FileSum> Sha256OfFile(const std::string& path);

}  // namespace transfer::snapshot
