// The compact drive's files and block texts: KBIN read and write, the hexadecimal codecs, the
// CANopen settings text and its memory image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "transfer/mcp/mcp_files.h"

namespace {

using namespace transfer::mcp;
namespace fs = std::filesystem;

// Gives each test an empty folder of its own. The process id and the test name in the folder name
// keep parallel runs apart, and remove_all clears what an earlier process with the same id left.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mcp_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // A test may leave the folder read-only, and then its files could not be deleted, so the
    // rights come back first. The error_code form does not throw.
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode keeps "\r\n" as it is, which the line-end checks need. A file that cannot be
  // opened gives an empty string.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The stream is a temporary and closes at the end of the statement, so the data is in the file
  // before the next line runs.
  static void Put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  fs::path dir_;
};

// Runs from 7 to 511007 for 512 points, which are the smallest and largest values put into the
// header of the good file below.
std::vector<uint32_t> Ramp(std::size_t n) {
  std::vector<uint32_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint32_t>(i * 1000 + 7);
  return p;
}

TEST_F(FilesTest, KbinReadCases) {
  const std::string good = KbinImage(0x11223344, 511007, 7, Ramp(512));
  // The header takes 28 bytes and each point 4, so the cut at 2028 bytes leaves exactly 500 points
  // and drops the filling behind them.
  std::string short500 = KbinImage(1, 2, 3, Ramp(500)).substr(0, 28 + 4 * 500);
  // The count is stored low byte first: 0 and 2 make 0x0200 = 512. The reader must go by the data
  // that is there and report 500.
  short500[8] = 0;  // header claims 512
  short500[9] = 2;
  std::string notKs = good;
  // Byte 1 is the S of the "KS" mark and byte 4 the 'd'; each is spoiled alone so that the two
  // error codes can be told apart.
  notKs[1] = 'X';
  std::string notD = good;
  notD[4] = 'e';
  struct Case {
    const char* name;
    std::string data;
    int result;
    std::size_t count;
  } cases[] = {
      {"good", good, KBIN_OK, 512},
      {"511", KbinImage(0, 0, 0, Ramp(511)), KBIN_OK, 511},
      {"claims512has500", short500, KBIN_OK, 500},
      {"27bytes", good.substr(0, 27), KBIN_TOO_SHORT, 0},
      {"notKS", notKs, KBIN_NOT_KS, 0},
      {"notD", notD, KBIN_NOT_D, 0},
  };
  for (const Case& c : cases) {
    const std::string path = Path(std::string(c.name) + ".kbin");
    Put(path, c.data);
    std::vector<uint32_t> points;
    // Works both ways: it brings in the room for points and takes back the number of points in the
    // file. It is therefore set again before a call.
    std::size_t capacity = 512;
    uint32_t offset = 0, largest = 0, smallest = 0;
    EXPECT_EQ(ReadKbinFile(path, points, capacity, offset, largest, smallest), c.result) << c.name;
    if (c.result != KBIN_OK) continue;
    EXPECT_EQ(capacity, c.count) << c.name;
    EXPECT_EQ(points.size(), c.count) << c.name;
    EXPECT_EQ(points.back(), Ramp(c.count).back()) << c.name;
  }
  std::vector<uint32_t> points;
  std::size_t capacity = 100;  // less room than points: the count is still reported
  uint32_t offset = 0, largest = 0, smallest = 0;
  // Uses the good.kbin that the loop above left in the folder.
  ASSERT_EQ(ReadKbinFile(Path("good.kbin"), points, capacity, offset, largest, smallest), 0);
  EXPECT_EQ(points.size(), 100u);
  EXPECT_EQ(capacity, 512u);
  EXPECT_EQ(offset, 0x11223344u);
  EXPECT_EQ(largest, 511007u);
  EXPECT_EQ(smallest, 7u);
  capacity = 512;
  EXPECT_EQ(ReadKbinFile(Path("missing.kbin"), points, capacity, offset, largest, smallest),
            KBIN_UNREADABLE);
  // A name that differs only in case is found when it is the only one.
  capacity = 512;
  EXPECT_EQ(ReadKbinFile(Path("GOOD.KBIN"), points, capacity, offset, largest, smallest), 0);
}

TEST_F(FilesTest, KbinWriteLayoutAndFailedWriteKeepsOldFile) {
  const std::string path = Path("w.kbin");
  ASSERT_EQ(WriteKbinFile(path, 0xA1B2C3D4, 0x300, 0x100, {0x100, 0x300, 0x200}), 0);
  const std::string b = Slurp(path);
  // The size does not depend on the number of points: 28 header bytes, 512 times 4 for points and
  // 4 more at the end make 2080.
  ASSERT_EQ(b.size(), 2080u);
  // The length is given because the text holds zero bytes, at which a plain literal would end.
  EXPECT_EQ(b.substr(0, 5), std::string("KS\0\0d", 5));
  EXPECT_EQ(static_cast<uint8_t>(b[8]), 3);
  EXPECT_EQ(static_cast<uint8_t>(b[9]), 0);
  EXPECT_EQ(static_cast<uint8_t>(b[12]), 1);
  // The offset 0xA1B2C3D4 lies in bytes 16 to 19, low byte first, so D4 comes first and A1 last.
  EXPECT_EQ(static_cast<uint8_t>(b[16]), 0xD4);
  EXPECT_EQ(static_cast<uint8_t>(b[19]), 0xA1);
  // The second point, 0x300, starts 4 bytes behind the header and reads 00 03 00 00.
  EXPECT_EQ(static_cast<uint8_t>(b[28 + 4]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(b[28 + 5]), 0x03);
  // Three points end at 28 + 12 = 40; the 2040 bytes up to 2080 are zero.
  EXPECT_EQ(b.substr(40), std::string(2040, '\0'));
  const std::string full = KbinImage(0, 0, 0, Ramp(512));
  EXPECT_EQ(static_cast<uint8_t>(full[8]), 0);  // 512: low byte 0, high byte 2
  EXPECT_EQ(static_cast<uint8_t>(full[9]), 2);
  EXPECT_EQ(full.substr(2076), std::string(4, '\0'));

  // The superuser is not bound by folder rights, so the write would succeed there and the check
  // would mean nothing.
  if (::geteuid() != 0) {
    // Takes away the right to create or rename entries, while the rights of w.kbin itself stay.
    // The write must fail and leave the old bytes untouched.
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    EXPECT_NE(WriteKbinFile(path, 1, 1, 1, {1}), 0);
    ::chmod(dir_.c_str(), 0700);
    EXPECT_EQ(Slurp(path), b);
  }
}

TEST(BlockCodecs, CamAndImageTexts) {
  const uint32_t e[] = {0x12345678};
  // A point is written as two groups of four digits with the low word first: 0x12345678 becomes
  // "5678" and "1234".
  EXPECT_EQ(EncodeCamBlock(e, 1).substr(0, 8), "56781234");
  // A block is 80 digits, room for ten points of eight digits. One point leaves 72 digits, which
  // are filled with zeros.
  EXPECT_EQ(EncodeCamBlock(e, 1).size(), 80u);
  EXPECT_EQ(EncodeCamBlock(e, 1).substr(8), std::string(72, '0'));
  const auto g = DecodeGroups("abcd0001", 20);
  ASSERT_EQ(g.size(), 2u);
  // Group 0 is the low word: 0x0001 * 65536 + 0xABCD = 0x0001ABCD.
  EXPECT_EQ(uint32_t{g[1]} * 65536 + g[0], 0x0001ABCDu);
  EXPECT_EQ(DecodeGroups(std::string(20, '1'), 20).size(), 5u);
  EXPECT_EQ(DecodeGroups("12345", 20).size(), 1u);  // a trailing short group is ignored
  // One bad digit turns its whole group into 0; the groups behind it keep their places and values.
  EXPECT_EQ(DecodeGroups("12x4FFFF", 20), (std::vector<uint16_t>{0, 0xFFFF}));
  // 100 digits would be 25 groups; the second argument limits them to 20.
  EXPECT_EQ(DecodeGroups(std::string(100, 'F'), 20).size(), 20u);

  // 60 digits give 30 bytes. The result still has 40, the last ten being zero, so a short block
  // does not shorten the image.
  const std::vector<uint8_t> r = DecodeImageBlock(std::string(60, 'A'));
  ASSERT_EQ(r.size(), 40u);
  EXPECT_EQ(r[29], 0xAA);
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 30, r.end()), std::vector<uint8_t>(10, 0));

  // 41 bytes make one full block and a rest of a single byte, the smallest rest that must be
  // filled up to 80 digits.
  std::vector<uint8_t> bytes(41, 0x5C);
  std::string full;
  for (int i = 0; i < 40; ++i) full += "5C";
  EXPECT_EQ(EncodeImageBlock(bytes.data(), 40), full);
  EXPECT_EQ(EncodeImageBlock(bytes.data() + 40, 1), "5C" + std::string(78, '0'));
}

TEST_F(FilesTest, HasExtensionLooksAfterTheLastSeparator) {
  EXPECT_TRUE(HasExtension("a/b.BIN", "bin"));
  EXPECT_FALSE(HasExtension("a/b.txt", "bin"));
  EXPECT_FALSE(HasExtension("a/b", "bin"));
  // The dot belongs to the folder name, so it must not count; both kinds of separator end the
  // search.
  EXPECT_FALSE(HasExtension("v2.bin/img", "bin"));
  EXPECT_FALSE(HasExtension("v2.bin\\img", "bin"));
}

// A settings text holding every field with a distinct value, written from the format table.
std::string FullCosText() {
  std::string t = "C = CANopen Section \r\nSize= 563 = 0x0233 Words\r\n";
  char line[96];
  // Goes up by one with each field, so a field's value is its place in the text and a mixed-up
  // field shows at once.
  unsigned v = 1;
  const auto add = [&](const char* label, const char* rest) {
    std::snprintf(line, sizeof line, "%s0x%X%s\r\n", label, v++, rest);
    t += line;
  };
  add("[0x1005]= ", "");
  add("[0x1007]= ", "");
  add("[0x100C]= ", "");
  add("[0x100D]= ", "");
  add("[0x100E]= ", "");
  add("[0x1017]= ", "");
  char label[32];
  // Values 7 to 18: four objects with three subindexes each.
  for (unsigned k = 0; k < 4; ++k) {
    for (unsigned s = 0; s < 3; ++s) {
      std::snprintf(label, sizeof label, "[0x%04X:%u]= ", 0x1400 + k, s);
      add(label, "");
    }
  }
  // Values 19 to 54: four objects with nine subindexes each.
  for (unsigned base : {0x1600u}) {
    for (unsigned k = 0; k < 4; ++k) {
      for (unsigned s = 0; s <= 8; ++s) {
        std::snprintf(label, sizeof label, "[0x%04X:%u]= ", base + k, s);
        add(label, "");
      }
    }
  }
  // Values 55 to 78: four objects with six subindexes each.
  for (unsigned k = 0; k < 4; ++k) {
    for (unsigned s = 0; s <= 5; ++s) {
      std::snprintf(label, sizeof label, "[0x%04X:%u]= ", 0x1800 + k, s);
      add(label, "");
    }
  }
  // Values 79 to 114, so the very last field, 0x1A03:8, is 114.
  for (unsigned k = 0; k < 4; ++k) {
    for (unsigned s = 0; s <= 8; ++s) {
      std::snprintf(label, sizeof label, "[0x%04X:%u]= ", 0x1A00 + k, s);
      add(label, "");
    }
  }
  return t;
}

// Reads a number of 1 to 4 bytes from the section, which starts at byte 120 of the image. The
// bytes are put together low byte first: 00 43 at offset 0 gives 0x4300.
uint32_t SectionWord(const std::string& image, std::size_t offset, unsigned width) {
  // The image is in the MCP's order: swap back first.
  std::string b = image;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i)
    v |= uint32_t{static_cast<uint8_t>(b[120 + offset + i])} << (8 * i);
  return v;
}

TEST(CosImage, TextToImageEdgeCasesAndCheckWords) {
  const DriveIdent ident{3000, 1, 1363, 212, 7};
  const std::string img = CosTextToImageBytes("first line\r\n[0x1005]= 0x80\r\n", ident);
  ASSERT_EQ(img.size(), 1300u);
  // 0x48 is 'H'. It stands first in the file's byte order and becomes the second byte once the
  // pairs are swapped back.
  EXPECT_EQ(static_cast<uint8_t>(img[0]), 0x48);
  EXPECT_EQ(img[1], 0);
  EXPECT_EQ(SectionWord(img, 0, 2), 0x4300u);
  // 563 words are 1126 bytes: 1124 bytes of data and the check word at offset 1124.
  EXPECT_EQ(SectionWord(img, 2, 2), 563u);
  EXPECT_EQ(SectionWord(img, 6, 4), 0x80u);
  // A field that the text does not name is 0 in the image.
  EXPECT_EQ(SectionWord(img, 10, 4), 0u);
  // Section check word: the sum of its bytes before it; header check word: sum of 0..51.
  std::string b = img;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  uint32_t sum = 0;
  for (std::size_t i = 120; i < 120 + 1124; ++i) sum += static_cast<uint8_t>(b[i]);
  // The check word has 16 bits, so the sum is cut to its low half before the comparison.
  EXPECT_EQ(SectionWord(img, 1124, 2), sum & 0xFFFF);
  sum = 0;
  for (std::size_t i = 0; i < 52; ++i) sum += static_cast<uint8_t>(b[i]);
  EXPECT_EQ((static_cast<uint8_t>(b[52]) | static_cast<uint8_t>(b[53]) << 8),
            static_cast<int>(sum & 0xFFFF));
  EXPECT_EQ(static_cast<uint8_t>(b[12]) | static_cast<uint8_t>(b[13]) << 8, 1363);

  // A label at the very start does not count.
  EXPECT_EQ(SectionWord(CosTextToImageBytes("[0x1005]= 0x80\r\n", ident), 6, 4), 0u);
}

TEST(CosImage, FullRoundTripAndVersions) {
  const std::string text = FullCosText();
  const std::string img = CosTextToImageBytes("x\r\n" + text, {});
  // Fields at their places of the section table (values count up in file order).
  EXPECT_EQ(SectionWord(img, 16, 1), 4u);                // 0x100D
  // Each group starts where the one before ends: 0x1400 at 24 with 12 bytes per object, 0x1600 at
  // 72 with 36, 0x1800 at 216 with 16, 0x1A00 at 280 with 36. Subindex 2 of 0x1403 is thus at 24 +
  // 3 * 12 + 8 = 68.
  EXPECT_EQ(SectionWord(img, 24 + 12 * 3 + 8, 1), 18u);  // 0x1403:2
  EXPECT_EQ(SectionWord(img, 72 + 4, 4), 20u);           // 0x1600:1
  EXPECT_EQ(SectionWord(img, 216 + 16 + 12, 2), 65u);    // 0x1801:4
  EXPECT_EQ(SectionWord(img, 280 + 108 + 32, 4), 114u);  // 0x1A03:8
  std::string out;
  ASSERT_EQ(CosImageBytesToText(img, out), COS_OK);
  EXPECT_NE(out.find("[0x1005]= 0x00000001 (COB-ID SYNC)\r\n"), std::string::npos);
  EXPECT_NE(out.find("[0x100C]= 0x0003 = 3 (guard time)\r\n"), std::string::npos);
  EXPECT_NE(out.find("[0x1A03:8]= 0x"), std::string::npos);
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the head lines.
  EXPECT_EQ(out.rfind("C = CANopen Section \r\nSize= 563 = 0x0233 Words\r\n", 0), 0u);
  EXPECT_NE(out.find("Checksum (file)= 0x"), std::string::npos);
  // The text read back gives the same image.
  EXPECT_EQ(CosTextToImageBytes("x\r\n" + out, {}), img);

  // Header version 10: bytes 6 and 7 removed, the section in place.
  std::string b = img;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  std::string v10 = b;
  // Taking out two bytes moves the following ones up; the two zeros at 52 make up for it, so
  // everything from byte 54 on, with the section at 120, is back in its place.
  v10.erase(6, 2);
  v10.insert(52, 2, '\0');
  v10[4] = 10;
  for (std::size_t i = 0; i + 1 < v10.size(); i += 2) std::swap(v10[i], v10[i + 1]);
  std::string out10;
  ASSERT_EQ(CosImageBytesToText(v10, out10), COS_OK);
  EXPECT_EQ(out10, out);
}

TEST(CosImage, ImageToTextFailuresAndWildHeaders) {
  const std::string img = CosTextToImageBytes("x\r\n[0x1005]= 0x80\r\n", {});
  std::string out;
  // Swapping twice gives the original, so the same helper brings an image into plain order for a
  // change and back again before it is read.
  const auto swapped = [](std::string s) {
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
    return s;
  };
  std::string notH = img;
  notH[0] = 0x47;
  EXPECT_EQ(CosImageBytesToText(notH, out), COS_NOT_H);
  // The header ends with its check word in bytes 52 and 53, so 53 bytes are one too few.
  EXPECT_EQ(CosImageBytesToText(img.substr(0, 53), out), COS_NOT_H);  // shorter than its header
  std::string v12 = swapped(img);
  v12[4] = 12;
  EXPECT_EQ(CosImageBytesToText(swapped(v12), out), COS_BAD_VERSION);
  // No section: the header version, nothing written.
  std::string none = swapped(img);
  // Byte 30 belongs to the section count. With no section the call returns 11, which is neither
  // COS_OK nor a failure, and leaves the text empty.
  none[30] = 0;
  EXPECT_EQ(CosImageBytesToText(swapped(none), out), 11);
  EXPECT_TRUE(out.empty());
  // Wild counts, offsets and sizes are passed over.
  struct Wild {
    std::size_t at;
    uint16_t value;
  } wild[] = {{30, 0xFFFF}, {32, 0xFFFF}, {122, 0xFFFF}, {122, 0}, {122, 100}};
  for (const Wild& w : wild) {
    // Starts from a fresh image, so only one field is wild at a time.
    std::string s = swapped(img);
    s[w.at] = static_cast<char>(w.value & 0xFF);
    s[w.at + 1] = static_cast<char>(w.value >> 8);
    const int r = CosImageBytesToText(swapped(s), out);
    EXPECT_TRUE(r == COS_OK || r == 11) << w.at;
  }
  // Layout version 2: the head lines and a dump of the section.
  std::string v2 = swapped(img);
  v2[124] = 2;
  // 10 words are 20 bytes, which the dump shows as one line of 16 and one of 4. The bytes 0A 00
  // and 02 00 in it are this size and the layout version set above.
  v2[122] = 10;  // 10 words
  v2[123] = 0;
  ASSERT_EQ(CosImageBytesToText(swapped(v2), out), COS_OK);
  EXPECT_EQ(out,
            "C = CANopen Section \r\nSize= 10 = 0x000a Words\r\n"
            "\r\n0000: 00 43 0A 00 02 00 80 00  00 00 00 00 00 00 00 00 "
            "\r\n0010: 00 00 00 00 ");
}

TEST_F(FilesTest, CosFilesLineEndsAndFailures) {
  // Plain "\n" line ends must work like "\r\n", and the file is then opened under a name in
  // capitals.
  Put(Path("lf.cos"), "head\n[0x1005]= 0x80\n");
  ASSERT_EQ(CanOpenTextToImage(Path("LF.COS"), Path("lf.bin"), {}), COS_OK);
  EXPECT_EQ(SectionWord(Slurp(Path("lf.bin")), 6, 4), 0x80u);
  EXPECT_EQ(CanOpenTextToImage(Path("none.cos"), Path("x.bin"), {}), COS_UNREADABLE);
  EXPECT_FALSE(fs::exists(Path("x.bin")));
  ASSERT_EQ(CanOpenImageToText(Path("lf.bin"), Path("out.cos")), COS_OK);
  const std::string text = Slurp(Path("out.cos"));
  EXPECT_NE(text.find("[0x1005]= 0x00000080 (COB-ID SYNC)\r\n"), std::string::npos);
  // The first line end of the written text is "\r\n", although the source had only "\n".
  EXPECT_EQ(text.find("\n", 0), text.find("\r\n", 0) + 1);
  EXPECT_EQ(CanOpenImageToText(Path("none.bin"), Path("out2.cos")), COS_UNREADABLE);
  // A folder already has the target's name, so the file cannot be created there.
  fs::create_directories(Path("dir.cos"));
  EXPECT_EQ(CanOpenImageToText(Path("lf.bin"), Path("dir.cos")), COS_UNWRITABLE);
}

}  // namespace
