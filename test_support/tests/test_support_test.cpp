// The shared test helpers on real processes and folders: what later tests rely on.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"

namespace tarvo_test {
namespace {

TEST(Run, OutputInputEnvironmentAndExitCode) {
  RunOptions options;
  // This one entry is the whole environment, so HOME expands to nothing and the echo prints just
  // "this".
  options.env = std::vector<std::string>{"ONLY=this"};
  // cat ends only when its input is closed, so the later echo also shows that the pipe was closed
  // after writing.
  options.input = "line one\nline two\n";
  const RunResult r =
      RunProgram("/bin/sh", {"-c", "cat; echo \"$ONLY${HOME:-}\"; echo oops >&2; exit 3"}, options);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "line one\nline two\nthis\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_FALSE(r.timedOut);

  options.stderrToStdout = true;
  options.input.clear();
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "echo a; echo b >&2"}, options).out, "a\nb\n");

  RunOptions inherit;
  inherit.extraEnv = {"TARVO_RUN_TEST=1"};
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "echo $TARVO_RUN_TEST"}, inherit).out, "1\n");
  // A program that cannot be started gives the same -1 as one ended by a signal.
  EXPECT_EQ(RunProgram("/no/such/program", {}).exitCode, -1);
}

TEST(Run, WordsOfACommandLine) {
  EXPECT_EQ(Words("  tpx /a/b.tpx --key 80 "),
            (std::vector<std::string>{"tpx", "/a/b.tpx", "--key", "80"}));
  // The closing '' must yield an empty word, not vanish as a blank would.
  EXPECT_EQ(Words("-c 'sim : -ip 127.0.0.1 : SOCOMM.DLL' status ''"),
            (std::vector<std::string>{"-c", "sim : -ip 127.0.0.1 : SOCOMM.DLL", "status", ""}));
  // Quotes do not separate words: a, the quoted "b c" and d join into one.
  EXPECT_EQ(Words("a'b c'd"), (std::vector<std::string>{"ab cd"}));
  EXPECT_TRUE(Words(" \t\n").empty());
}

TEST(Run, AChildBeyondTheLimitIsKilled) {
  RunOptions options;
  options.limit = std::chrono::milliseconds(200);
  const RunResult r = RunProgram("/bin/sleep", {"30"}, options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exitCode, -1);
}

TEST(Child, LinesSignalsAndExit) {
  Child child;
  // The shell runs a trap once its foreground command ends, so the short sleeps in the loop bound
  // the delay before exit 7.
  ASSERT_TRUE(child.Start("/bin/sh", {"-c",
                                      "echo ready; echo more; trap 'exit 7' TERM; "
                                      "while :; do sleep 0.05; done"}));
  EXPECT_EQ(child.ReadLine(), "ready");
  EXPECT_EQ(child.ReadLine(), "more");
  // The child is still running here, so the empty line comes from the 50 ms limit and not from the
  // end of output.
  EXPECT_EQ(child.ReadLine(std::chrono::milliseconds(50)), "") << "nothing more to read";
  ASSERT_TRUE(child.Signal(SIGTERM));
  EXPECT_EQ(child.Wait(), 7);
  // Wait has already collected the child, so there is no process left to signal.
  EXPECT_FALSE(child.Signal(SIGTERM)) << "gone";

  Child both;
  RunOptions options;
  options.stderrToStdout = true;
  ASSERT_TRUE(both.Start("/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}, options));
  EXPECT_EQ(both.ReadLine(), "out");
  EXPECT_EQ(both.ReadLine(), "err");
  EXPECT_EQ(both.Wait(), 4);

  Child all;
  // The pause makes the output arrive in pieces, and "third" has no newline, so ReadToEnd must
  // neither stop early nor drop an unfinished line.
  ASSERT_TRUE(all.Start("/bin/sh", {"-c", "echo first; sleep 0.1; printf 'second\\nthird'"}));
  EXPECT_EQ(all.ReadLine(), "first");
  EXPECT_EQ(all.ReadToEnd(), "second\nthird") << "up to the end, not to the first pause";
  EXPECT_EQ(all.Wait(), 0);
}

TEST(Child, OnATerminalTheChildSeesOneAndReadsWhatIsTyped) {
  Child child;
  ASSERT_TRUE(child.StartOnTerminal(
      "/bin/sh",
      {"-c", "test -t 0 && test -t 1 && echo terminal; read a; echo \"got $a\"; exit 5"}));
  std::string out;
  // Output may come in fragments, so it is gathered until the word appears, for at most 100 reads
  // of 50 ms, about 5 seconds.
  for (int i = 0; i < 100 && out.find("terminal") == std::string::npos; ++i) {
    out += child.ReadSome(std::chrono::milliseconds(50));
  }
  ASSERT_NE(out.find("terminal"), std::string::npos) << out;
  // The newline completes the line; a terminal in its usual line mode hands nothing to read before
  // that.
  ASSERT_TRUE(child.Write("typed\n"));
  for (int i = 0; i < 100 && !child.AtEnd(); ++i)
    out += child.ReadSome(std::chrono::milliseconds(50));
  // The terminal may echo the typed text, so "typed" alone would not prove that the child had read
  // it.
  EXPECT_NE(out.find("got typed"), std::string::npos) << out;
  EXPECT_TRUE(child.AtEnd());
  EXPECT_EQ(child.Wait(), 5);

  Child piped;
  ASSERT_TRUE(piped.Start("/bin/sh", {"-c", "exit 0"}));
  EXPECT_FALSE(piped.Write("x")) << "a piped child has no input";
}

TEST(TempFolder, PrivateAndRemovedWithReadOnlyContent) {
  std::string path;
  {
    // The inner scope ends the folder's life before the check that it is gone.
    TempFolder dir;
    path = dir.Path();
    ASSERT_EQ(path.back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Write returns the full path while Read takes a name inside the folder, hence the prefix is
    // cut off.
    EXPECT_EQ(dir.Read(dir.Write("a/b/c.txt", "text").substr(path.size())), "text");
    EXPECT_TRUE(dir.Exists("a/b/c.txt"));
    const std::string locked = dir.MakeFolder("locked");
    dir.Write("locked/x", "x");
    // Mode 0500 prevents deleting entries for an ordinary user, so x is written first and the
    // destructor has to restore write permission before it can remove it.
    ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tarvo_test
