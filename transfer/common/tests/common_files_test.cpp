// File reads with a size limit, the input opener and the output check, the case-blind file
// resolver, on real files; the text sanitiser for the terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/temp_folder.h"
#include "transfer/common/file_resolver.h"
#include "transfer/common/files.h"
#include "transfer/common/text.h"
#include "zeldra/input_file.h"
#include "zeldra/replace_file.h"

namespace transfer {
namespace {

using tarvo_test::TempFolder;

TEST(ReadWholeFile, RegularFilesUpToTheLimit) {
  TempFolder dir;
  const std::string file = dir.Write("a.txt", "12345");
  EXPECT_EQ(ReadWholeFile(file).text, "12345");
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
  EXPECT_TRUE(ReadWholeFile(file, 5).ok);
  const ReadResult over = ReadWholeFile(file, 4);
  EXPECT_FALSE(over.ok);
  EXPECT_TRUE(over.tooLarge);
  EXPECT_TRUE(over.text.empty());

  // A folder or a pipe is no file to read; the pipe does not block.
  EXPECT_FALSE(ReadWholeFile(dir.Path()).ok);
  // No writer ever opens this pipe, so a blocking open would hang the test here. The non-blocking
  // open succeeds, and the read is then refused because the type is not a regular file.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(ReadWholeFile(dir.File("pipe")).ok);
  EXPECT_FALSE(ReadWholeFile(dir.File("missing")).ok);
  // A caller can tell a file that is too large from one that cannot be opened, since only the
  // first sets tooLarge.
  EXPECT_FALSE(ReadWholeFile(dir.File("missing")).tooLarge);
}

// Each refusal names the file and comes before anything is read; a link counts as the file it
// names.
TEST(InputFile, OnlyRegularFilesWithinTheBoundOfTheirKind) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.File("pipe").c_str(), dir.File("link").c_str()), 0);
  const uint64_t bound = zeldra::InputLimit(zeldra::InputKind::kCamData);
  dir.Write("at-bound", "");
  ASSERT_EQ(::truncate(dir.File("at-bound").c_str(), static_cast<off_t>(bound)), 0);
  dir.Write("above", "");
  ASSERT_EQ(::truncate(dir.File("above").c_str(), static_cast<off_t>(bound) + 1), 0);
  struct Case {
    std::string path;
    const char* reason;  // nullptr: opens
  };
  const Case cases[] = {
      {dir.File("pipe"), "is a pipe"},
      {dir.File("link"), "is a pipe"},
      {"/dev/zero", "is a character device"},
      {dir.Path(), "is a directory"},
      {dir.File("above"), "is larger than 1048576 bytes"},
      {dir.File("missing"), "No such file or directory"},
      {dir.File("at-bound"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    zeldra::CInputFile file;
    const bool opened = file.Open(c.path, zeldra::InputKind::kCamData);
    EXPECT_EQ(opened, c.reason == nullptr) << file.Error();
    if (c.reason != nullptr) {
      EXPECT_EQ(file.Error(), "cannot read " + c.path + ": " + c.reason);
    }
  }
  std::string content;
  EXPECT_TRUE(
      zeldra::ReadInputFile(dir.Write("small", "abc"), zeldra::InputKind::kCamData, content));
  EXPECT_EQ(content, "abc");
}

// A file read into bytes of their own is the file as it is when read: small or large (a large
// one is read in parts side by side), grown or shrunk since it was opened; grown beyond its
// bound it is refused and nothing is kept.
TEST(InputFile, ReadIntoBytesOfTheirOwnAsTheFileIsThen) {
  TempFolder dir;
  const auto pattern = [](size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
    return bytes;
  };
  constexpr size_t kLarge = (33u << 20) + 7;  // read in parts
  struct Case {
    const char* what;
    size_t size;
    long change;     // bytes added (or, below 0, taken away) after the open
    bool overBound;  // opened with a bound of the size itself
  };
  const Case cases[] = {
      {"empty", 0, 0, false},
      {"small", 3, 0, false},
      {"large", kLarge, 0, false},
      {"large, grown", kLarge, 4096, false},
      {"large, shrunk", kLarge, -static_cast<long>(kLarge / 2), false},
      {"small, grown beyond its bound", 5, 1, true},
      {"large, grown beyond its bound", kLarge, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = pattern(c.size, 3);
    const std::string path = dir.Write("file", expected);
    zeldra::CInputFile file;
    ASSERT_TRUE(file.Open(path, c.overBound ? c.size : uint64_t{1} << 30));
    if (c.change > 0) {
      const std::string more = pattern(static_cast<size_t>(c.change), 5);
      expected += more;
      dir.Write("file", expected);
    } else if (c.change < 0) {
      expected.resize(expected.size() - static_cast<size_t>(-c.change));
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(expected.size())), 0);
    }
    zeldra::CFileBytes bytes;
    const bool read = file.ReadAll(bytes);
    EXPECT_EQ(read, !c.overBound) << file.Error();
    if (c.overBound) {
      EXPECT_EQ(file.Reason(), "is larger than " + std::to_string(c.size) + " bytes");
      EXPECT_EQ(bytes.size(), 0u);
    } else {
      ASSERT_EQ(bytes.size(), expected.size());
      EXPECT_TRUE(bytes.View() == expected);
    }
  }
}

// An output is refused when it is one of the inputs under any name, or no file at all; the
// replacing writer applies the same check and leaves the input alone.
TEST(OutputFile, NotAnInputUnderAnyNameNorAFolderOrPipe) {
  TempFolder dir;
  const std::string input = dir.Write("in.cos", "settings");
  dir.MakeFolder("sub");
  ASSERT_EQ(::link(input.c_str(), dir.File("hard.cos").c_str()), 0);
  ASSERT_EQ(::symlink(input.c_str(), dir.File("soft.cos").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  struct Case {
    std::string output;
    const char* refusal;  // part of the reason; nullptr: may be written
  };
  const Case cases[] = {
      {input, "is the input file"},
      {dir.Path() + "sub/../in.cos", "is the input file"},
      {dir.File("hard.cos"), "is the input file"},
      {dir.File("soft.cos"), "is the input file"},
      {dir.File("sub"), "is a directory"},
      {dir.File("pipe"), "is a pipe"},
      {dir.File("new.bin"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::string error;
    EXPECT_EQ(zeldra::CheckOutputFile(c.output, {input}, &error), c.refusal == nullptr) << error;
    if (c.refusal != nullptr) {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
    zeldra::CReplacingFile writer;
    EXPECT_EQ(writer.Open(c.output, {input}), c.refusal == nullptr);
  }
  EXPECT_EQ(dir.Read("in.cos"), "settings");
  EXPECT_FALSE(zeldra::OutputWritable(dir.File("pipe")));
  EXPECT_FALSE(zeldra::OutputWritable(dir.File("sub")));
  EXPECT_FALSE(zeldra::OutputWritable(dir.File("none/new.bin")));
  EXPECT_TRUE(zeldra::OutputWritable(dir.File("new.bin")));
  EXPECT_FALSE(dir.Exists("new.bin"));
}

TEST(TerminalText, ControlCharactersShownAsHex) {
  struct Case {
    std::string text;
    std::string field;
    std::string lines;
  };
  const Case cases[] = {
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07", "\\x1B]0;owned\\x07"},
      {"\x1b[2J\x9b"
       "1m\x7f",
       "\\x1B[2J\\x9B1m\\x7F", "\\x1B[2J\\x9B1m\\x7F"},
      {"a\r\nb\nc\r", "a\\x0D\\x0Ab\\x0Ac\\x0D", "a\nb\nc"},
      {"x\ry", "x\\x0Dy", "x\\x0Dy"},
      {"tab\tand \xe4\xa0", "tab\tand \xe4\xa0", "tab\tand \xe4\xa0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalText(c.text), c.field);
    EXPECT_EQ(TerminalLines(c.text), c.lines);
  }
}

TEST(FolderOpenToOthers, WritableWithoutStickyBit) {
  TempFolder dir;
  const std::string f = dir.MakeFolder("f");
  // The modes are octal. Write access for the group (0770) or for others (0757) is enough for
  // true, while 01777 adds the sticky bit and gives false again.
  for (const auto& [mode, open] : {std::pair{0700, false}, std::pair{0770, true},
                                   std::pair{0757, true}, std::pair{01777, false}}) {
    // chmod sets the exact mode, whereas a mode given at creation would be reduced by the umask.
    ASSERT_EQ(::chmod(f.c_str(), static_cast<mode_t>(mode)), 0);
    EXPECT_EQ(FolderOpenToOthers(f), open) << std::oct << mode;
  }
  EXPECT_FALSE(FolderOpenToOthers(dir.File("missing")));
}

TEST(ResolveFile, ExactThenOneCaseBlindMatch) {
  TempFolder dir;
  dir.Write("Drive.TPX", "x");
  // These pairs differ only in case, so the test needs a case-sensitive file system; elsewhere the
  // second write would replace the first file.
  dir.Write("twice.tpd", "x");
  dir.Write("TWICE.tpd", "x");
  dir.Write("Both.txt", "x");
  dir.Write("both.txt", "x");
  struct Case {
    std::string name;
    ResolveStatus status;
    std::string path;
  };
  // "both.txt" has a twin as well, but the exact name is tried before the folder is scanned, so it
  // is not ambiguous. "Twice.TPD" matches two entries and neither exactly, so its path comes back
  // unchanged. "Drive.TPX.bak" shows that whole names are compared, not beginnings.
  const Case cases[] = {
      {"Drive.TPX", ResolveStatus::Exact, "Drive.TPX"},
      {"drive.tpx", ResolveStatus::NoCase, "Drive.TPX"},
      {"DRIVE.tpx", ResolveStatus::NoCase, "Drive.TPX"},
      {"Twice.TPD", ResolveStatus::Ambiguous, "Twice.TPD"},
      {"both.txt", ResolveStatus::Exact, "both.txt"},
      {"missing.tpx", ResolveStatus::NotFound, "missing.tpx"},
      {"Drive.TPX.bak", ResolveStatus::NotFound, "Drive.TPX.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedFile r = ResolveFile(dir.File(c.name));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.path, dir.File(c.path));
    EXPECT_EQ(r.Found(), c.status == ResolveStatus::Exact || c.status == ResolveStatus::NoCase);
  }
  // The folder part is taken as written.
  EXPECT_EQ(ResolveFile(dir.Path() + "NoSuchFolder/drive.tpx").status, ResolveStatus::NotFound);
  // The folder exists, yet a path ending in '/' has no last component to match and stays NotFound.
  EXPECT_EQ(ResolveFile(dir.Path()).status, ResolveStatus::NotFound);
}

TEST(NativeSeparators, BackslashesBecomeSlashes) {
  // Only the separators change; the leading "./" is kept.
  EXPECT_EQ(ToNativeSeparators(".\\FW\\x"), "./FW/x");
  EXPECT_EQ(ToNativeSeparators("/a/b"), "/a/b");
}

}  // namespace
}  // namespace transfer
