// tarvoctl --json as a script meets it: every document parses, carries the values the text
// output shows, and a failure is an error document with the exit code unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"

namespace {

using nlohmann::json;
using tarvo_test::CmdRun;

// An unset variable gives an empty string, because building a std::string from the null that
// getenv returns would be undefined behaviour.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The communication path contains spaces, so callers put it in single quotes to keep it one
// argument when Words splits the line.
CmdRun Tarvoctl(const std::string& args) {
  return tarvo_test::RunTarvoctl(tarvo_test::Words(args));
}

// The value after "label:" on a line of the text output.
std::string TextValue(const std::string& text, const std::string& label) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 matches only at the start of the line, so the label "project" does not
    // pick up the line "boot project: ...".
    if (line.rfind(label + ":", 0) != 0) continue;
    // The text output pads values into a column, so the blanks after the colon are skipped:
    // "state:            RUN" gives "RUN". A label with nothing but blanks after it gives an empty
    // string.
    const auto start = line.find_first_not_of(' ', label.size() + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  // A marker rather than an empty string keeps a missing line apart from an empty value, and names
  // the label when a comparison fails.
  return "<missing " + label + ">";
}

// getline drops the newline and adds no empty entry after a final one, so the size is the number
// of printed lines. The tests below rely on that when they compare counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

class TarvoctlJson : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, so the path can be built only after the start has
    // succeeded. The trailing blank in path lets a command be appended directly.
    ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
    path = "-c '" + tarvo_test::SimPath(sim.Port()) + "' ";
  }
  // Runs the command with and without --json; the document must parse.
  json Both(const std::string& command, CmdRun& text) {
    // The command really runs twice, as two processes against the same simulator. Use this helper
    // only for commands whose second run prints the same as the first, such as a read or a write
    // of a fixed value. The text result goes back through the reference parameter.
    text = Tarvoctl(path + command);
    const CmdRun j = Tarvoctl("--json " + path + command);
    EXPECT_EQ(j.exitCode, text.exitCode) << command;
    EXPECT_TRUE(json::accept(j.out)) << j.out;
    // With exceptions switched off, a malformed document comes back as a discarded value instead
    // of throwing. The accept check above has by then recorded the failure together with the
    // output.
    return json::parse(j.out, nullptr, false);
  }
  tarvo::sim::Simulator sim;
  std::string path;
};

TEST_F(TarvoctlJson, StatusReadErrorsAndFlashDirAgreeWithTheText) {
  CmdRun text;
  const json status = Both("status", text);
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_EQ(status["state"], TextValue(text.out, "state"));
  EXPECT_EQ(status["operating_system"], TextValue(text.out, "operating system"));
  EXPECT_EQ(status["firmware"], TextValue(text.out, "firmware"));
  EXPECT_EQ(status["plc_type"], TextValue(text.out, "PLC type"));
  EXPECT_EQ(status["project"], TextValue(text.out, "project"));
  EXPECT_EQ(status["boot_project"], TextValue(text.out, "boot project"));
  // The document holds a boolean where the text says yes or no, so the word is turned into a
  // boolean before comparing.
  EXPECT_EQ(status["errors_pending"], TextValue(text.out, "errors pending") == "yes");

  // This only prepares memory for the read below, so it runs once and not through Both. 305419896
  // is 0x12345678, which gives the expected hexadecimal column distinct bytes.
  ASSERT_EQ(Tarvoctl(path + "write %MD3.100=305419896 %MB7=-2").exitCode, 0);
  const json read = Both("read %MD3.100 %MB7", text);
  ASSERT_EQ(read["values"].size(), 2u);
  EXPECT_EQ(Lines(text.out)[0], "%MD3.100 = 305419896 (0x12345678)");
  EXPECT_EQ(read["values"][0]["address"], "%MD3.100");
  EXPECT_EQ(read["values"][0]["value"], 305419896);
  EXPECT_EQ(read["values"][1]["size"], 1);
  // The ten characters end with the blank after -2, so a longer number would not match, while the
  // hexadecimal part is left out of the comparison.
  EXPECT_EQ(Lines(text.out)[1].substr(0, 10), "%MB7 = -2 ");
  EXPECT_EQ(read["values"][1]["value"], -2);

  const json errors = Both("errors", text);
  // The count is rebuilt into the heading the text prints, and the next check ties the same count
  // to the length of the array.
  EXPECT_EQ(std::to_string(errors["count"].get<int>()) + " errors", Lines(text.out)[0]);
  EXPECT_EQ(errors["errors"].size(), errors["count"].get<std::size_t>());

  const json dir = Both("flash-dir", text);
  EXPECT_EQ(std::to_string(dir["free_bytes"].get<unsigned>()), TextValue(text.out, "free bytes"));
  EXPECT_EQ(std::to_string(dir["files"].get<unsigned>()), TextValue(text.out, "files"));
  EXPECT_EQ(dir["downloads_possible"], TextValue(text.out, "downloads") == "possible");
}

// A device text with control characters: the text output shows them as \xHH, the document
// carries the text itself with JSON's own escapes.
TEST(TarvoctlJsonTexts, ControlCharactersEscapedAsJsonDoes) {
  tarvo::sim::Scenario scenario;
  // A \x escape takes in as many hexadecimal digits as follow it. Here "]" and "O" are not such
  // digits, so the string holds exactly the bytes 0x1B and 0x07 around the plain text.
  scenario.os_text = "\x1b]0;owned\x07OS";
  tarvo::sim::Simulator sim(scenario);
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  const std::string path = "-c '" + tarvo_test::SimPath(sim.Port()) + "' ";
  const CmdRun text = Tarvoctl(path + "status");
  EXPECT_EQ(TextValue(text.out, "operating system"), "\\x1B]0;owned\\x07OS");
  const CmdRun j = Tarvoctl("--json " + path + "status");
  ASSERT_EQ(j.exitCode, 0);
  EXPECT_NE(j.out.find("\"\\u001b]0;owned\\u0007OS\""), std::string::npos) << j.out;
  EXPECT_EQ(json::parse(j.out)["operating_system"], scenario.os_text);
  // A raw escape byte in the output would be acted on by a terminal, so none may remain anywhere
  // in the document.
  EXPECT_EQ(j.out.find('\x1b'), std::string::npos);
}

TEST_F(TarvoctlJson, FailuresAreErrorDocumentsWithTheirExitCodes) {
  CmdRun text;
  const json refused = Both("read %ZZ", text);
  EXPECT_EQ(text.exitCode, 2);
  // For a refused argument the code in the document equals the exit code, 2. The failed connection
  // below differs: the document carries the link's -1 while the process exits with 1.
  EXPECT_EQ(refused["error"]["code"], 2);

  const json unknown = json::parse(Tarvoctl("--json " + path + "no-such-command").out);
  EXPECT_EQ(unknown["error"]["text"], "unknown command no-such-command");

  const CmdRun closed = Tarvoctl("--json -c 'sim : -ip 127.0.0.1 -p 1 -TO200 : SOCOMM.DLL' status");
  EXPECT_EQ(closed.exitCode, 1);
  const json doc = json::parse(closed.out);
  EXPECT_EQ(doc["error"]["code"], -1);
  EXPECT_EQ(doc["error"]["text"], "LinkOpen() failed");

  // A command without a document of its own carries its text lines.
  const json written = Both("write %MW4=7", text);
  // The vector of strings becomes a JSON array, so order and number of lines must match as well.
  // Writing 7 twice leaves the same state, which makes the two runs inside Both comparable.
  EXPECT_EQ(written["lines"], json(Lines(text.out)));
}

TEST(TarvoctlJsonFiles, TpxAndTpdAgreeWithTheText) {
  const std::string data = Env("TARVO_SOURCE_DIR") + "/zeldra/params/tests/data/";
  const CmdRun tpxText = Tarvoctl("tpx " + data + "declarations.tpx");
  const json tpx = json::parse(Tarvoctl("--json tpx " + data + "declarations.tpx").out);
  // The heading of the text table is put together again from the document's fields. Only the data
  // set mask is a fixed literal here, so a fixture with another mask needs this string changed.
  EXPECT_EQ(Lines(tpxText.out)[0],
            "style=" + std::to_string(tpx["style"].get<int>()) +
                " paramTableVersion=" + std::to_string(tpx["param_table_version"].get<int>()) +
                " controllerType=" + std::to_string(tpx["controller_type"].get<int>()) +
                " firmwareVersion=" + tpx["firmware_version"].get<std::string>() +
                " downloadFlagUsed=" + (tpx["download_flag_used"].get<bool>() ? "1" : "0") +
                " dataSetMask=0x0002 count=" + std::to_string(tpx["count"].get<int>()));
  ASSERT_EQ(tpx["parameters"].size(), tpx["count"].get<std::size_t>());
  const json& first = tpx["parameters"][0];
  EXPECT_EQ(first["name"], "MotorSpeed");
  EXPECT_EQ(first["unit"], "rpm");
  // The address is a JSON number, 50331748 in decimal, and not the hexadecimal text that the table
  // shows.
  EXPECT_EQ(first["address"], 0x03000064);
  EXPECT_EQ(first["description"], "Motor speed");

  const CmdRun missing = Tarvoctl("--json tpx " + data + "declarations.tpx --key 9999");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(json::parse(missing.out)["error"]["text"], "not found");

  const CmdRun tpdText = Tarvoctl("tpd " + data + "values.tpd");
  const json tpd = json::parse(Tarvoctl("--json tpd " + data + "values.tpd").out);
  const auto lines = Lines(tpdText.out);
  // The text output starts with a heading line, so it has one line more than there are values, and
  // values[0] belongs to lines[1].
  ASSERT_EQ(tpd["values"].size() + 1, lines.size());
  const json& v = tpd["values"][0];
  char keyWord[16];
  // The key word is a plain number in the document but zero-padded hexadecimal in the text. "0x",
  // eight digits and the terminator take 11 of the 16 bytes.
  std::snprintf(keyWord, sizeof keyWord, "0x%08X", v["key_word"].get<unsigned>());
  EXPECT_EQ(lines[1], std::string(keyWord) + "\t" + std::to_string(v["number"].get<unsigned>()) +
                          "\t" + std::to_string(v["array_index"].get<unsigned>()) + "\t" +
                          v["name"].get<std::string>() + "\t" + v["value"].get<std::string>());
}

}  // namespace
