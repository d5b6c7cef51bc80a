// The page's upload, the check of an FTP download, the list step, the master check, the bus
// monitor and the control window on the simulated master.
#include <unistd.h>

#include "ethercat_fixture.h"
#include "transfer/fieldbus/ecm_files.h"

using namespace ethercat_test;
using transfer::Answer;
using transfer::CEtherCatPage;
namespace ec = transfer::ethercat;
namespace fb = transfer::fieldbus;

namespace {

// The major number 2 and the minor number 14 come back as FwTyp and FwVer in an uploaded file, and
// the dictionary version 105 as ObjDicVer.
const char* kMaster =
    R"({"firmware": {"variant": 1, "major": 2, "minor": 14}, "dictionary": {"version": 105}})";

// Fixture for uploads from a master that has passed the check. It turns off the file question and
// the display of the result, so a test meets only the dialogs it asks for.
class Upload : public EtherCatSim {
 protected:
  // The comment window stays enabled here; tests that queue no text for it switch off
  // EditFbcCommentAfterUpload themselves.
  void Ready(const std::string& entry = kMaster) {
    Start(entry);
    if (HasFatalFailure()) return;
    settings.FbcUploadAskAlwaysForNewFile = false;
    settings.ShowFbcContentAfterUpload = false;
    ASSERT_TRUE(page->CheckMaster());
  }
  // Hands back only the result code. The message is dropped, because the tests look for the text
  // in the host's log and in the page's view.
  int Run(const std::string& path) {
    std::string m;
    return page->UploadConfigurationToPage(path, 0, m);
  }
};

std::string Preset(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%B %d.%Y , %H:%M\r\n", &tm);
  return b;
}

}  // namespace

TEST_F(Upload, ReadsTheDictionaryIntoAnXmlFileWithHeaderWordsAndComment) {
  Ready();
  // The value bytes 34 12 are stored low byte first and must be read back from the file as 0x1234.
  master->SetObject(0x2000, 1, {{0x34, 0x12}, {0xE8, 0x03}, 2, 3});
  host.QueueText("commissioning, line 4");
  const std::string path = dir.File("up.ecm");
  EXPECT_EQ(Run(path), 0) << host.LogText();
  // The file is checked in two ways: parsed again for the object's value, and searched as plain
  // text for the header words and the comment.
  fb::CCANopenObjectList list;
  ASSERT_EQ(fb::ReadEcmFile(list, path), 0);
  EXPECT_NE(dir.Read("up.ecm").find("<FwTyp>2</FwTyp>"), std::string::npos);
  EXPECT_NE(dir.Read("up.ecm").find("<FwVer>14</FwVer>"), std::string::npos);
  EXPECT_NE(dir.Read("up.ecm").find("<ObjDicVer>105</ObjDicVer>"), std::string::npos);
  auto it = fb::FindObject(list, 0x2000, 1, nullptr);
  ASSERT_NE(it, list.Items.end());
  EXPECT_EQ(fb::DataNumber(it->Data), 0x1234u);
  EXPECT_NE(dir.Read("up.ecm").find("commissioning, line 4"), std::string::npos);
  ASSERT_EQ(host.Inputs().size(), 1u);
  EXPECT_EQ(host.Inputs()[0],
            "EtherCAT master configuration upload\nHere you may type a short "
            "comment for this upload file.\n" +
                Preset(448934400));
  EXPECT_TRUE(Logged("Writing to file \"" + path + "\"."));
  EXPECT_TRUE(Logged("file written."));
  EXPECT_EQ(host.Progress().back().title, " EtherCAT Configuration Upload");
  EXPECT_FALSE(session->Token().IsHeld());
  // Cancel in the comment window: no comment.
  host.QueueText(std::nullopt);
  EXPECT_EQ(Run(path), 0);
  EXPECT_EQ(dir.Read("up.ecm").find("FileInfo"), std::string::npos);
}

TEST_F(Upload, TheNameGivesTheFormat) {
  Ready();
  settings.EditFbcCommentAfterUpload = false;
  // Only the ending ect, in either case, selects the binary format, recognised by its first four
  // characters ECMC. Other endings, or none at all, give XML.
  const std::pair<const char*, bool> cases[] = {
      {"a.ECT", true}, {"b.ect", true}, {"c.xml", false}, {"d.ecm", false}, {"project", false}};
  for (const auto& [name, binary] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run(dir.File(name)), 0) << host.LogText();
    EXPECT_EQ(dir.Read(name).substr(0, 4) == "ECMC", binary);
    fb::CCANopenObjectList list;
    EXPECT_EQ(fb::LoadConfigurationFile(list, dir.File(name), Definitions()), 0);
    // The binary file keeps the writable objects only.
    EXPECT_EQ(list.Count(), binary ? 3u : 6u);
  }
}

TEST_F(Upload, FileChoiceAndItsCancel) {
  Ready();
  settings.EditFbcCommentAfterUpload = false;
  settings.FbcUploadAskAlwaysForNewFile = true;
  settings.FbcPreferBinaryFiles = true;
  settings.FolderWriteFbcfiles = dir.Path();
  // An empty choice stands for a cancelled dialog, which ends the upload with 1 and saves nothing.
  host.QueueFile(std::nullopt);
  EXPECT_EQ(Run(dir.File("x.ecm")), 1);
  EXPECT_TRUE(Logged("file selection canceled by user."));
  EXPECT_TRUE(Logged("no file -> Upload not saved."));
  EXPECT_EQ(page->View().downloadStatus.text, " Upload canceled by user. ");
  ASSERT_EQ(host.FileRequests().size(), 1u);
  EXPECT_TRUE(host.FileRequests()[0].save);
  // The suggested extension follows FbcPreferBinaryFiles and not the proposed name, which ends in
  // ecm.
  EXPECT_EQ(host.FileRequests()[0].request.defaultExtension, "ect");
  EXPECT_EQ(host.FileRequests()[0].request.startFolder, dir.Path());
  // A proposed name with a wildcard is never used directly; an existing file is not touched
  // by the probe.
  settings.FbcUploadAskAlwaysForNewFile = false;
  const std::string kept = Write("kept.ecm", "keep me");
  // The question is no longer forced by the setting, so the second file request can only come from
  // the wildcard in the name. The file chosen there becomes the page's current file.
  host.QueueFile(kept);
  EXPECT_EQ(Run(dir.File("*.ec?")), 0);
  EXPECT_EQ(host.FileRequests().size(), 2u);
  EXPECT_EQ(page->View().file, kept);
}

TEST_F(Upload, TheWritableProbeNeverTouchesAnExistingFile) {
  Ready();
  settings.EditFbcCommentAfterUpload = false;
  // Counts the file requests expected so far. It stays 0 when the locked file part is skipped, so
  // the later comparisons hold with and without that part.
  size_t asked = 0;
  if (::geteuid() != 0) {  // the super-user may write any file
    const std::string locked = Write("locked.ecm", "keep me");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    // The locked file leads to a file request instead of an error; declining it ends with 1 and
    // leaves the old contents in place.
    host.QueueFile(std::nullopt);
    EXPECT_EQ(Run(locked), 1);
    EXPECT_EQ(host.FileRequests().size(), ++asked);
    EXPECT_EQ(dir.Read("locked.ecm"), "keep me");
  }
  // A writable one is used directly and replaced as a whole; a folder never.
  const std::string open = Write("open.ecm", "old");
  EXPECT_EQ(Run(open), 0);
  EXPECT_EQ(host.FileRequests().size(), asked);
  std::filesystem::create_directories(dir.File("folder.ecm"));
  host.QueueFile(std::nullopt);
  EXPECT_EQ(Run(dir.File("folder.ecm")), 1);
  EXPECT_EQ(host.FileRequests().size(), asked + 1);
  // The new XML must begin at position 0, so nothing of the old text may remain in front of it.
  EXPECT_EQ(dir.Read("open.ecm").find("<EMX-2-Download>"), 0u);
}

// The chosen file moves to the front of the list in both the settings and the view. Its folder
// replaces "/start/" as the stored folder for reading.
TEST_F(Upload, BrowseEntersTheFileIntoTheListAndRemembersTheFolder) {
  Ready();
  settings.FolderReadFbcfiles = "/start/";
  host.QueueFile(dir.File("a.ect"));
  page->Browse();
  ASSERT_EQ(host.FileRequests().size(), 1u);
  EXPECT_EQ(host.FileRequests()[0].request.title, "Select EtherCAT configuration file");
  EXPECT_EQ(host.FileRequests()[0].request.startFolder, "/start/");
  EXPECT_EQ(host.FileRequests()[0].request.filter, fb::kEcmDialogFilter);
  EXPECT_EQ(page->View().file, dir.File("a.ect"));
  EXPECT_EQ(settings.FbcFiles.front(), dir.File("a.ect"));
  EXPECT_EQ(page->View().files.front(), dir.File("a.ect"));
  EXPECT_EQ(settings.FolderReadFbcfiles, dir.Path());
}

TEST_F(Upload, TheBusIsResetOnlyWhenPoweredOnOrAConfirmedOperational) {
  struct Case {
    const char* state;
    bool dontAsk;
    Answer answer;
    int result;
    bool asked;
    int busAfter;
  };
  // The last column is the simulated master's own state number: 8 is operational, 2
  // pre-operational, and 15 is where a reset leaves the bus. Refusing the reset ends the upload
  // with 1 and the bus still at 8. With the question switched off the upload succeeds and also
  // leaves the bus at 8, so skipping the question does not count as consent to stop it.
  const Case cases[] = {
      {"POWERON", false, Answer::Cancel, 0, false, 15},
      {"PRE-OPERATIONAL", false, Answer::Cancel, 0, false, 2},
      {"OPERATIONAL", false, Answer::Yes, 0, true, 15},
      {"OPERATIONAL", false, Answer::No, 1, true, 8},
      {"OPERATIONAL", true, Answer::Cancel, 0, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.dontAsk ? " unasked" : ""));
    TearDown();
    // A fresh host also drops an answer the previous case queued but did not use; left over, it
    // would answer the next question in place of the intended one.
    host = PumpHost{};
    Ready(std::string(R"({"busState": ")") + c.state + "\"}");
    settings.EditFbcCommentAfterUpload = false;
    settings.DontAskUserToConfirmBusReset = c.dontAsk;
    host.QueueAnswer(c.answer);
    EXPECT_EQ(Run(dir.File("u.ect")), c.result) << host.LogText();
    EXPECT_EQ(Asked("Fieldbus EtherCAT is OPERATIONAL !\r\nUpload needs to stop the bus.\r\nDo "
                    "you really want to stop the bus ?"),
              c.asked);
    EXPECT_EQ(master->BusState(), c.busAfter);
  }
}

TEST_F(Upload, CancelWhileTheLastReadWaitsSavesNothing) {
  Ready(R"({"objects": [{"idx": "0x2000:1", "size": 2, "value": 1},
                        {"idx": "0x2000:2", "size": 2, "value": 2}], "jobReads": 3})");
  settings.EditFbcCommentAfterUpload = false;
  // The definition file decides which objects are read. With just these two, 2000:2 is the last,
  // and a cancel during it must not be mistaken for a finished upload.
  settings.EcmDefinitionFile =
      Write("defs.ecm",
            EcmText({{"0x2000:1", 2, "0x00000003", "0"}, {"0x2000:2", 2, "0x00000003", "0"}}));
  // Cancel is pressed once the read of the last object has started its job.
  int seen = 0;
  // The hook runs while the page waits. The counter grows only while the newest progress step is
  // the read of 2000:2, so the abort is triggered once, on the second such call, when the job is
  // already under way.
  host.onPump = [this, &seen] {
    const auto& steps = host.Progress().back().steps_seen;
    if (!steps.empty() && steps.back().second.find("read ECM-Object 2000:2") != std::string::npos &&
        ++seen == 2) {
      host.AbortProgressAtStep(1);
    }
  };
  const std::string path = dir.File("u.ecm");
  EXPECT_EQ(Run(path), 1) << host.LogText();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(Logged("aborted by user"));
  EXPECT_FALSE(Logged("Upload done"));
  EXPECT_FALSE(Logged("file written."));
  EXPECT_EQ(page->View().downloadStatus.text, " upload aborted");
  // The abort must also leave the lock byte at 0; otherwise the mailbox would stay occupied after
  // the upload has gone.
  EXPECT_EQ(master->LockByte(2), 0);
}

// The log has to name the path as it was configured, and a run that ends this way must leave no
// output file behind.
TEST_F(Upload, AMissingDefinitionFileIsTold) {
  Ready();
  settings.EcmDefinitionFile = "no/such.ecm";
  EXPECT_NE(Run(dir.File("u.ect")), 0);
  EXPECT_TRUE(Logged("The EtherCAT Master Object Definition file\r\nno/such.ecm\r\n("));
  EXPECT_TRUE(Logged("\r\ndoes not exist! The default one is used instead."));
  EXPECT_EQ(page->View().downloadStatus.text, " upload aborted");
  EXPECT_FALSE(std::filesystem::exists(dir.File("u.ect")));
}

// ---- the check of an FTP download -----------------------------------------------------------

TEST(CheckDownloadByUpload, ObjectByObject) {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  // The definitions supply access rights and default values for the comparison. 0x2000:2 is the
  // read-only entry, and 0x2001:1 has the default 0 and is left out of the upload below. Of the
  // 0x38xx objects only 0x3801:1 is listed.
  dir.Write("defs.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x03E8"},
                                 {"0x2000:2", 1, "0x00000001", "0x02"},
                                 {"0x3801:1", 4, "0x00010003", "0x00000000"},
                                 {"0x3C05:1", 16, "0x00000003", "00"},
                                 {"0x3000:1", 16, "0x00000003", "00"},
                                 {"0x2001:1", 2, "0x00000003", "0x0000"}}));
  settings.EcmDefinitionFile = dir.File("defs.ecm");
  // This plays the part of the configuration read back from the master. Its values are written
  // differently from the downloaded ones on purpose, such as decimal 10 against 0x000A, so that
  // numbers and not texts must be compared.
  dir.Write("fetched.ecm",
            EcmText({{"0x2000:1", 2, "0x00000003", "10"},
                     {"0x2000:2", 1, "0x00000001", "0x05"},
                     {"0x3C05:1", 16, "0x00000003", "00112233445566778899AABBCCDDEEFF"},
                     {"0x3000:1", 16, "0x00000003", "ABCDEF"},
                     {"0x3802:1", 4, "0x00000003", "0x7"}}));
  struct Case {
    const char* name;
    Obj object;
    bool tolerate;
    int result;
    const char* message;
  };
  // An object absent from the upload is accepted only if its downloaded value is the default: 0
  // passes for 0x2001:1, 1 gives result 5. For an unknown object the tolerate flag changes the
  // result from 4 to 0 but keeps the message. 0x3C05 passes although FFFF differs from the
  // uploaded bytes, and 0x3802:1 counts as known without a definition entry of its own.
  const Case cases[] = {
      {"0x000A against 10", {"0x2000:1", 2, "0x00000003", "0x000A"}, true, 0, ""},
      {"different",
       {"0x2000:1", 2, "0x00000003", "0x000B"},
       true,
       1,
       "Object 0x2000:1 is different."},
      {"read-only skipped", {"0x2000:2", 1, "0x00000001", "0x09"}, true, 0, ""},
      {"unknown tolerated",
       {"0x5000:1", 2, "0x00000003", "1"},
       true,
       0,
       "Object 0x5000:1 is unknown."},
      {"unknown", {"0x5000:1", 2, "0x00000003", "1"}, false, 4, "Object 0x5000:1 is unknown."},
      {"0x3C05 of 16 bytes", {"0x3C05:1", 16, "0x00000003", "FFFF"}, true, 0, ""},
      {"hex case", {"0x3000:1", 16, "0x00000003", "abcdef"}, true, 0, ""},
      {"table entry", {"0x3802:1", 4, "0x00000003", "7"}, true, 0, ""},
      {"missing and not default",
       {"0x2001:1", 2, "0x00000003", "0x0001"},
       true,
       5,
       "Object 0x2001:1 is not default and not found in upload."},
      {"missing and default", {"0x2001:1", 2, "0x00000003", "0"}, true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.FbcDontAbortOnSingleWriteErrors = c.tolerate;
    dir.Write("down.ecm", EcmText({c.object}));
    std::string message;
    EXPECT_EQ(
        ec::CheckDownloadByUpload(dir.File("down.ecm"), dir.File("fetched.ecm"), settings, message),
        c.result);
    EXPECT_EQ(message, c.message);
  }
  std::string message;
  // The two files have separate results: -2 if the download file cannot be loaded, and -1 below
  // for the upload file. The second call can use down.ecm because the last case of the loop left a
  // readable one.
  EXPECT_EQ(
      ec::CheckDownloadByUpload(dir.File("none.ecm"), dir.File("fetched.ecm"), settings, message),
      -2);
  EXPECT_EQ(message.rfind("Unable to load download file", 0), 0u);
  EXPECT_EQ(
      ec::CheckDownloadByUpload(dir.File("down.ecm"), dir.File("none.ect"), settings, message), -1);
}

// ---- the list step --------------------------------------------------------------------------

TEST(ListOptions, TheOptionText) {
  struct Case {
    const char* text;
    int slot;
    const char* slotText;
    bool check, fw, fwv;
    int fwType, fwVersion;
  };
  // A slot is given by a number from 1 to 6 or by a letter from G to M without I, in either case,
  // and is stored counting from 0: J and 3 both mean slot 2. A number out of range, such as 9,
  // behaves like no option, and the text then lacks the "/1". A bare -check means on, and only =0
  // turns it off.
  const Case cases[] = {
      {"", 0, "ECM in Slot G", false, false, false, 0, 0},
      {"-slot=1", 0, "ECM in Slot G/1", false, false, false, 0, 0},
      {"-slot=h", 1, "ECM in Slot H/2", false, false, false, 0, 0},
      {"-slot =J", 2, "ECM in Slot J/3", false, false, false, 0, 0},
      {"-slot=4", 3, "ECM in Slot K/4", false, false, false, 0, 0},
      {"-slot=l", 4, "ECM in Slot L/5", false, false, false, 0, 0},
      {"-slot=M", 5, "ECM in Slot M/6", false, false, false, 0, 0},
      {"-slot=9", 0, "ECM in Slot G", false, false, false, 0, 0},
      {"-check", 0, "ECM in Slot G", true, false, false, 0, 0},
      {"-check=1", 0, "ECM in Slot G", true, false, false, 0, 0},
      {"-check=0", 0, "ECM in Slot G", false, false, false, 0, 0},
      {"-fw=2", 0, "ECM in Slot G", false, true, false, 2, 0},
      {"-fwv=14", 0, "ECM in Slot G", false, false, true, 0, 14},
      {"-slot=2 -check -fw=2 -fwv=15", 1, "ECM in Slot H/2", true, true, true, 2, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto o = ec::ParseListOptions(c.text);
    EXPECT_EQ(o.slot, c.slot);
    EXPECT_EQ(o.slotText, c.slotText);
    EXPECT_EQ(o.check, c.check);
    // The flags are checked apart from the numbers, because 0 is also the number stored when the
    // option is absent.
    EXPECT_EQ(o.fw, c.fw);
    EXPECT_EQ(o.fwv, c.fwv);
    EXPECT_EQ(o.fwType, c.fwType);
    EXPECT_EQ(o.fwVersion, c.fwVersion);
  }
}

TEST_F(EtherCatSim, ListStepDownloadsAndChecksTheFirmware) {
  Start(kMaster);
  const std::string file = Write("cfg.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x0101"}}));
  const ec::ListStepContext context{&host, &session->Token(), &settings};
  struct Case {
    const char* options;
    int result;
    const char* line;
  };
  // The master reports type 2 and version 14. The version is compared only if -fw is given too, so
  // -fwv=99 alone passes although 14 is lower. When both type and version fail, as with -fw=3
  // -fwv=15, the version error is the one reported.
  const Case cases[] = {
      {"-check", 0, " ok, transmitted."},
      {"-fw=2 -fwv=14", 0, "option \"check fw version >= 14\" requested"},
      {"-fw=3", -125, " Error : FW-Type doesn't fit"},
      {"-fw=2 -fwv=15", -125, " Error : FW-Version lesser than requested"},
      {"-fw=3 -fwv=15", -125, " Error : FW-Version lesser than requested"},
      {"-fwv=99", 0, " ok, transmitted."},
      {"-slot=2", -125, " Error : No EtherCAT master found"},
      {"-check=1", 0, " Start EtherCAT to PREOP."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string message;
    EXPECT_EQ(
        ec::DownloadConfigurationForList(session->Channel(), file, c.options, message, context),
        c.result);
    EXPECT_NE(message.find(c.line), std::string::npos) << message;
    // No master answers in the second slot, so that case expects zeros for the versions and no
    // "ECM found".
    const bool slot2 = std::string(c.options) == "-slot=2";
    EXPECT_NE(message.find(slot2 ? "FW= 0 v 0.00  FPGA= 0 v 0.00\r\n"
                                 : "FW= 2 v 0.14  FPGA= 1 v 0.00  ECM found.\r\n"),
              std::string::npos)
        << message;
  }
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0x01, 0x01}));
  // The state left by the last case, whose -check=1 starts the bus again up to pre-operational.
  // The token must be free after the failed cases as well as the successful ones.
  EXPECT_EQ(master->BusState(), 2);
  EXPECT_FALSE(session->Token().IsHeld());
  std::string message;
  EXPECT_EQ(ec::DownloadConfigurationForList(session->Channel(), dir.File("none.ecm"), "", message,
                                             context),
            -1);
  EXPECT_EQ(message,
            "error reading file (e.g. corrupt, unsupported format ..)\r\ndownload failed\r\n");
}

TEST_F(EtherCatSim, ListStepAsksForAnOperationalBusWhateverTheSetting) {
  Start(R"({"busState": "OPERATIONAL"})");
  // This setting silences the question for an upload from the page, but the list step must ask all
  // the same.
  settings.DontAskUserToConfirmBusReset = true;
  const std::string file = Write("cfg.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "5"}}));
  const ec::ListStepContext context{&host, &session->Token(), &settings};
  std::string message;
  // No answer is queued for this call, so the question is not confirmed: the result is 1 and the
  // bus keeps running at 8.
  EXPECT_EQ(ec::DownloadConfigurationForList(session->Channel(), file, "", message, context), 1);
  EXPECT_NE(message.find("download canceled"), std::string::npos);
  EXPECT_EQ(master->BusState(), 8);
  host.QueueAnswer(Answer::Yes);
  EXPECT_EQ(ec::DownloadConfigurationForList(session->Channel(), file, "", message, context), 0);
  // After a Yes the bus is reset to 15 and stays there, since the empty option text does not ask
  // for the start to pre-operational that -check brings.
  EXPECT_EQ(master->BusState(), 15);
}
