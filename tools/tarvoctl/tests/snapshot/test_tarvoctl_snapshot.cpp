// tarvoctl snapshot as a technician runs it on a machine of simulated devices (tarvo-sim
// processes on loopback): a PLC with its drive and EtherCAT master module, and a compact drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "test_support/sim_program.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"
#include "test_support/temp_folder.h"
#include "transfer/snapshot/sha256.h"

namespace {

using nlohmann::json;
using tarvo_test::TempFolder;
using Sim = tarvo_test::SimProgram;

using tarvo_test::CmdRun;

// Each test works in its own folder: the helpers write device scenarios and lists there, a Sim is
// started from the returned scenario path, and tarvoctl runs with that folder as its working
// folder. Relative names such as "snap", "tpx" and "m.lls" therefore refer to the same files in
// the helpers and on the command lines.
class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tpx =
        tarvo_test::ReadFile(tarvo_test::SourceDir() + "sim/compact/compact-drive.tpx");
    dir.Write("tpx/compact.tpx", tpx);
    // The compact file has to be written before this edit, because both files come from the same
    // string. The 20 characters replaced are exactly "ControllerType: 3000"; if the source text
    // lacked them, find would return npos and replace would throw, ending the set-up.
    tpx.replace(tpx.find("ControllerType: 3000"), 20, "ControllerType: 3");
    dir.Write("tpx/drive.tpx", tpx);
    dir.Write("s.ini", "[General]\r\nEcmDefinitionFile=" + tarvo_test::SourceDir() +
                           "sim/scenarios/master-definitions.ecm\r\n");
  }

  // The PLC with drive and master module; `extra` adds scenario keys.
  std::string PlcScenario(const std::string& name, const std::string& extra = "") {
    // Just the first device of master.json is taken; it is appended behind the drive below.
    json master = json::parse(
        tarvo_test::ReadFile(tarvo_test::SourceDir() + "sim/scenarios/master.json"))["devices"][0];
    // The four words start at 10000000, 10000004, 10000008 and 10000012, the range that Save
    // passes to --retain. Tests rely on these values: the word at 10000004 is 2 and parameter 1000
    // is 42 until they are changed.
    json s = json::parse(R"({"state": "RUN", "project": "SimProject",
      "flashFiles": [{"name": "cam1.sk", "text": "cam one"}, {"name": "cam2.sk", "text": "two"}],
      "memory": [{"letter": "M", "area": 0, "address": 10000000, "u32": [1, 2, 3, 4]}],
      "devices": [{"type": "drive", "values": [{"key": 1000, "dataSet": -1, "value": 42}]}]})");
    s["devices"][0]["tpx"] = dir.File("tpx/drive.tpx");
    s["devices"].push_back(master);
    // update replaces whole top-level keys and does not merge them, so an `extra` holding
    // "devices" would drop the drive and the master module set above.
    if (!extra.empty()) s.update(json::parse(extra));
    return dir.Write(name, s.dump());
  }

  // The compact drive with a stored CANopen image.
  std::string CompactScenario() {
    dir.Write("a.cos", "x\r\n[0x1005]= 0x80\r\n");
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // returning a string.
    EXPECT_EQ(Tarvoctl({"cos-image", dir.File("a.cos"), dir.File("a.bin"), "--ident",
                        "3000,1,1363,212,7"})
                  .exitCode,
              0);
    json s = json::parse(
        tarvo_test::ReadFile(tarvo_test::SourceDir() + "sim/scenarios/compact-drive.json"));
    s["devices"][0]["tpx"] = dir.File("tpx/compact.tpx");
    std::string hex;
    // The bytes are read as unsigned char so that values from 0x80 up do not become negative
    // indexes into kHex; 0x9F, for example, becomes "9f".
    for (unsigned char c : dir.Read("a.bin")) {
      static const char kHex[] = "0123456789abcdef";
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    s["devices"][0]["mcp"]["image"] = hex;
    return dir.Write("compact.json", s.dump());
  }

  // Each call writes the same m.lls, so a second call in a test replaces the first list. Names and
  // paths go in unescaped and must not contain markup characters.
  std::string LinkList(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string text = "<LINKLIST>\r\n";
    for (const auto& [name, path] : rows) {
      text += " <ROW sel=\"1\" >\r\n  <NAME>" + name + "</NAME>\r\n  <INFO>" + path +
              "</INFO>\r\n </ROW>\r\n";
    }
    return dir.Write("m.lls", text + "</LINKLIST>");
  }

  CmdRun Tarvoctl(const std::vector<std::string>& args) {
    tarvo_test::RunOptions options;
    // The home, configuration and temporary folders point into the test's folder, which keeps
    // files found or created through them apart from those of the user running the tests.
    options.extraEnv = {"HOME=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.Path(),
                        "TMPDIR=" + dir.MakeFolder("tmp"), "XDG_RUNTIME_DIR="};
    options.workingFolder = dir.Path();
    options.limit = std::chrono::seconds(120);
    return tarvo_test::RunTarvoctl(args, options);
  }

  // `devices` is appended last and may carry further options as well as devices, such as --only or
  // --replace. The relative names work because Tarvoctl sets the working folder.
  CmdRun Save(const std::vector<std::string>& devices, const std::string& snap = "snap") {
    std::vector<std::string> args = {"snapshot",          "save",  snap,
                                     "--tpx-folder",      "tpx",   "--retain",
                                     "10000000-10000012", "--ini", "s.ini"};
    args.insert(args.end(), devices.begin(), devices.end());
    return Tarvoctl(args);
  }

  json Manifest(const std::string& snap = "snap") {
    return json::parse(dir.Read(snap + "/manifest.json"));
  }

  // item -> result of one device in the manifest.
  std::map<std::string, std::string> Results(const json& manifest, const std::string& device) {
    // A device that is not in the manifest gives an empty map, on which at() throws. If an item
    // were listed twice, the later result would win.
    std::map<std::string, std::string> out;
    for (const auto& d : manifest["devices"]) {
      if (d["name"] != device) continue;
      for (const auto& i : d["items"]) out[i["item"]] = i["result"];
    }
    return out;
  }

  // As a fixture member it outlives the Sim objects, which are locals of the test bodies and are
  // started from scenario files in this folder.
  TempFolder dir;
};

// Goes once round the whole cycle: save two devices, change four things on the PLC, expect diff to
// name exactly those four, restore, and expect diff to find nothing. Each step builds on the state
// left by the one before, so the order cannot be changed.
TEST_F(Snapshot, SaveChangeDiffRestoreDiffClean) {
  Sim plc, compact;
  ASSERT_TRUE(plc.Start(PlcScenario("plc.json")));
  ASSERT_TRUE(compact.Start(CompactScenario()));
  LinkList({{"line 3", plc.Path("line3")}, {"axis 1", compact.Path("axis")}});

  const CmdRun save = Save({"--lls", "m.lls", "-j", "2"});
  ASSERT_EQ(save.exitCode, 0) << save.out << save.err;
  // The .partial folder must be gone once the snapshot is complete.
  EXPECT_FALSE(dir.Exists("snap.partial"));
  const json m = Manifest();
  const std::map<std::string, std::string> line3 = Results(m, "line 3");
  for (const char* item : {"identification", "bootproject", "retain", "flash", "flash:cam1.sk",
                           "flash:cam2.sk", "drive", "drive:tpx", "master"}) {
    // Looking up count first turns a missing item into an empty result, reported with the item's
    // name, where at() alone would throw.
    EXPECT_EQ(line3.count(item) ? line3.at(item) : "", "ok") << item;
  }
  EXPECT_EQ(line3.at("cam"), "skipped");
  const std::map<std::string, std::string> axis = Results(m, "axis 1");
  for (const char* item : {"identification", "drive", "cam", "canopen"}) {
    EXPECT_EQ(axis.count(item) ? axis.at(item) : "", "ok") << item;
  }
  EXPECT_EQ(axis.at("bootproject"), "skipped");  // a PLC built into the drive
  // Each file's checksum and size are those of the bytes in the folder.
  for (const auto& d : m["devices"]) {
    for (const auto& i : d["items"]) {
      // Items that were skipped or failed are left out; the path below needs the item's "file"
      // entry.
      if (i["result"] != "ok") continue;
      const std::string bytes =
          dir.Read("snap/" + d["folder"].get<std::string>() + "/" + i["file"].get<std::string>());
      EXPECT_EQ(i["sha256"], transfer::snapshot::Sha256Hex(bytes)) << i["file"];
      EXPECT_EQ(i["size"], bytes.size());
    }
  }
  EXPECT_NE(dir.Read("snap/line_3/identification.json").find("\"plc_type\": \"1436\""),
            std::string::npos);

  // On the machine: one parameter, one retain word, one flash file and the boot project.
  const std::string c = plc.Path("line3");
  // This overwrites the second retain word, 2 in the scenario, and lies inside the saved retain
  // range.
  ASSERT_EQ(Tarvoctl({"-c", c, "write", "%MD10000004=99"}).exitCode, 0);
  dir.Write("cam2.sk", "changed");
  ASSERT_EQ(Tarvoctl({"-c", c, "flash-download", "cam2.sk", "cam2.sk"}).exitCode, 0);
  dir.Write("other.bin", std::string(300, 'B'));
  ASSERT_EQ(Tarvoctl({"-c", c, "boot-download", "other.bin"}).exitCode, 0);
  std::string tpd = dir.Read("snap/line_3/drive.tpd");
  // The 11 characters are key 1000, data set -1 and value 42, each followed by a semicolon. Just
  // the value changes, to 77, so the drive should differ in this one parameter.
  tpd.replace(tpd.find("1000;-1;42;"), 11, "1000;-1;77;");
  dir.Write("changed.tpd", tpd);
  ASSERT_EQ(Tarvoctl({"-c", c, "param-download", "tpx/drive.tpx", "changed.tpd"}).exitCode, 0);

  const CmdRun diff = Tarvoctl(
      {"--json", "snapshot", "diff", "snap", "--lls", "m.lls", "-j", "2", "--ini", "s.ini"});
  // Exit code 1 here means that differences were found; the JSON on standard output is still
  // complete and is parsed next.
  ASSERT_EQ(diff.exitCode, 1) << diff.out << diff.err;
  const json d = json::parse(diff.out);
  std::set<std::string> found;
  for (const auto& dev : d["devices"]) {
    EXPECT_TRUE(dev["compared"].get<bool>()) << dev;
    for (const auto& x : dev["differences"]) {
      found.insert(dev["name"].get<std::string>() + " " + x["item"].get<std::string>());
    }
  }
  // Comparing the whole set also catches false reports: a difference on "axis 1", or on the
  // untouched cam1.sk, would fail the test just as a missed change would.
  EXPECT_EQ(found, (std::set<std::string>{"line 3 bootproject", "line 3 retain",
                                          "line 3 flash:cam2.sk", "line 3 drive"}))
      << diff.out;
  // Beyond the item names, the output must point to the changed address and parameter.
  EXPECT_NE(diff.out.find("%MD10000004"), std::string::npos);
  EXPECT_NE(diff.out.find("P1000"), std::string::npos);

  EXPECT_EQ(Tarvoctl({"snapshot", "restore", "snap", "--lls", "m.lls"}).exitCode, 1)
      << "no terminal and no --yes: nothing is written";
  // The dry run shows the plan and succeeds without --yes, unlike the call before it.
  const CmdRun dry = Tarvoctl({"snapshot", "restore", "snap", "--lls", "m.lls", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_NE(dry.out.find("boot project bootproject.bin with its retain words"), std::string::npos)
      << dry.out;
  const CmdRun restore =
      Tarvoctl({"snapshot", "restore", "snap", "--lls", "m.lls", "--yes", "--ini", "s.ini"});
  ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  // The check stops at the fixed start of the report's name, since the rest is not known here.
  EXPECT_NE(restore.out.find("report: " + dir.Path() + "snap/restore-line_3_report_"),
            std::string::npos)
      << restore.out;

  // The same comparison that gave exit code 1 before the restore now has to give 0.
  const CmdRun clean = Tarvoctl({"snapshot", "diff", "snap", "--lls", "m.lls", "--ini", "s.ini"});
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  // Reading back with the plain upload commands checks the restore independently of snapshot diff.
  // The flash file must hold "two" again, not "changed".
  ASSERT_EQ(Tarvoctl({"-c", c, "boot-upload", "back.bin"}).exitCode, 0);
  EXPECT_EQ(dir.Read("back.bin"), dir.Read("snap/line_3/bootproject.bin"));
  ASSERT_EQ(Tarvoctl({"-c", c, "flash-upload", "cam2.sk", "back.sk"}).exitCode, 0);
  EXPECT_EQ(dir.Read("back.sk"), "two");
}

TEST_F(Snapshot, ADeviceFailingMidWayLeavesTheOthersOk) {
  Sim good, bad;
  ASSERT_TRUE(good.Start(PlcScenario("good.json")));
  // The link drops at the second upload start: the boot project comes, the flash does not.
  ASSERT_TRUE(bad.Start(PlcScenario(
      "bad.json", R"({"faults": [{"kind": "drop", "service": 85, "count": -1, "skip": 1}]})")));
  LinkList({{"good", good.Path("good")}, {"bad", bad.Path("bad")}});
  // Limiting the items keeps the order of uploads known. Other items could start uploads of their
  // own and shift which one the fault hits.
  const CmdRun save = Save({"--lls", "m.lls", "-j", "2", "--only", "bootproject,retain,flash"});
  // One failed item makes the whole run exit with 1, yet the manifest is still written and records
  // the results of both devices.
  EXPECT_EQ(save.exitCode, 1) << save.out << save.err;
  const json m = Manifest();
  for (const auto& [item, result] : Results(m, "good")) EXPECT_EQ(result, "ok") << item;
  // The boot project saved before the link dropped keeps its "ok"; a later failure on the same
  // device does not discard it.
  const auto bad_ = Results(m, "bad");
  EXPECT_EQ(bad_.at("bootproject"), "ok");
  EXPECT_EQ(bad_.at("flash"), "failed");
  EXPECT_NE(save.err.find("bad: flash failed"), std::string::npos) << save.err;
}

TEST_F(Snapshot, OnATerminalEachDeviceHasItsProgressLine) {
  Sim a, b;
  ASSERT_TRUE(a.Start(PlcScenario("a.json")));
  ASSERT_TRUE(b.Start(PlcScenario("b.json")));
  LinkList({{"first", a.Path("a")}, {"second", b.Path("b")}});
  tarvo_test::Child child;
  tarvo_test::RunOptions options;
  options.workingFolder = dir.Path();
  options.extraEnv = {"HOME=" + dir.Path(), "TMPDIR=" + dir.MakeFolder("tmp"), "XDG_RUNTIME_DIR="};
  // The child is started directly, not through the Tarvoctl helper, because the progress lines
  // under test appear when the output is a terminal.
  ASSERT_TRUE(child.StartOnTerminal(
      tarvo_test::BuiltProgram("tarvoctl"),
      {"snapshot", "save", "snap", "--lls", "m.lls", "-j", "2", "--only", "bootproject,flash"},
      options));
  // The output is read to its end before waiting for the exit, as a child writing to a full
  // terminal buffer would block and never finish.
  const std::string out = child.ReadToEnd(std::chrono::seconds(60));
  EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0) << out;
  // Both lines are written first, then rewritten in place (cursor up, line cleared).
  EXPECT_NE(out.find("first: waiting\r\nsecond: waiting\r\n"), std::string::npos) << out;
  // The cursor rests below the two-line block, so the first device's line is two rows up and the
  // second's is one. The carriage return and the erase sequence then clear the row before its new
  // text.
  EXPECT_NE(out.find("\x1b[2A\r\x1b[Kfirst: "), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[1A\r\x1b[Ksecond: "), std::string::npos) << out;
  EXPECT_EQ(out.find("first: bootproject ok\r\n"), std::string::npos)
      << "no log lines on a terminal: " << out;
}

TEST_F(Snapshot, Refusals) {
  Sim plc;
  ASSERT_TRUE(plc.Start(PlcScenario("plc.json")));
  const std::string c = plc.Path("line3");
  // This snapshot is the basis for the cases below: the refusal to overwrite, the restore to
  // another PLC type and the file edited by hand.
  ASSERT_EQ(Save({"-c", c, "--only", "identification,bootproject"}).exitCode, 0);

  // Command lines that are refused before any device is reached.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"snapshot", "save", "--bogus", "x", "-c", c},
        {"snapshot", "save", "x", "-c", c, "-j", "0"},
        {"snapshot", "save", "x", "-c", c, "--only", "bootproject,everything"},
        {"snapshot", "save", "x", "-c", c, "--retain", "5-4"},
        {"snapshot", "save", "x"},
        {"snapshot", "copy", "x"}}) {
    // Exit code 2 stands for a refused command line. The cases include zero jobs, an unknown item,
    // a retain range that runs backwards and a save without a device.
    const CmdRun r = Tarvoctl(words);
    EXPECT_EQ(r.exitCode, 2) << words[2] << " " << words.back() << ": " << r.err;
  }
  // A refused command must not leave even an empty snapshot folder behind.
  EXPECT_FALSE(dir.Exists("x"));

  // Folders the save does not write through, and an existing snapshot.
  dir.MakeFolder("elsewhere");
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("linked").c_str()), 0);
  // Here the link is on the working name, not the final one: "part" itself does not exist, but
  // saving to it would go through part.partial.
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("part.partial").c_str()), 0);
  struct Case {
    const char* snap;
    const char* text;
  };
  for (const Case& k : {Case{"linked", "is a symbolic link"}, Case{"part", "is a symbolic link"},
                        Case{"snap", "exists (--replace replaces it)"}}) {
    const CmdRun r = Save({"-c", c}, k.snap);
    EXPECT_EQ(r.exitCode, 2) << k.snap;
    EXPECT_NE(r.err.find(k.text), std::string::npos) << k.snap << ": " << r.err;
  }
  // Nothing may have reached the folder behind the links.
  EXPECT_FALSE(dir.Exists("elsewhere/manifest.json"));
  // With --replace the same save is accepted, and snap again holds the identification and boot
  // project needed below.
  EXPECT_EQ(Save({"-c", c, "--replace", "--only", "identification,bootproject"}).exitCode, 0);

  // Another PLC type: not written unless forced.
  Sim other;
  ASSERT_TRUE(other.Start(PlcScenario("other.json", R"({"typeNumber": 1490})")));
  // --yes answers the confirmation but does not override the type check: the snapshot holds type
  // 1436 and this PLC reports 1490.
  const CmdRun refused =
      Tarvoctl({"snapshot", "restore", "snap", "-c", other.Path("other"), "--yes"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("status.plc_type \"1436\" -> \"1490\""), std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("report:"), std::string::npos) << "nothing was run: " << refused.out;

  // A file edited by hand is reported, not compared, and not written back.
  std::string boot = dir.Read("snap/line3/bootproject.bin");
  // Flipping one bit leaves the file's size unchanged, so the change can be noticed from the
  // content alone.
  boot[0] = static_cast<char>(boot[0] ^ 1);
  dir.Write("snap/line3/bootproject.bin", boot);
  const CmdRun diff = Tarvoctl({"snapshot", "diff", "snap", "-c", c});
  // The code is 2 and not 1, because a file that no longer matches its snapshot is not an ordinary
  // difference between snapshot and device.
  EXPECT_EQ(diff.exitCode, 2);
  EXPECT_NE(diff.out.find("bootproject: the snapshot's file was changed by hand"),
            std::string::npos)
      << diff.out;
  // The target is the PLC the snapshot came from, so the type check is not what stops this
  // restore.
  const CmdRun restore = Tarvoctl({"snapshot", "restore", "snap", "-c", c, "--yes"});
  EXPECT_EQ(restore.exitCode, 2);
  EXPECT_NE(restore.err.find("bootproject.bin was changed since the snapshot was saved"),
            std::string::npos)
      << restore.err;
}

}  // namespace
