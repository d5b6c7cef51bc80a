// The parameter upload against the simulated drive.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "fixture_generator.h"
#include "sim/fault.h"
#include "test_support/updown_fixture.h"

using namespace updown_test;
using tarvo::sim::DriveConfig;

namespace {

// Large enough that every option case in EveryOptionSelectsItsParameters selects more than 500
// values and the file grows past 64 KiB, both of which the tests check.
constexpr unsigned kGeneratedParameters = 3000;
constexpr unsigned kStatusBase = 0x700000;

// Splits at CR LF only, so a lone LF stays inside its line. A closing CR LF adds no empty last
// line, but a blank line in the middle is kept: "a\r\n\r\nb" gives "a", "", "b". Text behind the
// last CR LF becomes a line of its own.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The value lines of a TPD file (behind the column header).
std::vector<std::string> ValueLines(const std::string& path) {
  // A file that does not exist reads as empty text, so a missing file and one without the column
  // header both give an empty result.
  const auto lines = Lines(ReadFile(path));
  std::vector<std::string> out;
  bool table = false;
  for (const auto& l : lines) {
    // The push comes before the header test, so the header line itself is left out.
    if (table) out.push_back(l);
    if (l == "P-Nr; DS; Value; Name; P-Key") table = true;
  }
  return out;
}

class Upload : public DriveSim {};

// A generated drive of several thousand parameters with the status words appended.
class GeneratedUpload : public DriveSim {
 protected:
  // The order matters: the base class makes the folder, the generator writes the TPX into it, and
  // the status words must be in that file before Start, because the drive is created from it.
  void SetUp() override {
    DriveSim::SetUp();
    generated = params_fixtures::GenerateDrive(dir_.string(), kGeneratedParameters, 3);
    InsertBeforeEndVar(generated.textTpx, StatusBlockLines(kStatusBase));
    DriveConfig config;
    config.tpx = generated.textTpx;
    // One bit for each data set, bit 0 being data set 1: 0x05 means sets 1 and 3. The cases with
    // option 0x100 expect the same mask, so the two must change together.
    config.dataSets = 0x05;
    Start(config);
    // The test's own copy of the definitions, from which Expected and the other checks work out
    // what the file should hold.
    ASSERT_TRUE(def.ReadDefFile(generated.textTpx.c_str()));
    // Distinct values everywhere, so a value in the wrong line shows.
    def.SetParameterPointer();
    zeldra::CDriveParameter p;
    // A fixed start value makes each run store the same numbers.
    uint32_t serial = 0x9E3779B9;
    while (def.GetNextParameter(p)) {
      // These three come from the status block and must not be overwritten with arbitrary words.
      if (p.key == 554 || p.key == 75 || p.key == 74) continue;
      if (p.IsIEC61131String()) {
        // The text carries the characters that would break a TPD line apart: the field separator,
        // a tab and a line end. ValueTextsFollowTheTypes expects them stripped, so key 1000 must
        // arrive as "S1000x".
        Drive().SetText(p.key, p.dataSet, "S;" + std::to_string(p.key) + "\tx\r\n");
        continue;
      }
      // A scalar has arrayLength 0 and still needs one value, hence the lower bound of 1.
      for (unsigned i = 0; i < std::max(1u, p.arrayLength); ++i) {
        // Unsigned arithmetic wraps modulo 2^32. With an odd increment and a multiplier that
        // leaves 1 when divided by 4, the sequence runs through all 32-bit values before one
        // repeats. Narrower types can still share a value once it is cut to their width.
        serial = serial * 1664525u + 1013904223u;
        Drive().SetValue(p.key, p.dataSet, serial, i);
      }
    }
  }

  // The (key word, element) pairs an upload with `options` must write.
  std::set<std::pair<uint32_t, uint32_t>> Expected(unsigned long options, uint16_t sets) {
    // With neither option the mask is 0 and the flag test lets everything pass. Option 0x20
    // replaces the mask of 0x10, so 0x30 selects the same as 0x20 alone.
    uint32_t mask = 0;
    if (options & 0x10) mask = zeldra::FLAG_DOWNLOAD;
    if (options & 0x20) mask = zeldra::FLAG_DOWNLOAD | zeldra::FLAG_RETAIN;
    std::set<std::pair<uint32_t, uint32_t>> out;
    def.SetParameterPointer();
    zeldra::CDriveParameter p;
    while (def.GetNextParameter(p)) {
      // Data set 0 is only the base entry of a data-set parameter and hidden parameters are not
      // uploaded. The flag test asks for all bits of the mask, so option 0x20 needs both download
      // and retain.
      if (p.dataSet == 0 || (p.flags & zeldra::FLAG_HIDDEN) || (p.flags & mask) != mask) continue;
      // Data set 3 tests bit 2: with sets 0x05 it stays and data set 2 goes. Parameters with data
      // set -1 belong to no set and skip this test.
      if (p.dataSet > 0 && (sets & (1u << (p.dataSet - 1))) == 0) continue;
      for (unsigned i = 0; i < std::max(1u, p.arrayLength); ++i) out.emplace(p.KeyWord(), i);
    }
    return out;
  }

  // Reads the written file back through the value list, so the result has the same form as
  // Expected. A set would swallow a value written twice, which is why its size is compared with
  // the count of the list.
  std::set<std::pair<uint32_t, uint32_t>> Uploaded(const std::string& path) {
    zeldra::CDriveParameterValueList list;
    EXPECT_EQ(list.FillFromTPD(path.c_str()), 0);
    std::set<std::pair<uint32_t, uint32_t>> out;
    auto pos = list.GetStartPosition();
    zeldra::CDriveParameterValue v;
    while (list.GetNext(pos, v)) out.emplace(v.keyWord, v.arrayIndex);
    EXPECT_EQ(out.size(), list.GetCount()) << "a value came twice";
    return out;
  }

  params_fixtures::GeneratedDrive generated;
  zeldra::CDriveParaDef def;
};

// Runs each option against the same drive and compares whole sets, so a missing value fails as
// well as a surplus one.
TEST_F(GeneratedUpload, EveryOptionSelectsItsParameters) {
  struct Case {
    unsigned long options;
    // Without 0x100 every data set is due, hence 0xFFFF. With it, only the sets the drive was
    // configured with, 0x05, are expected.
    uint16_t sets;
  } cases[] = {{0, 0xFFFF}, {0x10, 0xFFFF}, {0x20, 0xFFFF}, {0x100, 0x05}, {0x130, 0x05}};
  for (const Case& c : cases) {
    CUpDown u;
    const std::string out = Path("out.tpd");
    ASSERT_EQ(u.ParameterUpload(Channel(), generated.textTpx.c_str(), out.c_str(), c.options), 0)
        << c.options;
    const auto expected = Expected(c.options, c.sets);
    // Keeps the comparison from passing on two empty or tiny sets.
    EXPECT_GT(expected.size(), 500u);
    EXPECT_EQ(Uploaded(out), expected) << "options " << c.options;
  }
}

// Takes every value of the file, fetches the same element straight from the simulated drive and
// formats it by the type in the definition. The two texts must match exactly, including the digit
// count of the hexadecimal types.
TEST_F(GeneratedUpload, ValueTextsFollowTheTypes) {
  CUpDown u;
  const std::string out = Path("out.tpd");
  ASSERT_EQ(u.ParameterUpload(Channel(), generated.textTpx.c_str(), out.c_str(), 0), 0);
  zeldra::CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(out.c_str()), 0);
  auto pos = list.GetStartPosition();
  zeldra::CDriveParameterValue v;
  std::map<unsigned, int> checked;
  while (list.GetNext(pos, v)) {
    zeldra::CDriveParameter p;
    ASSERT_TRUE(def.GetParameterByKey(v.Key(), v.DataSet(), p));
    const uint32_t raw = Drive().Value(v.Key(), v.DataSet(), v.arrayIndex);
    char buf[64];
    switch (p.dataType) {
      case zeldra::DT_SINT:
        // The cast to the type's own width restores the sign: a raw 0xFF prints as -1, not 255.
        std::snprintf(buf, sizeof buf, "%d", static_cast<int8_t>(raw));
        break;
      case zeldra::DT_INT:
        std::snprintf(buf, sizeof buf, "%d", static_cast<int16_t>(raw));
        break;
      case zeldra::DT_DINT:
        std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(raw));
        break;
      case zeldra::DT_USINT:
      case zeldra::DT_UINT:
      case zeldra::DT_UDINT:
      case zeldra::DT_TIME:
        // There is no cast here, so this counts on the drive returning no more bits than the type
        // has.
        std::snprintf(buf, sizeof buf, "%u", raw);
        break;
      case zeldra::DT_BYTE:
        std::snprintf(buf, sizeof buf, "16#%02X", raw);
        break;
      case zeldra::DT_WORD:
        std::snprintf(buf, sizeof buf, "16#%04X", raw);
        break;
      case zeldra::DT_DWORD:
        std::snprintf(buf, sizeof buf, "16#%08X", raw);
        break;
      case zeldra::DT_BOOL:
      case zeldra::DT_BOOL8:
        std::snprintf(buf, sizeof buf, "%s", raw ? "true" : "false");
        break;
      case zeldra::DT_STRING:
        std::snprintf(buf, sizeof buf, "S%ux", v.Key());  // ';', TAB, CR, LF removed
        break;
      case zeldra::DT_REAL: {
        // A REAL may come as a hexadecimal bit pattern, which then has to be the raw word in eight
        // digits.
        if (v.valueText.rfind("16#", 0) == 0) {
          std::snprintf(buf, sizeof buf, "16#%08X", raw);
          break;
        }
        // A decimal REAL is judged by its bits, not its spelling: parsed back, it must give the
        // very word the drive holds. Any spelling that survives the round trip is accepted.
        const float f = std::strtof(v.valueText.c_str(), nullptr);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        EXPECT_EQ(bits, raw) << v.valueText;
        // The bits were already compared above, so the text is copied to let the common comparison
        // below pass.
        std::snprintf(buf, sizeof buf, "%s", v.valueText.c_str());
        break;
      }
      default:
        // Any other type is expected to have an empty value text.
        buf[0] = '\0';
    }
    EXPECT_EQ(v.valueText, buf) << "key " << v.Key() << " type " << p.dataType;
    ++checked[p.dataType];
  }
  // Fourteen is the number of types with a case above. A value that reached the default branch
  // would raise the count too.
  EXPECT_EQ(checked.size(), 14u);  // every type met
}

TEST_F(GeneratedUpload, StringLinesKeepTableOrderAndArraysStayWhole) {
  CUpDown u;
  const std::string out = Path("out.tpd");
  ASSERT_EQ(u.ParameterUpload(Channel(), generated.textTpx.c_str(), out.c_str(), 0), 0);
  const auto lines = ValueLines(out);
  // Running index of each line's parameter must not go backwards.
  std::map<uint32_t, unsigned> index;
  def.SetParameterPointer();
  zeldra::CDriveParameter p;
  // Maps each key word to its place in the definition table, which is the order the file has to
  // follow.
  for (unsigned i = 0; def.GetNextParameter(p); ++i) index[p.KeyWord()] = i;
  zeldra::CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(out.c_str()), 0);
  auto pos = list.GetStartPosition();
  zeldra::CDriveParameterValue v;
  unsigned last = 0;
  unsigned arrays = 0;
  while (list.GetNext(pos, v)) {
    // at() throws for a key word without a definition, so an unknown value fails the test too.
    const unsigned at = index.at(v.keyWord);
    // Equal is allowed because all elements of an array share the index of their parameter.
    EXPECT_GE(at, last);
    last = at;
    // Counts the elements behind element 0, which shows below that arrays were really part of the
    // run.
    arrays += v.arrayIndex > 0;
  }
  EXPECT_GT(arrays, 100u);
  // An array element line: "N.i;;value;;" after element 0 "N.0;ds;value;name;key".
  bool sawElement = false;
  for (const auto& l : lines) {
    const auto dot = l.find('.');
    // A dot counts only before the first semicolon, where the label stands; a dot in a REAL value
    // lies behind it. In "1300.1;;5;;" the dot is at 4, so the two characters from 6 are the
    // separators around the empty data set.
    if (dot != std::string::npos && dot < l.find(';') && l.compare(dot, 3, ".1;") == 0) {
      EXPECT_EQ(l.substr(dot + 2, 2), ";;");
      EXPECT_EQ(l.substr(l.size() - 2), ";;");
      sawElement = true;
    }
  }
  EXPECT_TRUE(sawElement);
}

// A good file from an earlier upload stays byte for byte when the next upload fails: stopped
// in the values, the link dropped, the drive silent, the disk full. No temporary file stays.
TEST_F(GeneratedUpload, AFailedUploadLeavesTheOldFile) {
  // A short link timeout keeps the silent drive from holding up the test. Reconnect opens the new
  // channel with this string, so it must be set first.
  linkParameters_ = "-ip 127.0.0.1 -p " + std::to_string(Sim().Port()) + " -TO 100";
  Reconnect();
  const std::string out = Path("out.tpd");
  CUpDown good;
  ASSERT_EQ(good.ParameterUpload(Channel(), generated.textTpx.c_str(), out.c_str(), 0), 0);
  const std::string old = ReadFile(out);
  ASSERT_GT(old.size(), 64u * 1024u);  // more than one write of the file
  Drive().SetValue(1000, -1, 0x5EED);  // a new upload would differ

  enum class Failure { kStopped, kLinkDropped, kDriveSilent, kDiskFull };
  struct Case {
    Failure failure;
    int result;
  } cases[] = {{Failure::kStopped, UPDOWN_ABORTED},
               {Failure::kLinkDropped, UPDOWN_REGISTER_FAILED},  // the next read list
               {Failure::kDriveSilent, UPDOWN_REGISTER_FAILED},
               {Failure::kDiskFull, UPDOWN_TPD_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    CUpDown u;
    Progress progress;
    // The third report with this text is refused, so the upload is already among the values when
    // it stops. The object is made anew for each case because the count runs down.
    progress.stopOnText = "write to TPD file";
    progress.stopOnTextCount = 3;
    // Only this case gets the callback; in the others the recorded positions stay empty and the
    // loop over them checks nothing.
    if (c.failure == Failure::kStopped) u.SetProgressCallback(&progress);
    const auto kind = c.failure == Failure::kLinkDropped ? tarvo::sim::FaultKind::kDrop
                                                         : tarvo::sim::FaultKind::kSilence;
    if (c.failure == Failure::kLinkDropped || c.failure == Failure::kDriveSilent) {
      // The first 40 matching requests pass, which puts the failure in the middle of the upload.
      // The fault then stays active until ClearFaults.
      Sim().AddFault(tarvo::sim::Fault{
          .kind = kind, .service = 37, .count = tarvo::sim::kForever, .skip = 40});
    }
    // The size limit holds for the whole process, so it is saved here and put back directly after
    // the upload, before any check can leave the function.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error that the upload can report.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    if (c.failure == Failure::kDiskFull) {
      rlimit small = saved;
      // Only the soft limit is lowered; a process without privileges could not raise the hard
      // limit again. The old file is over 64 KiB, so an upload of that size surely meets the
      // limit.
      small.rlim_cur = 16 * 1024;  // writes beyond 16 KiB fail as on a full disk
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const int result = u.ParameterUpload(Channel(), generated.textTpx.c_str(), out.c_str(), 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    Sim().ClearFaults();
    EXPECT_EQ(result, c.result);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole files.
    EXPECT_TRUE(ReadFile(out) == old) << "the old file was changed";
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    for (int pos : progress.positions) EXPECT_LT(pos, 32);
    // A failure on the link can leave the channel logged out, and the next case needs a working
    // one.
    if (!Channel().IsLoggedIn()) Reconnect();
  }
}

// A folder the upload may not write in: the old file stays, the result says why.
TEST_F(Upload, ReadOnlyFolderKeepsTheOldFile) {
  // Permission bits do not hold back the superuser, so the upload would succeed and the test would
  // fail for no reason.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes in read-only folders";
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(Def{.key = 1000});
  StartWith(tpx);
  const std::filesystem::path folder = dir_ / "locked";
  std::filesystem::create_directories(folder);
  const std::string out = (folder / "out.tpd").string();
  WriteFile(out, "old content\r\n");
  // Without the write bit no entry can be created or renamed in the folder, while the old file
  // itself stays writable. An upload that wrote straight into the old file would therefore succeed
  // and be noticed here.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  CUpDown u;
  const int result = u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0);
  // Given back before the checks, because TearDown has to delete the folder's content even when a
  // check fails.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(result, UPDOWN_TPD_FAILED);
  EXPECT_EQ(ReadFile(out), "old content\r\n");
}

TEST_F(Upload, HeaderCarriesCommentVersionsAndFirmware) {
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(Def{.key = 1000});
  DriveConfig config;
  // The drive reports table version 13 and firmware 3.09, while the builder writes 12 and 3.08
  // into the TPX. The header checks can therefore tell which side each number came from.
  config.tableVersion = 13;
  config.firmwareVersion = 309;
  StartWith(tpx, config);
  const std::string out = Path("out.tpd");
  WriteFile(out, "old content\r\n");
  CUpDown u;
  u.comment = "first line\r\nsecond line";
  EXPECT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0),
            UPDOWN_TABLE_VERSION);
  EXPECT_EQ(ReadFile(out), "old content\r\n");  // a refused upload leaves the old file alone

  EXPECT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(),
                              UPDOWN_OPT_ACCEPT_DRIVE_VERSION),
            UPDOWN_OK);
  const auto lines = Lines(ReadFile(out));
  // Nine header lines, a blank line, the column header and at least one value line.
  ASSERT_GE(lines.size(), 12u);
  // The line break inside the comment must give a second line with its own semicolon; without it
  // the rest would not read as a comment.
  EXPECT_EQ(lines[0], ";first line");
  EXPECT_EQ(lines[1], ";second line");
  EXPECT_EQ(lines[2].substr(0, 1), ";");
  EXPECT_NE(lines[2].find(" , "), std::string::npos);
  EXPECT_EQ(lines[3], "#Dvs 0002");
  EXPECT_EQ(lines[4], "#Typ: Tarvo-LC");
  // The version of the definition file; the next line carries the version of the drive.
  EXPECT_EQ(lines[5], "#ParaDefVer: 12");
  EXPECT_EQ(lines[6], "#Ver: 13");
  EXPECT_EQ(lines[7], "#ControllerType: 3");
  EXPECT_EQ(lines[8], "#FirmVer: 3.09");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "P-Nr; DS; Value; Name; P-Key");

  // Firmware 308 and table version 12 now agree with the TPX, so the controller type, 4 against 3,
  // is the only thing left to refuse.
  Drive().SetIdentification(4, 1, 1, 308, 12);
  WriteFile(out, "old content\r\n");
  EXPECT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0),
            UPDOWN_CONTROLLER_TYPE);
  EXPECT_EQ(ReadFile(out), "old content\r\n");
}

// With firmware 3.08 only the first 8 of 32 elements of key 1249 and the first 2 of 4 of key 1251
// are uploaded. Key 1300 has no exclusion and shows that other arrays stay whole.
TEST_F(Upload, ElementExclusionsOfFirmware308OnType3) {
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(Def{.key = 1249, .type = "UINT", .arrayLength = 32});
  tpx.Add(Def{.key = 1251, .type = "UINT", .arrayLength = 4});
  tpx.Add(Def{.key = 1300, .type = "UINT", .arrayLength = 4});
  StartWith(tpx);
  CUpDown u;
  const std::string out = Path("out.tpd");
  ASSERT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0), 0);
  std::string labels;
  for (const auto& l : ValueLines(out)) {
    // Scalar lines have no dot before the first semicolon, so only array elements add their label.
    if (l.find('.') < l.find(';')) labels += l.substr(0, l.find(';')) + " ";
  }
  EXPECT_EQ(labels,
            "1249.0 1249.1 1249.2 1249.3 1249.4 1249.5 1249.6 1249.7 1251.0 1251.1 1300.0 1300.1 "
            "1300.2 1300.3 ");

  // Drive and TPX both move to 3.09, so the firmware is what changes between the two uploads. All
  // 40 elements are then expected.
  Drive().SetIdentification(3, 1, 1, 309, 12);
  tpx.firmware = "3.09";
  tpx.Write(Path("drive.tpx"));
  ASSERT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0), 0);
  unsigned elements = 0;
  for (const auto& l : ValueLines(out)) elements += l.find('.') < l.find(';');
  EXPECT_EQ(elements, 32u + 4u + 4u);
}

// A damaged definition whose array runs past the end of the 24-bit image: its elements there
// would wrap onto offset 0 and the parameters that lie there.
TEST_F(Upload, ArrayElementsStayInsideTheDriveImage) {
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(Def{.key = 1000, .offset = 0x10});  // where element 20 would wrap to
  // Element 15 lies at 0xFFFFFC, the last four bytes of the image. Element 20 would lie at
  // 0xFFFFC0 + 80 = 0x1000010, which cut to 24 bits is 0x10, the place of key 1000.
  tpx.Add(Def{.key = 1100, .type = "DINT", .arrayLength = 4000000000u, .offset = 0xFFFFC0});
  StartWith(tpx);
  Drive().SetValue(1000, -1, 77);
  Drive().SetValue(1100, -1, 5, 15);
  CUpDown u;
  const std::string out = Path("out.tpd");
  ASSERT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0), 0);
  std::vector<std::string> elements;
  for (const auto& l : ValueLines(out)) {
    if (l.rfind("1100.", 0) == 0) elements.push_back(l);
  }
  ASSERT_EQ(elements.size(), 16u);  // 0xFFFFC0 + 16 * 4 is the end of the image
  EXPECT_EQ(elements.back(), "1100.15;;5;;");

  // The same bound in the other direction: the file names element 20, the download still reports
  // success, and only element 0 is written.
  WriteFile(Path("in.tpd"), Tpd(3, 12, "3.08", {"1100.0;-1;6;A;1100", "1100.20;;9;;"}));
  EXPECT_EQ(u.ParameterDownload(Channel(), Path("drive.tpx").c_str(), Path("in.tpd").c_str(),
                                UPDOWN_OPT_ACTIVE_DATA_SETS),
            UPDOWN_OK);
  EXPECT_EQ(Drive().Value(1100, -1), 6u);
  EXPECT_EQ(Drive().Value(1000, -1), 77u);  // element 20 was not written over it
}

// A type without a readable value still gets its line, with the value field left empty, so the
// parameter does not vanish from the file.
TEST_F(Upload, TypesOfSizeZeroGetAnEmptyValue) {
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(Def{.key = 1000, .type = "UDINT"});
  tpx.Add(Def{.key = 1001, .type = "LREAL", .offset = 0x20000});
  tpx.Add(Def{.key = 1002, .type = "STRING"});
  StartWith(tpx);
  Drive().SetValue(1000, -1, 42);
  Drive().SetText(1002, -1, "hello");
  CUpDown u;
  const std::string out = Path("out.tpd");
  ASSERT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0), 0);
  const auto lines = ValueLines(out);
  ASSERT_GE(lines.size(), 3u);
  // Counted from the end because the lines of the status block come first. The name ends in _0
  // because the builder appends the data set plus one, here -1 + 1.
  EXPECT_EQ(lines[lines.size() - 3], "1000;-1;42;Par1000_0;1000");
  EXPECT_EQ(lines[lines.size() - 2], "1001;-1;;Par1001_0;1001");
  EXPECT_EQ(lines[lines.size() - 1], "1002;-1;hello;Par1002_0;1002");
}

TEST_F(Upload, ControllerType2000NumbersAsGroupAndIndex) {
  TpxBuilder tpx;
  tpx.controllerType = 2000;
  // The high byte is the group and the low byte the index, both in hexadecimal: 0x0112 becomes
  // "0001.12". The string and the array keep the plain decimal number, 0x0113 = 275 and 0x0114 =
  // 276.
  tpx.Add(Def{.number = 0x0112, .key = 1000, .type = "UINT"});
  tpx.Add(Def{.number = 0x0113, .key = 1001, .type = "STRING"});
  tpx.Add(Def{.number = 0x0114, .key = 1002, .type = "USINT", .arrayLength = 2});
  StartWith(tpx);
  Drive().SetValue(1000, -1, 7);
  CUpDown u;
  const std::string out = Path("out.tpd");
  ASSERT_EQ(u.ParameterUpload(Channel(), Path("drive.tpx").c_str(), out.c_str(), 0), 0);
  const auto lines = ValueLines(out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "0001.12;-1;7;Par1000_0;1000");
  EXPECT_EQ(lines[1], "275;-1;;Par1001_0;1001");     // strings keep the decimal number
  EXPECT_EQ(lines[2], "276.0;-1;0;Par1002_0;1002");  // array labels as for other types
  EXPECT_EQ(lines[3], "276.1;;0;;");
}

TEST_F(Upload, FileAndReadFailures) {
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  for (unsigned k = 1000; k < 1040; ++k) tpx.Add(Def{.key = k});
  tpx.Write(Path("drive.tpx"));
  DriveConfig config;
  config.tpx = Path("drive.tpx");
  // Start is called directly because StartWith offers no way to shorten the link timeout, which
  // the silenced fetches below have to wait for.
  Start(config, 100);
  CUpDown u;
  const std::string tpxPath = Path("drive.tpx");
  EXPECT_EQ(u.ParameterUpload(Channel(), Path("none.tpx").c_str(), Path("o.tpd").c_str(), 0),
            UPDOWN_TPX_UNREADABLE);
  EXPECT_EQ(u.ParameterUpload(Channel(), tpxPath.c_str(), Path("no/such/dir.tpd").c_str(), 0),
            UPDOWN_TPD_FAILED);
  // On Linux this device can be opened, but each write to it fails with "no space left".
  EXPECT_EQ(u.ParameterUpload(Channel(), tpxPath.c_str(), "/dev/full", 0), UPDOWN_TPD_FAILED);

  // The identification fetches twice (words, power unit text); the next fetch is silenced.
  struct Case {
    unsigned long options;
    int result;
  } cases[] = {{0, UPDOWN_READ_FAILED}, {UPDOWN_OPT_ACTIVE_DATA_SETS, UPDOWN_READ_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const int id = Sim().AddFault(tarvo::sim::Fault{.kind = tarvo::sim::FaultKind::kSilence,
                                                    .service = 37,
                                                    .count = tarvo::sim::kForever,
                                                    .skip = 2});
    const std::string out = Path("f.tpd");
    EXPECT_EQ(u.ParameterUpload(Channel(), tpxPath.c_str(), out.c_str(), c.options), c.result);
    Sim().RemoveFault(id);
    // The unanswered request may have closed the link, so the next case starts on a new channel.
    Reconnect();
    // Holds both when no file was made and when a file has no value lines.
    EXPECT_TRUE(ValueLines(out).empty()) << "no stale values";
  }
}

}  // namespace
