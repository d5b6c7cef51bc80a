/*
 * Turns the program's arguments into the fields of CMyCommandLineInfo. Parse sorts the arguments:
 * options go to ParseOption, and the first plain one becomes the file name. ParseOption tries the
 * plain switches first and returns on a match; what remains is tested against the options of this
 * program, and anything with a name before '=' is also kept in namedOptions. Alias texts are
 * stored uncut and split later by SplitAlias.
 */
#include "transfer/app/command_line.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// True when `option` is `name` followed by '=' (name compared without regard to case).
bool NamedOption(const std::string& option, const char* name, size_t length) {
  // length must be the length of name. For "connect=3" and 7, the '=' is at index 7 and the value
  // starts at 8, which is why callers cut at length + 1. The size test comes first so the index
  // stays inside the text.
  return option.size() > length && option[length] == '=' &&
         strncasecmp(option.c_str(), name, length) == 0;
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  // Text made only of white space gives an empty string.
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

void CMyCommandLineInfo::Parse(const std::vector<std::string>& args) {
  bool havePlain = false;
  for (const std::string& arg : args) {
    // Both long forms are matched before the general case, which would strip one dash and look for
    // "-help". An argument starting with '/' counts as an option even when it is an absolute path.
    if (arg == "--help") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
      ParseOption(arg.substr(1));
    } else if (!havePlain) {
      fileName = arg;
      havePlain = true;
      // Only the default command changes to FileOpen, so "-p a.txt" still means Print.
      if (shellCommand == ShellCommand::FileNew) shellCommand = ShellCommand::FileOpen;
    }
  }
}

void CMyCommandLineInfo::ParseOption(const std::string& option) {
  // "p", "pt" and "dde" are compared with regard to case, unlike the other switches.
  if (option == "pt") {
    shellCommand = ShellCommand::PrintTo;
    return;
  }
  if (option == "p") {
    shellCommand = ShellCommand::Print;
    return;
  }
  if (EqualsNoCase(option, "Register") || EqualsNoCase(option, "Regserver")) {
    shellCommand = ShellCommand::Register;
    return;
  }
  if (EqualsNoCase(option, "Unregister") || EqualsNoCase(option, "Unregserver")) {
    shellCommand = ShellCommand::Unregister;
    return;
  }
  if (option == "dde") {
    shellCommand = ShellCommand::DDE;
    return;
  }
  if (EqualsNoCase(option, "Embedding")) {
    runEmbedded = true;
    return;
  }
  if (EqualsNoCase(option, "Automation")) {
    runAutomated = true;
    return;
  }

  if (NamedOption(option, "connect", 7)) {
    // Reads at most six characters, with base 0 choosing the number system: "0x10" gives 16, "010"
    // gives 8 and "1234567" gives 123456. Six characters cannot overflow an int.
    const std::string digits = option.substr(8, kConnectDigits);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(digits.c_str(), &end, 0);
    // Without any digits, as in "connect=abc", the earlier index stays; trailing text is ignored,
    // so "3x" gives 3.
    if (end != digits.c_str() && errno == 0) connectIndex = static_cast<int>(value);
  }
  if (NamedOption(option, "alias", 5) && aliasCount < kMaxAliases) {
    // A fifth alias is not stored here, and the limit test keeps the index inside the array.
    aliases[static_cast<size_t>(aliasCount++)] = option.substr(6);
  }
  if (NamedOption(option, "root", 4)) rootPath = option.substr(5);
  if (NamedOption(option, "ini", 3)) iniPath = option.substr(4);
  if (NamedOption(option, "set", 3)) setPath = option.substr(4);
  if (NamedOption(option, "txl", 3)) txlFile = option.substr(4);
  // Only the exact value 1 switches this on; a later "txlstart=0" does not switch it off again.
  if (EqualsNoCase(option, "txlstart=1")) txlStart = true;
  if (EqualsNoCase(option, "txlclose=1")) txlClose = true;
  if (EqualsNoCase(option, "nogui")) noGui = true;
  // Every "name=value" option may name an action of the run without windows.
  if (option.find('=') != std::string::npos && option.find('=') > 0) namedOptions.push_back(option);
}

bool CMyCommandLineInfo::EndsAtOnce() const {
  return help || version || shellCommand == ShellCommand::Register ||
         shellCommand == ShellCommand::Unregister;
}

bool SplitAlias(const std::string& text, AliasDefinition& out) {
  const size_t eq = text.find('=');
  // The position is counted before trimming: "AB=1" fails with '=' at 2, while "  A=1" passes and
  // yields the name "A". On failure out is left unchanged.
  if (eq == std::string::npos || eq < 3) return false;
  std::string name = Trim(text.substr(0, eq));
  if (name.empty()) return false;
  out.name = std::move(name);
  // Cutting at the first '=' keeps later ones in the value: "ABC=x=y" gives "x=y". An empty value
  // is accepted.
  out.value = Trim(text.substr(eq + 1));
  return true;
}

std::string CommandLineUsage() {
  return "Usage: transfer [option...]\n"
         "Options begin with '-' or '/':\n"
         "  -connect=N        connect to entry N (from 0) of the communication paths\n"
         "  -alias=NAME=VALUE define a command-line alias (at most 4; NAME of 3 or more "
         "characters)\n"
         "  -root=FOLDER      root folder of the settings files and relative paths\n"
         "  -ini=FILE         settings file (default <root>/TarvoTransfer.ini)\n"
         "  -set=FILE         user file (default <root>/TarvoTransfer.set)\n"
         "  -txl=FILE         transfer list for the unattended run\n"
         "  -txlstart=1       start the transfer list after start-up\n"
         "  -txlclose=1       end the program when the transfer list has run\n"
         "  -nogui            run without windows: the log goes to standard output\n"
         "  --help            show this text\n"
         "  --version         show the version\n";
}
