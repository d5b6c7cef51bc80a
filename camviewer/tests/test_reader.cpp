// The cam data set reader and the statistics.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camviewer/core/kurvensatz.h"
#include "camviewer/tests/cam_fixtures.h"

namespace camviewer {
namespace {

using sample::CamFile;
using sample::Encode;
using sample::MakeCamFile;
using testing::TempFolder;
using testing::WriteBytes;

// Feeds encoded sets to the reader, mostly from memory and sometimes from disk, and checks fields,
// errors and statistics. Load answers in two steps: its return value says whether there was a
// file, and GetLoadError says whether its content could be used, so a caller has to look at both.
// FromBytes skips the disk and leaves the error for the test to check. Statistics are a separate
// call after loading.
CKurvenSatz FromBytes(const std::string& bytes, const std::string& path = "set.sk") {
  CKurvenSatz set;
  set.LoadFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path);
  return set;
}

TEST(CamReader, ReadsAWellFormedFileFromDisk) {
  TempFolder dir;
  CamFile f = testing::ThreeSmallCams();
  // Unusual values for version and reserved show that both are handed on as read and do not affect
  // the load.
  f.version = 101;
  f.reserved = 0xDEADBEEF;
  const std::string path = WriteBytes(dir.File("three.sk"), Encode(f));
  CKurvenSatz set;
  ASSERT_EQ(set.Load(path), kLoadOk);
  ASSERT_EQ(set.GetLoadError(), kLoadErrorNone);
  EXPECT_EQ(set.magic, kCamSetMagic);
  EXPECT_EQ(set.version, 101);
  EXPECT_EQ(set.points_per_cam, 2);
  EXPECT_EQ(set.cam_count, 3);
  // Eight header words come first, so the first table starts at word 8. With one word for each of
  // 3 cams, the next starts at 8 + 3 = 11.
  EXPECT_EQ(set.layout[0], 4);
  EXPECT_EQ(set.layout[1], 8);
  EXPECT_EQ(set.layout[2], 11);
  EXPECT_EQ(set.reserved, 0xDEADBEEFu);
  EXPECT_EQ(set.path, path);
  ASSERT_EQ(set.cams.size(), 3u);
  EXPECT_EQ(set.cams[0].name, "Cam_001");
  EXPECT_EQ(set.cams[2].name, "Cam_003");
  EXPECT_EQ(set.cams[1].offset, 0x200u);
  EXPECT_EQ(set.cams[1].points, (std::vector<std::uint32_t>{20, 21}));
  EXPECT_EQ(set.cams[2].points, (std::vector<std::uint32_t>{30, 31}));
}

TEST(CamReader, WordsAreLittleEndian) {
  // A symmetric value would hide a wrong byte order; this one is stored as 78 56 34 12.
  const CKurvenSatz set = FromBytes(Encode(MakeCamFile({{0x12345678}})));
  ASSERT_EQ(set.GetLoadError(), kLoadErrorNone);
  ASSERT_EQ(set.cams.size(), 1u);
  EXPECT_EQ(set.cams[0].points[0], 0x12345678u);
  // The length 4 is needed because the literal contains null bytes, where a plain conversion would
  // stop.
  EXPECT_EQ(Encode(MakeCamFile({})).substr(0, 4), std::string("\x4B\x53\x00\x00", 4));
}

TEST(CamReader, MissingFileAndFolderAreNoFile) {
  TempFolder dir;
  CKurvenSatz set;
  EXPECT_EQ(set.Load(dir.File("absent.sk")), kLoadFileMissing);
  EXPECT_EQ(set.Load(dir.Path()), kLoadFileMissing);
  EXPECT_EQ(set.Load(""), kLoadFileMissing);
}

TEST(CamReader, DeviceIsUnreadable) {
  CKurvenSatz set;
  // The device exists, so it is not a missing file; the failure appears only in the load error.
  EXPECT_EQ(set.Load("/dev/null"), kLoadOk);
  EXPECT_EQ(set.GetLoadError(), kLoadErrorUnreadable);
  EXPECT_STREQ(set.GetLoadErrorText(), "Unable to read file.");
}

TEST(CamReader, WrongMagicStopsAtOnce) {
  CamFile f = testing::ThreeSmallCams();
  // The right magic with its two bytes swapped, which a reader using the wrong byte order would
  // accept.
  f.magic = 0x4B53;
  const CKurvenSatz set = FromBytes(Encode(f));
  EXPECT_EQ(set.GetLoadError(), kLoadErrorWrongMagic);
  EXPECT_STREQ(set.GetLoadErrorText(), "Wrong file format.");
  EXPECT_TRUE(set.cams.empty());
  EXPECT_EQ(set.points_per_cam, kDefaultPointsPerCam) << "nothing after the magic is read";
}

// Every cut of a well-formed file, from nothing to one byte short, is incomplete.
TEST(CamReader, EveryTruncationIsIncomplete) {
  const std::string full = Encode(testing::ThreeSmallCams());
  // 8 + 6 + 6 = 20 words, so the loop below tries lengths 0 to 79.
  ASSERT_EQ(full.size(), 4u * (8 + 2 * 3 + 3 * 2));
  for (std::size_t len = 0; len < full.size(); ++len) {
    const CKurvenSatz set = FromBytes(full.substr(0, len));
    // Even a file too short for the magic is incomplete, not of a wrong format. No cams read
    // before the cut are kept.
    EXPECT_EQ(set.GetLoadError(), kLoadErrorIncomplete) << "length " << len;
    EXPECT_TRUE(set.cams.empty()) << "length " << len;
  }
  EXPECT_STREQ(LoadErrorText(kLoadErrorIncomplete), "File is incomplete.");
}

TEST(CamReader, TruncatedFileOnDiskIsIncomplete) {
  TempFolder dir;
  const std::string full = Encode(testing::ThreeSmallCams());
  CKurvenSatz set;
  ASSERT_EQ(set.Load(WriteBytes(dir.File("cut.sk"), full.substr(0, full.size() - 1))), kLoadOk);
  EXPECT_EQ(set.GetLoadError(), kLoadErrorIncomplete);
}

// Counts far beyond the file are refused before anything is reserved for them.
TEST(CamReader, HugeCountsInASmallFileAreIncomplete) {
  struct Case {
    std::int32_t p;
    std::int32_t n;
  };
  // The last two cases announce no points, yet each cam still needs two table words. For
  // 0x40000000 cams that is 0x80000000 words, which no longer fits a signed 32-bit number.
  for (const Case c : {Case{0x7FFFFFFF, 0x7FFFFFFF}, Case{0x7FFFFFFF, 1}, Case{1, 0x7FFFFFFF},
                       Case{0, 0x7FFFFFFF}, Case{-1, 0x40000000}}) {
    // The real file has 8 + 2 + 2 = 12 words, 48 bytes.
    CamFile f = MakeCamFile({{1, 2}});
    f.points_per_cam = c.p;
    f.cam_count = c.n;
    const CKurvenSatz set = FromBytes(Encode(f));
    EXPECT_EQ(set.GetLoadError(), kLoadErrorIncomplete) << c.p << " x " << c.n;
  }
  // The sum is 2^62 + 7 and fits 64 bits. Counted in bytes it would be 2^64 + 28 and wrap to 28,
  // less than the small file above, so the size has to be compared in words.
  EXPECT_EQ(CKurvenSatz::AnnouncedWords(0x7FFFFFFF, 0x7FFFFFFF),
            8u + 2u * 0x7FFFFFFFull + 0x7FFFFFFFull * 0x7FFFFFFFull);
}

TEST(CamReader, NoCamsAndNoPoints) {
  CamFile none = MakeCamFile({});
  EXPECT_EQ(Encode(none).size(), 32u);
  CKurvenSatz set = FromBytes(Encode(none));
  EXPECT_EQ(set.GetLoadError(), kLoadErrorNone);
  EXPECT_TRUE(set.cams.empty());

  CamFile empty_cams = MakeCamFile({{}, {}});
  // Cams without points still exist in the set and keep their own offsets.
  empty_cams.cam_offsets = {7, 9};
  set = FromBytes(Encode(empty_cams));
  ASSERT_EQ(set.GetLoadError(), kLoadErrorNone);
  ASSERT_EQ(set.cams.size(), 2u);
  EXPECT_TRUE(set.cams[1].points.empty());
  EXPECT_EQ(set.cams[1].offset, 9u);
  set.ComputeStatistics();
  // With no points the starting values remain, so the minimum lies above the maximum.
  EXPECT_EQ(set.cams[0].minimum, 0xFFFFFFFFu);
  EXPECT_EQ(set.cams[0].maximum, 0u);
}

TEST(CamReader, NegativeCountsCountAsZero) {
  CamFile f = MakeCamFile({});
  // The header alone is a complete file here, because a negative count adds no words and takes
  // none away.
  f.cam_count = -3;
  CKurvenSatz set = FromBytes(Encode(f));
  EXPECT_EQ(set.GetLoadError(), kLoadErrorNone);
  EXPECT_TRUE(set.cams.empty());

  f = MakeCamFile({{}});
  f.points_per_cam = -5;
  set = FromBytes(Encode(f));
  ASSERT_EQ(set.GetLoadError(), kLoadErrorNone);
  ASSERT_EQ(set.cams.size(), 1u);
  EXPECT_TRUE(set.cams[0].points.empty());
  // PointCount gives 0 for -5; converted directly to unsigned, it would be a huge number.
  EXPECT_EQ(set.PointCount(), 0u);
}

// A file whose cams do not fit into memory is a failed load, not an abort.
TEST(CamReader, CamsBeyondMemoryAreAFailedLoad) {
  if (!testing::kAddressSpaceLimitWorks)
    GTEST_SKIP() << "no address space limit under the sanitizer";
  TempFolder dir;
  // 16 MiB of points.
  const std::string path = testing::WriteLargeCam(dir.File("big.sk"), std::size_t{4} << 20, 7);
  // The load has to happen inside the limited call. 100 marks a load that produced cams, so
  // success cannot be mistaken for one of the small error codes or for an empty set.
  const auto load = [&path]() {
    CKurvenSatz set;
    set.Load(path);
    return set.GetLoadError() == kLoadErrorNone && !set.cams.empty() ? 100 : set.GetLoadError();
  };
  // The run with ample memory shows that the file itself is good, so the failure with 1 MiB comes
  // from memory alone.
  EXPECT_EQ(testing::RunWithAddressSpaceLimit(std::size_t{64} << 20, load), 100);
  EXPECT_EQ(testing::RunWithAddressSpaceLimit(std::size_t{1} << 20, load), kLoadErrorNoMemory);
  EXPECT_STREQ(LoadErrorText(kLoadErrorNoMemory),
               "Memory error !\nThe cams of this file do not fit into memory.");
}

TEST(CamReader, OffsetTableAndLayoutWordsDoNotSteer) {
  const CamFile good = testing::ThreeSmallCams();
  CamFile odd = good;
  // Points and cam offsets are found by their position in the file, computed from the counts. The
  // table entries and layout words are changed to nonsense and both sets must still agree.
  odd.offset_table = {0xFFFFFFFF, 0, 12345};
  std::string bytes = Encode(odd);
  bytes[4] = '\x77';  // layout word 1
  bytes[8] = '\x01';  // start of the offset table
  const CKurvenSatz a = FromBytes(Encode(good));
  const CKurvenSatz b = FromBytes(bytes);
  ASSERT_EQ(b.GetLoadError(), kLoadErrorNone);
  ASSERT_EQ(a.cams.size(), b.cams.size());
  for (std::size_t i = 0; i < a.cams.size(); ++i) {
    EXPECT_EQ(a.cams[i].points, b.cams[i].points);
    EXPECT_EQ(a.cams[i].offset, b.cams[i].offset);
  }
}

TEST(CamReader, TrailingBytesAreIgnored) {
  // One byte, a length that is no multiple of 4, and many whole words: extra data neither adds
  // cams nor counts as an error.
  for (const std::string& tail :
       {std::string("x"), std::string(7, '\xFF'), std::string(4096, '\0')}) {
    const CKurvenSatz set = FromBytes(Encode(testing::ThreeSmallCams()) + tail);
    ASSERT_EQ(set.GetLoadError(), kLoadErrorNone);
    ASSERT_EQ(set.cams.size(), 3u);
    EXPECT_EQ(set.cams[2].points, (std::vector<std::uint32_t>{30, 31}));
  }
}

TEST(CamReader, EveryLoadStartsAfresh) {
  CKurvenSatz set = FromBytes(Encode(testing::ThreeSmallCams()));
  ASSERT_EQ(set.cams.size(), 3u);
  // The object is used again on purpose. A failed load must drop the three earlier cams, or old
  // data would appear under the new path.
  set.LoadFromBytes(reinterpret_cast<const unsigned char*>("\x4B\x53"), 2, "x");
  EXPECT_EQ(set.GetLoadError(), kLoadErrorIncomplete);
  EXPECT_TRUE(set.cams.empty());
  const std::string none = Encode(MakeCamFile({}));
  set.LoadFromBytes(reinterpret_cast<const unsigned char*>(none.data()), none.size(), "y");
  EXPECT_EQ(set.GetLoadError(), kLoadErrorNone);
  EXPECT_TRUE(set.cams.empty());
  EXPECT_EQ(set.path, "y");
}

TEST(CamReader, NamesGrowToFourDigits) {
  // Three digits are a minimum width. Names count from 1, so index 998 is Cam_999 and index 999 is
  // Cam_1000.
  EXPECT_EQ(CamName(1), "Cam_001");
  EXPECT_EQ(CamName(999), "Cam_999");
  EXPECT_EQ(CamName(1000), "Cam_1000");
  // Cams without points keep the file small: 8 + 2000 words.
  std::vector<std::vector<std::uint32_t>> cams(1000);
  const CKurvenSatz set = FromBytes(Encode(MakeCamFile(cams)));
  ASSERT_EQ(set.cams.size(), 1000u);
  EXPECT_EQ(set.cams[998].name, "Cam_999");
  EXPECT_EQ(set.cams[999].name, "Cam_1000");
}

// Points are unsigned: values on both sides of 0x80000000 compare as positions.
TEST(CamStatistics, MinimumAndMaximumAreUnsigned) {
  struct Case {
    std::vector<std::uint32_t> points;
    std::uint32_t min;
    std::uint32_t max;
  };
  // In the third row a signed comparison would take 0x80000000 as the lowest value and swap the
  // two results. A single point is both minimum and maximum.
  const Case cases[] = {
      {{5, 0x7FFFFFFF, 0x10}, 5, 0x7FFFFFFF},
      {{0x80000000, 0xFFFFFFFE, 0x90000000}, 0x80000000, 0xFFFFFFFE},
      {{0x7FFFFFFF, 0x80000000}, 0x7FFFFFFF, 0x80000000},
      {{0xFFFFFFFF, 0}, 0, 0xFFFFFFFF},
      {{42}, 42, 42},
  };
  for (const Case& c : cases) {
    CKurve cam;
    cam.points = c.points;
    cam.ComputeStatistics();
    EXPECT_EQ(cam.minimum, c.min);
    EXPECT_EQ(cam.maximum, c.max);
  }
}

}  // namespace
}  // namespace camviewer
