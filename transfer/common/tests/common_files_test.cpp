// File reads with a size limit and the case-blind file resolver, on real files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/temp_folder.h"
#include "transfer/common/file_resolver.h"
#include "transfer/common/files.h"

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
