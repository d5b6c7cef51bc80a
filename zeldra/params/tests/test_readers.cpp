// Files a reader must refuse quickly and clearly: a FIFO without a writer, a folder, a
// device that never ends, and lines longer than a reader takes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include "params_test_util.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/drive_parameter_value_list.h"

using zeldra::CDriveParaDef;
using zeldra::CDriveParameterValueList;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// One reader over one path: true when it took the file.
struct Reader {
  const char* name;
  const char* messageStart;  // how its refusal begins
  std::function<bool(const char*)> read;
};

const Reader kStyle{"GetDefFileStyle",
                    "Error reading Parameter Definition File !\nError code = ", [](const char* p) {
                      return CDriveParaDef::GetDefFileStyle(p) != zeldra::DEF_FILE_STYLE_ERROR;
                    }};
const Reader kText{"ReadPwtDefFile",
                   "Fehler beim Lesen der ParameterDefinitionsDatei !\nFehlercode = ",
                   [](const char* p) { return CDriveParaDef().ReadPwtDefFile(p); }};
const Reader kXml{"ReadXmlDefFile",
                  "Fehler beim Lesen der ParameterDefinitionsDatei !\nFehlercode = ",
                  [](const char* p) { return CDriveParaDef().ReadXmlDefFile(p); }};
const Reader kTpd{"FillFromTPD", "File error !\n", [](const char* p) {
                    return CDriveParameterValueList().FillFromTPD(p) == zeldra::TPD_READ_OK;
                  }};

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = params_test::ScratchDir("hostile"); }

  // Runs `reader` on `path` and expects one refusal that starts as the reader's message does
  // and names `reason`, within a second.
  void ExpectRefused(const Reader& reader, const std::string& path, const std::string& reason) {
    params_test::CapturingSink sink;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader.read(path.c_str())) << reader.name << " " << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
        << reader.name << " " << path;
    ASSERT_EQ(sink.texts.size(), 1u) << reader.name << " " << path;
    EXPECT_EQ(sink.texts[0].rfind(reader.messageStart, 0), 0u) << sink.texts[0];
    EXPECT_NE(sink.texts[0].find(reason), std::string::npos) << sink.texts[0];
  }

  std::string dir_;
};

TEST_F(HostileFiles, OnlyRegularFilesAreRead) {
  const std::string fifo = dir_ + "/parameters.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "is a pipe"},
      {dir_, "is a directory"},
      {"/dev/zero", "is a character device"},
  };
  for (const auto& c : cases) {
    for (const Reader* r : {&kStyle, &kText, &kXml, &kTpd}) ExpectRefused(*r, c.path, c.reason);
  }
}

TEST_F(HostileFiles, ALineLongerThanOneMebibyteRefusesTheFile) {
  const std::string longLine(2 * kMiB, 'x');
  const std::string first = params_test::WriteFile(dir_, "first.tpx", longLine);
  const std::string third =
      params_test::WriteFile(dir_, "third.tpd", "#Ver: 1\r\n;\n" + longLine + "\nVAR_GLOBAL\n");
  for (const Reader* r : {&kStyle, &kText, &kTpd}) {
    ExpectRefused(*r, first, "line 1 is longer than 1048576 bytes");
    ExpectRefused(*r, third, "line 3 is longer than 1048576 bytes");
  }
  // One byte more than the limit, ended by CR LF or by the end of the file.
  const std::string over(kMiB + 1, 'y');
  ExpectRefused(kStyle, params_test::WriteFile(dir_, "over.tpx", over + "\r\nVAR_GLOBAL\n"),
                "line 1 is longer");
  ExpectRefused(kStyle, params_test::WriteFile(dir_, "last.tpx", "\n" + over), "line 2 is longer");

  // A line of exactly the limit is a line like any other, with CR LF or LF; the format probe
  // stops after 20 lines, before a long line 21.
  const std::string full(kMiB, 'z');
  params_test::CapturingSink sink;
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "(* header *)\n";
  const std::string late = params_test::WriteFile(dir_, "late.tpx", twenty + longLine);
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle(late.c_str()), zeldra::DEF_FILE_STYLE_XML);
  for (const char* end : {"\r\n", "\n"}) {
    const std::string path =
        params_test::WriteFile(dir_, "full.tpx", full + end + "VAR_GLOBAL\n" + full);
    EXPECT_EQ(CDriveParaDef::GetDefFileStyle(path.c_str()), zeldra::DEF_FILE_STYLE_TEXT);
    EXPECT_TRUE(CDriveParaDef().ReadPwtDefFile(path.c_str()));
  }
  EXPECT_TRUE(sink.texts.empty()) << sink.texts[0];
}

// The reason of a refusal stays on the table or list, with the line where there is one, and
// the next read that works clears it.
TEST_F(HostileFiles, TheRefusalStaysOnTheObject) {
  using zeldra::ReadRefusal;
  using zeldra::ReadRefusalCode;
  const std::string longLine(2 * kMiB, 'x');
  const std::string longTpx =
      params_test::WriteFile(dir_, "long.tpx", "VAR_GLOBAL\n;\n" + longLine + "\n");
  const std::string longTpd =
      params_test::WriteFile(dir_, "long.tpd", "#Ver: 1\n;\n" + longLine + "\n");
  const std::function<ReadRefusal(const std::string&)> table = [](const std::string& path) {
    CDriveParaDef t;
    EXPECT_FALSE(t.ReadDefFile(path.c_str())) << path;
    return t.Refusal();
  };
  const std::function<ReadRefusal(const std::string&)> list = [](const std::string& path) {
    CDriveParameterValueList l;
    EXPECT_EQ(l.FillFromTPD(path.c_str()), zeldra::TPD_READ_FAILED) << path;
    return l.Refusal();
  };
  const struct {
    const std::function<ReadRefusal(const std::string&)>* read;
    std::string path;
    ReadRefusalCode code;
    std::string described;
  } cases[] = {
      {&table, longTpx, ReadRefusalCode::kFile, "line 3: longer than 1048576 bytes"},
      {&list, longTpd, ReadRefusalCode::kFile, "line 3: longer than 1048576 bytes"},
      {&table, dir_, ReadRefusalCode::kFile, "is a directory"},
      {&list, dir_, ReadRefusalCode::kFile, "is a directory"},
      {&table, params_test::DataFile("not_well_formed.xml"), ReadRefusalCode::kContent,
       "line 2: not well-formed XML"},
      {&table, params_test::DataFile("other_root.xml"), ReadRefusalCode::kContent,
       "root element \"configuration\", not \"driveConfiguration\""},
      {&table, params_test::DataFile("rejected_category.xml"), ReadRefusalCode::kContent,
       "driveCategory \"TarvoX_drive\""},
      {&table, params_test::DataFile("no_item.xml"), ReadRefusalCode::kContent,
       "no \"item\" element"},
  };
  params_test::CapturingSink sink;
  for (const auto& c : cases) {
    const ReadRefusal refusal = (*c.read)(c.path);
    EXPECT_TRUE(refusal.Refused()) << c.path;
    EXPECT_EQ(refusal.code, c.code) << c.path;
    EXPECT_EQ(refusal.Describe().rfind(c.described, 0), 0u) << refusal.Describe();
  }

  CDriveParaDef t;
  EXPECT_FALSE(t.ReadDefFile(longTpx.c_str()));
  EXPECT_EQ(t.Refusal().systemError, EFBIG);
  EXPECT_EQ(t.Refusal().line, 3u);
  EXPECT_TRUE(t.ReadDefFile(params_test::DataFile("declarations.tpx").c_str()));
  EXPECT_FALSE(t.Refusal().Refused());
  CDriveParameterValueList l;
  EXPECT_EQ(l.FillFromTPD(longTpd.c_str()), zeldra::TPD_READ_FAILED);
  EXPECT_EQ(l.FillFromTPD(params_test::DataFile("values.tpd").c_str()), zeldra::TPD_READ_OK);
  EXPECT_FALSE(l.Refusal().Refused());
}

}  // namespace
