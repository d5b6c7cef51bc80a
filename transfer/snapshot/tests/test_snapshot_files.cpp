// The pieces of a snapshot that need no device: SHA-256, the device folder names and the
// manifest reader with what it refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "transfer/snapshot/sha256.h"
#include "transfer/snapshot/snapshot.h"

namespace {

using namespace transfer::snapshot;

TEST(SnapshotFiles, Sha256KnownValues) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // SHA-256 appends one marker byte and an eight-byte length, then fills up to a 64-byte block. So
  // 55 bytes (55 + 9 = 64) end in a single block, the 56-byte text of the third case spills into a
  // second, and 64 bytes need a further block that holds only padding.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the padding's edge cases.
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size();
    // Fed in pieces, the digest is the same.
    CSha256 parts;
    // The cut at a third leaves a part-filled block between the calls: 64 bytes go in as 21 and
    // 43, the million as 333333 (21 bytes past a block boundary) and 666667. The empty input makes
    // two empty calls, which must not change the digest.
    parts.Add(c.input.substr(0, c.input.size() / 3));
    parts.Add(c.input.substr(c.input.size() / 3));
    EXPECT_EQ(parts.HexDigest(), c.digest);
  }
}

TEST(SnapshotFiles, FolderNames) {
  const std::set<std::string> taken = {"line_3", "line_3-2", "device"};
  struct Case {
    const char* name;
    const char* folder;
  };
  const Case cases[] = {{"line 3", "line_3-3"}, {"../etc", "_._etc"},     {"", "device-2"},
                        {".hidden", "_hidden"}, {"Axis-1.a", "Axis-1.a"}, {"a/b\\c", "a_b_c"}};
  for (const Case& c : cases) EXPECT_EQ(FolderName(c.name, taken), c.folder) << c.name;
  // With nothing taken no number is appended, so this checks the cut to 64 bytes alone.
  EXPECT_EQ(FolderName(std::string(200, 'x'), {}).size(), 64u);
}

TEST(SnapshotFiles, ManifestRoundTripAndRefusals) {
  Manifest m;
  m.program = "tarvoctl 1";
  m.started = "2027-01-05T10:00:00+0000";
  DeviceRecord d;
  d.name = "line 3";
  d.path = "line3 : -ip 127.0.0.1 -p 1 : SOCOMM.DLL";
  d.folder = "line_3";
  // Positional initialisers follow the field order of ItemRecord: item, file, size, sha256,
  // result, reason. A field inserted in the middle of the struct shifts them.
  d.items = {{"bootproject", "bootproject.bin", 3, std::string(64, 'a'), kResultOk, ""},
             {"drive", "", 0, "", kResultSkipped, "no drive controller answers"}};
  m.devices.push_back(d);
  Manifest back;
  const transfer::Result parsed = ParseManifest(ManifestJson(m).dump(), back);
  ASSERT_TRUE(parsed) << parsed.text;
  ASSERT_EQ(back.devices.size(), 1u);
  EXPECT_EQ(back.devices[0].items, d.items);

  struct Bad {
    std::string text;
    const char* error;
  };
  // Left open inside the item object: each use appends the "file" key and the closing brackets.
  const std::string item = R"("items": [{"item": "x", "result": "ok", "size": 1, "sha256": "a", )";
  // Two devices naming the same folder are refused like a folder that climbs out with "..", since
  // their files would overwrite each other.
  const Bad bad[] = {
      {"[1]", "no JSON object"},
      {R"({"format": 2, "devices": []})", "unknown manifest format"},
      {R"({"format": 1})", "lacks a key"},
      {R"({"format": 1, "devices": [{"name": "a", "folder": "../x", "items": []}]})",
       "bad device folder"},
      {R"({"format": 1, "devices": [{"name": "a", "folder": "a", "items": []},
          {"name": "b", "folder": "a", "items": []}]})",
       "bad device folder"},
      {(R"({"format": 1, "devices": [{"name": "a", "folder": "a", )" + item +
        R"("file": "../../etc/passwd"}]}]})"),
       "outside its device folder"},
      {(R"({"format": 1, "devices": [{"name": "a", "folder": "a", )" + item +
        R"("file": "/etc/passwd"}]}]})"),
       "outside its device folder"},
      {R"({"format": 1, "devices": [{"name": "a", "folder": "a", "items": [{"item": "x",
          "result": "maybe"}]}]})",
       "unknown item result"},
  };
  for (const Bad& b : bad) {
    Manifest ignored;
    const transfer::Result refused = ParseManifest(b.text, ignored);
    EXPECT_FALSE(refused) << b.text;
    // Matching the reason keeps a case from passing because the text was refused for something
    // else.
    EXPECT_NE(refused.text.find(b.error), std::string::npos) << b.text << ": " << refused.text;
  }
}

}  // namespace
