/*
 * Reads a cam data set from a file or from memory into cams and works out each cam's smallest and
 * largest point. Load and LoadFromBytes wrap their input in a WordSource and pass it through
 * ReadGuarded to Read, which takes the words strictly in order: header, two tables, points. A
 * failure is recorded in load_error_ and leaves cams empty. Statistics are not part of loading;
 * the caller runs ComputeStatistics afterwards.
 */
#include "camviewer/core/kurvensatz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "zeldra/input_file.h"

namespace camviewer {

namespace {

struct LoadErrorEntry {
  int code;
  const char* text;
};

constexpr std::array<LoadErrorEntry, 5> kLoadErrorTexts{{
    {kLoadErrorNone, ""},
    {kLoadErrorWrongMagic, "Wrong file format."},
    {kLoadErrorIncomplete, "File is incomplete."},
    {kLoadErrorUnreadable, "Unable to read file."},
    {kLoadErrorNoMemory, "Memory error !\nThe cams of this file do not fit into memory."},
}};

constexpr std::size_t kReadBufferSize = 4096;
// Counts the magic word as well, which is why Read fetches kHeaderWords - 1 words after it.
constexpr std::uint64_t kHeaderWords = 8;
constexpr std::size_t kWordSize = 4;

// On a big-endian machine the file bytes 4B 53 00 00 arrive as 0x4B530000 and are swapped to
// 0x0000534B.
std::uint32_t FromLittleEndian(std::uint32_t stored) {
  if constexpr (std::endian::native == std::endian::little) {
    return stored;
  } else {
    return ((stored & 0xFFu) << 24) | ((stored & 0xFF00u) << 8) | ((stored >> 8) & 0xFF00u) |
           (stored >> 24);
  }
}

}  // namespace

namespace detail {

// Sequential reader of little-endian words that knows its size in bytes.
class WordSource {
 public:
  virtual ~WordSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads count words into out; false when the source ends or fails first.
  bool ReadWords(std::uint32_t* out, std::size_t count) {
    // An empty vector's data() may be null, so a count of 0 succeeds without touching out.
    if (count == 0) return true;
    if (!ReadBytes(reinterpret_cast<unsigned char*>(out), count * kWordSize)) return false;
    for (std::size_t i = 0; i < count; ++i) out[i] = FromLittleEndian(out[i]);
    return true;
  }
  bool ReadWord(std::uint32_t& out) { return ReadWords(&out, 1); }

 protected:
  // Must return true only when all count bytes were delivered; ReadWords converts the whole range
  // on that promise.
  virtual bool ReadBytes(unsigned char* out, std::size_t count) = 0;
};

}  // namespace detail

namespace {

// Borrows the bytes without copying them, so they must stay valid while the source is in use.
class MemorySource final : public detail::WordSource {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }

 protected:
  bool ReadBytes(unsigned char* out, std::size_t count) override {
    // pos_ never passes size_, so this subtraction cannot wrap, while pos_ + count could. With 32
    // bytes and pos_ at 28, a request for 4 passes and one for 8 is refused without moving pos_.
    if (count > size_ - pos_) return false;
    std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Reads an open file through a 4096-byte buffer; closes it on destruction.
class FileSource final : public detail::WordSource {
 public:
  FileSource(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {
    // setvbuf has to come before the first read of the stream. The buffer is a member, so it still
    // exists when the destructor closes the file.
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  }
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::uint64_t Size() const override { return size_; }

 protected:
  bool ReadBytes(unsigned char* out, std::size_t count) override {
    // End of file and a read error look the same here; Load tells them apart with ferror.
    return std::fread(out, 1, count, file_) == count;
  }

 private:
  std::FILE* file_;
  std::uint64_t size_;
  char buffer_[kReadBufferSize];
};

}  // namespace

const char* LoadErrorText(int load_error) {
  for (const auto& entry : kLoadErrorTexts) {
    if (entry.code == load_error) return entry.text;
  }
  // This call ends only because kLoadErrorUnreadable has an entry in the table; without that entry
  // an unknown code would recurse forever.
  return LoadErrorText(kLoadErrorUnreadable);
}

// Three digits is a minimum width: 7 gives "Cam_007" and 1000 gives "Cam_1000".
std::string CamName(int position) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Cam_%03i", position);
  return buf;
}

// Starts from the opposite extremes so that the first point can replace both, which is why the two
// tests are independent. Points 7, 3, 9 give minimum 3 and maximum 9.
void CKurve::ComputeStatistics() {
  minimum = 0xFFFFFFFF;
  maximum = 0;
  for (const std::uint32_t v : points) {
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
  }
}

void CKurvenSatz::ComputeStatistics() {
  for (auto& cam : cams) cam.ComputeStatistics();
}

// 3 cams of 512 points announce 8 + 6 + 1536 = 1550 words, or 6200 bytes.
std::uint64_t CKurvenSatz::AnnouncedWords(int points_per_cam, int cam_count) {
  const std::uint64_t n = cam_count > 0 ? static_cast<std::uint64_t>(cam_count) : 0;
  const std::uint64_t p = points_per_cam > 0 ? static_cast<std::uint64_t>(points_per_cam) : 0;
  // At most 8 + 2^32 + 2^62 words: no overflow.
  return kHeaderWords + 2 * n + n * p;
}

// kLoadFileMissing leaves the load error at kLoadErrorNone, so a caller has to check the return
// value before GetLoadError().
int CKurvenSatz::Load(const std::string& file_path) {
  cams.clear();
  load_error_ = kLoadErrorNone;
  std::error_code ec;
  const auto status = std::filesystem::status(file_path, ec);
  if (file_path.empty() || !std::filesystem::exists(status) ||
      std::filesystem::is_directory(status)) {
    return kLoadFileMissing;
  }
  // Devices, pipes, sockets and files beyond any cam set are no cam files.
  zeldra::CInputFile input;
  if (!input.Open(file_path, zeldra::InputKind::kCamSet)) {
    load_error_ = kLoadErrorUnreadable;
    return kLoadOk;
  }
  const std::uint64_t size = input.Size();
  const int fd = input.Release();
  // On success the stream takes over the descriptor and FileSource later closes both; on failure
  // the descriptor still has to be closed here.
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    load_error_ = kLoadErrorUnreadable;
    return kLoadOk;
  }
  FileSource source(file, size);
  ReadGuarded(source, file_path);
  // Read reports each short read as incomplete. The stream's error flag shows whether the disk
  // failed instead, and must be asked while source still holds the file open.
  if (load_error_ == kLoadErrorIncomplete && std::ferror(file)) load_error_ = kLoadErrorUnreadable;
  return kLoadOk;
}

void CKurvenSatz::LoadFromBytes(const unsigned char* data, std::size_t size,
                                const std::string& file_path) {
  cams.clear();
  load_error_ = kLoadErrorNone;
  MemorySource source(data, size);
  ReadGuarded(source, file_path);
}

void CKurvenSatz::ReadGuarded(detail::WordSource& source, const std::string& file_path) {
  try {
    Read(source, file_path);
  } catch (const std::bad_alloc&) {
    // Swapping with an empty vector gives the memory back at once, whereas clear() would keep the
    // vector's capacity.
    std::vector<CKurve>().swap(cams);
    load_error_ = kLoadErrorNoMemory;
  }
}

// Header members are overwritten as they are read and keep the file's values even after a failure,
// while path and the cam names are set only once everything has been read.
void CKurvenSatz::Read(detail::WordSource& source, const std::string& file_path) {
  const auto fail = [this](int code) {
    cams.clear();
    load_error_ = code;
  };
  std::uint32_t word = 0;
  if (!source.ReadWord(word)) return fail(kLoadErrorIncomplete);
  magic = word;
  // Tested before the rest of the header, so a short file of another kind is reported as a wrong
  // format, not as incomplete.
  if (magic != kCamSetMagic) return fail(kLoadErrorWrongMagic);

  std::uint32_t header[kHeaderWords - 1] = {};
  if (!source.ReadWords(header, kHeaderWords - 1)) return fail(kLoadErrorIncomplete);
  for (int i = 0; i < 3; ++i) layout[i] = static_cast<int>(header[i]);
  version = static_cast<int>(header[3]);
  points_per_cam = static_cast<int>(header[4]);
  cam_count = static_cast<int>(header[5]);
  reserved = header[6];

  // The counts are trusted only once the file is known to hold what they announce.
  if (AnnouncedWords(points_per_cam, cam_count) > source.Size() / kWordSize) {
    // A file of 32 bytes holds 8 words; if it announces 1 cam of 512 points it needs 522 and stops
    // here, before anything is allocated for it. Extra data after the last cam is accepted.
    return fail(kLoadErrorIncomplete);
  }
  const std::size_t n = cam_count > 0 ? static_cast<std::size_t>(cam_count) : 0;
  const std::size_t p = PointCount();

  std::vector<std::uint32_t> table(n);
  // The first table is read only to move past it, since points are taken in file order and not by
  // offset. The second read overwrites it, and those words become each cam's offset.
  if (!source.ReadWords(table.data(), n)) return fail(kLoadErrorIncomplete);
  if (!source.ReadWords(table.data(), n)) return fail(kLoadErrorIncomplete);
  cams.resize(n);
  for (std::size_t i = 0; i < n; ++i) cams[i].offset = table[i];
  for (auto& cam : cams) {
    cam.points.resize(p);
    if (!source.ReadWords(cam.points.data(), p)) return fail(kLoadErrorIncomplete);
  }
  path = file_path;
  for (std::size_t i = 0; i < n; ++i) cams[i].name = CamName(static_cast<int>(i + 1));
}

}  // namespace camviewer
