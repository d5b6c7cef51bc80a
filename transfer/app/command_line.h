#pragma once

#include <array>
#include <string>
#include <vector>

// The command line of transfer. Options begin with '-' or '/'; that first character is
// removed before the option is compared. Options are processed left to right; a later option
// of the same name replaces an earlier one, aliases accumulate (at most four). Unknown and
// malformed options are ignored without a message.
class CMyCommandLineInfo {
 public:
  // What the framework's part of the command line asks for.
  enum class ShellCommand { FileNew, FileOpen, Print, PrintTo, DDE, Register, Unregister };

  static constexpr int kMaxAliases = 4;
  static constexpr int kNoConnect = -1;
  // Characters after "connect=" that are read as the number.
  static constexpr size_t kConnectDigits = 6;

  // Parses the arguments after the program name.
  void Parse(const std::vector<std::string>& args);

  // Framework fields.
  ShellCommand shellCommand = ShellCommand::FileNew;
  std::string fileName;  // the first plain parameter; unused
  bool runEmbedded = false;
  bool runAutomated = false;

  // Options of this program.
  int connectIndex = kNoConnect;
  bool txlStart = false;
  bool txlClose = false;
  std::string txlFile;
  std::string iniPath;
  std::string setPath;
  std::string rootPath;
  int aliasCount = 0;
  std::array<std::string, kMaxAliases> aliases;

  // Linux additions: "nogui" runs without windows; "--help" and "--version" print and end.
  bool noGui = false;
  bool help = false;
  bool version = false;
  // Every option of the form "name=value", in command-line order (without its '-' or '/'):
  // the actions of the run without windows are looked up among them.
  std::vector<std::string> namedOptions;

  // True when the program is to end at once without a window (register/unregister, help,
  // version).
  bool EndsAtOnce() const;

 private:
  void ParseOption(const std::string& option);
};

// One alias text "name=value" split at its first '='. Counts only when the '=' stands at
// position 3 or later; name and value are trimmed; an empty name is dropped.
struct AliasDefinition {
  std::string name;
  std::string value;
};
bool SplitAlias(const std::string& text, AliasDefinition& out);

// The usage text printed for --help.
std::string CommandLineUsage();
