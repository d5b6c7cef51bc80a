// The progress line: at most ten draws a second plus the last one, real frame and byte counts,
// the share done, the rate and the time left; and the line a boot download draws on a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "terminal_progress.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"

namespace {

using std::chrono::milliseconds;

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

TEST(TarvoctlProgress, FormatsCountsShareRateAndTimeLeft) {
  struct Case {
    std::uint64_t frames, bytes, total;
    double seconds;
    const char* want;
  } const cases[] = {
      {0, 0, 0, 0, "send file: 0 frames, 0 B"},
      {1, 200, 0, 0, "send file: 1 frame, 200 B"},
      {4096, 1048576, 16777216, 2,
       "send file: 4096 frames, 1.0 MiB of 16.0 MiB (6%), 512.0 KiB/s, 0:30 left"},
      {8, 2048, 0, 1, "send file: 8 frames, 2.0 KiB, 2.0 KiB/s"},
      {65536, 16777216, 16777216, 4,
       "send file: 65536 frames, 16.0 MiB of 16.0 MiB (100%), 4.0 MiB/s"},
      {1, 1024, 1024u * 3600, 1,
       "send file: 1 frame, 1.0 KiB of 3.5 MiB (0%), 1.0 KiB/s, 59:59 left"},
      {1, 1024, 1024u * 3601, 1,
       "send file: 1 frame, 1.0 KiB of 3.5 MiB (0%), 1.0 KiB/s, 1:00:00 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        tarvoctl::TerminalProgress::Format("send file", c.frames, c.bytes, c.total, c.seconds),
        c.want);
  }
}

TEST(TarvoctlProgress, RedrawsAtMostTenTimesASecondAndOnceAtTheEnd) {
  zeldra::ManualClock clock;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  tarvoctl::TerminalProgress line(clock, out);
  line.Begin("receive file");
  // 4,000 frames over two seconds: a frame every half millisecond.
  for (std::uint64_t frame = 1; frame <= 4000; ++frame) {
    if (frame % 2 == 0) clock.Advance(milliseconds(1));
    line.Count(frame, frame * 256);
  }
  line.End();
  EXPECT_LE(line.Draws(), 22u);
  EXPECT_GE(line.Draws(), 19u);
  const std::string text = Contents(out);
  // The last draw shows the final counts, and the line ends.
  EXPECT_NE(text.find("receive file: 4000 frames, 1000.0 KiB, 500.0 KiB/s\n"), std::string::npos)
      << text;
  std::fclose(out);
}

TEST(TarvoctlProgress, StepsAreTransientAndNothingIsDrawnWithoutWork) {
  zeldra::ManualClock clock;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  tarvoctl::TerminalProgress line(clock, out);
  line.Begin({});
  line.End();
  EXPECT_EQ(Contents(out), "");
  line.Begin({});
  line.Step(1, "[ 1] read definitions");
  line.Step(2, "[ 2] identify");        // a new stage: drawn at once
  line.Step(2, "[ 2] identify again");  // the same stage within the interval: not drawn
  clock.Advance(milliseconds(100));
  line.Step(2, "[ 2] identify once more");
  line.End();
  EXPECT_EQ(Contents(out),
            "\r\033[K[ 1] read definitions\r\033[K[ 2] identify\r\033[K[ 2] identify once "
            "more\r\033[K");
  std::fclose(out);
}

// A boot download of 1 MiB on a terminal: the line names the real frames (one per 256-byte
// block) and bytes, and is drawn far fewer times than there are frames.
TEST(TarvoctlProgress, BootDownloadOnATerminalDrawsFewLinesWithRealCounts) {
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  const char* build = std::getenv("TARVO_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvoctl_progress_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "big.pro").string();
  {
    std::ofstream f(file, std::ios::binary);
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    f << bytes;
  }
  const std::string path = tarvo_test::SimPath(sim.Port());
  tarvo_test::Child child;
  ASSERT_TRUE(child.StartOnTerminal(std::string(build) + "/bin/tarvoctl",
                                    {"-c", path, "boot-download", file}));
  const std::string out = child.ReadToEnd();
  EXPECT_EQ(child.Wait(), 0) << out;
  std::size_t draws = 0;
  for (std::size_t at = out.find("\r\033[K"); at != std::string::npos;
       at = out.find("\r\033[K", at + 1)) {
    ++draws;
  }
  EXPECT_GE(draws, 1u);
  EXPECT_LT(draws, 4096u / 8) << out;
  EXPECT_NE(out.find("4096 frames, 1.0 MiB of 1.0 MiB (100%)"), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
