#include "transfer/settings/global_settings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <variant>

#include "transfer/common/text.h"
#include "transfer/settings/settings_text.h"

namespace fs = std::filesystem;
using namespace settings_text;
using transfer::CanOpenFile;
using transfer::EqualsNoCase;
using transfer::FolderExists;
using transfer::FolderOpenToOthers;
using transfer::IsReadableRegularFile;
using transfer::PathExists;
using transfer::ReadResult;
using transfer::ReadWholeFile;
using transfer::Trim;
using transfer::TrimRight;

namespace {

using G = CGlobalSettings;
using KeyMember = std::variant<bool G::*, int32_t G::*, std::string G::*>;

// How a value is written.
enum class WriteForm {
  Plain,           // bool "1"/"0", int "%d", string as it stands
  Unsigned,        // int "%u"
  // Reading keeps the number as it is, so a 1 in the file is 1 in memory and 3 after the next
  // save.
  NonZeroAsThree,  // "3" for any non-zero value, else "0"
  OneTwoElseZero,  // "1", "2", any other value "0"
  NotWritten,      // read from either file, never written (the written file stays as it was)
};

// One key of a section: its text with "=", the member, what follows the value when written,
// and the comment line written before it.
struct KeyDef {
  // The "=" is part of the text so that a key that begins another one does not match it:
  // "DrvInfoList=" does not occur in "DrvInfoListTPX=".
  const char* key;
  KeyMember member;
  const char* suffix = "";
  WriteForm form = WriteForm::Plain;
  const char* groupComment = nullptr;
};

const std::vector<KeyDef>& GeneralKeys() {
  static const std::vector<KeyDef> keys = {
      {"Caption=", &G::Caption},
      {"RootPath=", &G::RootPath},
      {"UseSETfile=", &G::UseSETfile},
      {"PlaceIdentPageToRight=", &G::PlaceIdentPageToRight},
      {"HidePageDriveParameter=", &G::HidePageDriveParameter},
      {"HidePageBootproject=", &G::HidePageBootproject},
      {"HidePageWatchList=", &G::HidePageWatchList},
      {"HidePageFlashfiles=", &G::HidePageFlashfiles},
      {"HidePageTransferList=", &G::HidePageTransferList},
      {"HidePageFieldBus=", &G::HidePageFieldBus},
      {"AddCommpathAllowed=", &G::AddCommpathAllowed},
      {"AddBootfilesAllowed=", &G::AddBootfilesAllowed},
      {"AddWatchfilesAllowed=", &G::AddWatchfilesAllowed},
      {"AddTpxfilesAllowed=", &G::AddTpxfilesAllowed},
      {"AddTpdfilesAllowed=", &G::AddTpdfilesAllowed},
      {"AddTxlfilesAllowed=", &G::AddTxlfilesAllowed},
      {"AddFlashfilesAllowed=", &G::AddFlashfilesAllowed},
      {"AddFbcFilesAllowed=", &G::AddFbcFilesAllowed},
      {"RememberFolders=", &G::RememberFolders},
      {"StorePathRelativeInSetFile=", &G::StorePathRelativeInSetFile},
      {"EnsureDetailsVisibleOnConnect=", &G::EnsureDetailsVisibleOnConnect},
      {"DeleteARPCacheOnDisconnect=", &G::DeleteARPCacheOnDisconnect},
      {"DrvInfoList=", &G::DrvInfoList},
      {"DrvInfoListTPX=", &G::DrvInfoListTPX},
      {"PlcInfoList=", &G::PlcInfoList},

      {"HideButtonTpdUpload=", &G::HideButtonTpdUpload, "", WriteForm::Plain,
       "; Page Drive Parameter"},
      {"HideButtonTpdCompare=", &G::HideButtonTpdCompare},
      {"ShowTPDContentBeforeDownload=", &G::ShowTPDContentBeforeDownload},
      {"ShowResultAfterDownload=", &G::ShowResultAfterDownload},
      {"AllowDownloadDifferentTPX=", &G::AllowDownloadDifferentTPX},
      {"AllowDownloadDifferentTPXWithoutDefaults=", &G::AllowDownloadDifferentTPXWithoutDefaults},
      {"AllowDriveUpgrade=", &G::AllowDriveUpgrade},
      {"AllowDriveUpgradeWithoutDefaults=", &G::AllowDriveUpgradeWithoutDefaults},
      {"SaveParameterAfterDownload=", &G::SaveParameterAfterDownload},
      {"TimeOutSaveDriveParameter=", &G::TimeOutSaveDriveParameter,
       " ; [seconds] 10..600, 0=default=90s"},
      {"TimeOutCreateDataset=", &G::TimeOutCreateDataset, " ; [seconds] 30..600, 0=default=60s"},
      {"TimeOutLoadDefaults=", &G::TimeOutLoadDefaults, " ; [seconds] 10..600, 0=default=60s"},
      {"TimeOutResetDataSetCommand=", &G::TimeOutResetDataSetCommand,
       " ; [seconds] 5..600, 0=default=5s"},
      {"AutoTpxFolder=", &G::AutoTpxFolder},
      {"DisableTpxSelectionWhenAutoTpxFound=", &G::DisableTpxSelectionWhenAutoTpxFound},
      {"ShowParamTableVersionAndType=", &G::ShowParamTableVersionAndType},
      {"CheckPwtSysError=", &G::CheckPwtSysError, "\t; see in RM2 manual P0203, P0251"},
      {"AllowSavingOnPwtSysError=", &G::AllowSavingOnPwtSysError,
       "\t; when PwtSysError check failed - the user will be asked"},
      {"TpdUploadOption1=", &G::TpdUploadOption1,
       "\t; DataSetParameters from enabled data sets only"},
      {"HideButtonDefaultsCheckbox=", &G::HideButtonDefaultsCheckbox},
      {"LoadDefaultsBeforeDownload=", &G::LoadDefaultsBeforeDownload},
      {"HideCheckboxKeepUnusedDatasets=", &G::HideCheckboxKeepUnusedDatasets},
      {"KeepDatasetsOnTpdDownload=", &G::KeepDatasetsOnTpdDownload},
      {"EnableTarvoM6KbinUpdownload=", &G::EnableTarvoM6KbinUpdownload},
      {"EnableTarvoM6CosUpdownload=", &G::EnableTarvoM6CosUpdownload},
      {"TpdUploadAskAlwaysForNewFile=", &G::TpdUploadAskAlwaysForNewFile},
      {"DriveUnlockValue=", &G::DriveUnlockValue, "", WriteForm::NotWritten},
      {"DriveWriteEnableWord=", &G::DriveWriteEnableWord, "", WriteForm::NotWritten},

      {"FilterBootFileExtension=", &G::FilterBootFileExtension,
       "\t; 0=*.pro  1=*.p01  2=*.p02  8=*.p0?  9=*.p??", WriteForm::Plain, "; Page Bootprojects"},
      {"CheckPlcType2BootfileExtension=", &G::CheckPlcType2BootfileExtension},
      {"PlcTypeForBootfilePro=", &G::PlcTypeForBootfilePro,
       "\t; *.pro is for 1=PLC-01 only, 2=PLC-02 only, .. 0=for all PLCs"},
      {"IgnoreBootprojectPlcAppWarnings=", &G::IgnoreBootprojectPlcAppWarnings},
      {"TimeOutRestartPlc_sec=", &G::TimeOutRestartPlc_sec},
      {"TimeOutActivateBootProject_sec=", &G::TimeOutActivateBootProject_sec},
      {"HideButtonDownloadBootproject=", &G::HideButtonDownloadBootproject},
      {"HideButtonRemoveBootproject=", &G::HideButtonRemoveBootproject},
      {"HideButtonUploadBootproject=", &G::HideButtonUploadBootproject},
      {"HideButtonStartStopPLC=", &G::HideButtonStartStopPLC},
      {"BootfileUploadAskAlwaysForNewFile=", &G::BootfileUploadAskAlwaysForNewFile},
      {"HideUpDownloadRetainData=", &G::HideUpDownloadRetainData},
      {"SetUpDownloadRetainData=", &G::SetUpDownloadRetainData},
      {"RestrictUpDownloadRetainData=", &G::RestrictUpDownloadRetainData,
       "\t; 0=no_restriction 1=download_only 2=upload_only 3=upload+download_fix"},
      {"UpDownloadRetainDataStartAddr=", &G::UpDownloadRetainDataStartAddr, "",
       WriteForm::Unsigned},
      {"UpDownloadRetainDataEndAddr=", &G::UpDownloadRetainDataEndAddr, "", WriteForm::Unsigned},
      {"KeepRetainDataIfPossible=", &G::KeepRetainDataIfPossible,
       " ; PLC WarmStart rather than ColdStart"},
      {"AutoBuildUploadFileNameForBootprj=", &G::AutoBuildUploadFileNameForBootprj},
      {"AutoBootprjFolder=", &G::AutoBootprjFolder},
      {"HideBootfileDownloadMultiple=", &G::HideBootfileDownloadMultiple},
      {"BootfileDownloadMultipleCheckPrefix=", &G::BootfileDownloadMultipleCheckPrefix, "",
       WriteForm::NonZeroAsThree},

      {"HideButtonEditTransferList=", &G::HideButtonEditTransferList, "", WriteForm::Plain,
       "; Page TransferList"},
      {"HideButtonShowTransferListReports=", &G::HideButtonShowTransferListReports},
      {"TransferListReportFolder=", &G::TransferListReportFolder},
      {"TransferListStopOnError=", &G::TransferListStopOnError},

      {"CheckMasterAuto=", &G::CheckMasterAuto, "", WriteForm::Plain, "; Page EtherCAT"},
      {"HideButtonFbcDownload=", &G::HideButtonFbcDownload},
      {"HideButtonFbcUpload=", &G::HideButtonFbcUpload},
      {"HideButtonFbcControl=", &G::HideButtonFbcControl},
      {"KeepFbcControlWindowOpen=", &G::KeepFbcControlWindowOpen},
      {"HideButtonFbcCompare=", &G::HideButtonFbcCompare},
      {"DontAskUserToConfirmBusReset=", &G::DontAskUserToConfirmBusReset},
      {"ShowFbcContentBeforeDownload=", &G::ShowFbcContentBeforeDownload},
      {"ShowFbcResultAfterDownload=", &G::ShowFbcResultAfterDownload},
      {"StartToPreopAfterFbcDownload=", &G::StartToPreopAfterFbcDownload},
      {"StopPlcBeforeDownload=", &G::StopPlcBeforeDownload},
      {"StartPlcAfterDownload=", &G::StartPlcAfterDownload, " ; 1=ColdStart 2=WarmStart",
       WriteForm::OneTwoElseZero},
      {"FbcDontAbortOnSingleWriteErrors=", &G::FbcDontAbortOnSingleWriteErrors,
       " ; ignore OBJECT NOT AVAILABLE / SUBOBJ NOT AVAILABLE"},
      {"FbcDontAbortOnAnyWriteErrors=", &G::FbcDontAbortOnAnyWriteErrors},
      {"FbcUploadAskAlwaysForNewFile=", &G::FbcUploadAskAlwaysForNewFile},
      {"ShowFbcContentAfterUpload=", &G::ShowFbcContentAfterUpload},
      {"EditFbcCommentAfterUpload=", &G::EditFbcCommentAfterUpload},
      {"FbcPreferBinaryFiles=", &G::FbcPreferBinaryFiles},
      {"FbcPreferFTPDownload=", &G::FbcPreferFTPDownload, " ; 0=no 1=yes 2=ask before",
       WriteForm::OneTwoElseZero},
      {"FbcPreferFTPUpload=", &G::FbcPreferFTPUpload, " ; 0=no 1=yes 2=ask before",
       WriteForm::OneTwoElseZero},
      {"FbcCheckFtpDownloadByUpload=", &G::FbcCheckFtpDownloadByUpload},
      {"FbcDownloadAgainByObjects=", &G::FbcDownloadAgainByObjects},
      {"EcmDefinitionFile=", &G::EcmDefinitionFile},
      {"FtpConfigUser=", &G::FtpConfigUser, "", WriteForm::NotWritten},
      {"FtpConfigPassword=", &G::FtpConfigPassword, "", WriteForm::NotWritten},
      {"FtpConfigPort=", &G::FtpConfigPort, "", WriteForm::NotWritten},
      {"FtpRetrieveLimitMiB=", &G::FtpRetrieveLimitMiB, "", WriteForm::NotWritten},
  };
  return keys;
}

// The start folders, in file order. All but the last are written in relative form.
const std::vector<KeyDef>& FolderKeys() {
  // FolderFirmwarefiles is also missing from the two folder tables below, so Load neither expands
  // nor checks it; it stays as read.
  static const std::vector<KeyDef> keys = {
      {"FolderReadBootprj=", &G::FolderReadBootprj},
      {"FolderWriteBootprj=", &G::FolderWriteBootprj},
      {"FolderReadTPX=", &G::FolderReadTPX},
      {"FolderReadTPD=", &G::FolderReadTPD},
      {"FolderWriteTPD=", &G::FolderWriteTPD},
      {"FolderTransferlist=", &G::FolderTransferlist},
      {"FolderWatchlist=", &G::FolderWatchlist},
      {"FolderWatchlistTpx=", &G::FolderWatchlistTpx},
      {"FolderReadFlashfiles=", &G::FolderReadFlashfiles},
      {"FolderWriteFlashfiles=", &G::FolderWriteFlashfiles},
      {"FolderReadLinklistfiles=", &G::FolderReadLinklistfiles},
      {"FolderReadFbcfiles=", &G::FolderReadFbcfiles},
      {"FolderWriteFbcfiles=", &G::FolderWriteFbcfiles},
      {"FolderFirmwarefiles=", &G::FolderFirmwarefiles},
  };
  return keys;
}

// A folder the loader resolves and checks, with the label it is logged under.
struct CheckedFolder {
  const char* label;
  std::string G::*member;
};

// The folders resolved against the base folder after loading.
const std::array<CheckedFolder, 15>& ResolvedFolders() {
  // Thirteen start folders and the two Auto folders from [General]. A new start folder needs an
  // entry here and in the next table as well, or it is neither expanded nor checked.
  static const std::array<CheckedFolder, 15> folders = {{
      {"FolderReadBootprj", &G::FolderReadBootprj},
      {"FolderWriteBootprj", &G::FolderWriteBootprj},
      {"FolderReadTPX", &G::FolderReadTPX},
      {"FolderReadTPD", &G::FolderReadTPD},
      {"FolderWriteTPD", &G::FolderWriteTPD},
      {"FolderTransferlist", &G::FolderTransferlist},
      {"FolderWatchlist", &G::FolderWatchlist},
      {"FolderWatchlistTpx", &G::FolderWatchlistTpx},
      {"FolderReadFlashfiles", &G::FolderReadFlashfiles},
      {"FolderWriteFlashfiles", &G::FolderWriteFlashfiles},
      {"FolderReadLLS", &G::FolderReadLinklistfiles},
      {"FolderReadFbcfiles", &G::FolderReadFbcfiles},
      {"FolderWriteFbcfiles", &G::FolderWriteFbcfiles},
      {"AutoTpxFolder", &G::AutoTpxFolder},
      {"AutoBootprjFolder", &G::AutoBootprjFolder},
  }};
  return folders;
}

// The folders checked for existence: the resolved ones with the report folder after the link
// list folder.
const std::array<std::string G::*, 16>& ExistenceCheckedFolders() {
  static const std::array<std::string G::*, 16> folders = {
      &G::FolderReadBootprj,     &G::FolderWriteBootprj,      &G::FolderReadTPX,
      &G::FolderReadTPD,         &G::FolderWriteTPD,          &G::FolderTransferlist,
      &G::FolderWatchlist,       &G::FolderWatchlistTpx,      &G::FolderReadFlashfiles,
      &G::FolderWriteFlashfiles, &G::FolderReadLinklistfiles, &G::TransferListReportFolder,
      &G::FolderReadFbcfiles,    &G::FolderWriteFbcfiles,     &G::AutoTpxFolder,
      &G::AutoBootprjFolder,
  };
  return folders;
}

// Sections of the two files.
enum class Section {
  None,
  General,
  StartFolders,
  Paths,
  List,
  ExternalTools,
};

struct SectionDef {
  const char* header;
  Section section;
  SettingsList list;    // for Section::List and Section::ExternalTools
  bool G::*permission;  // user file: the list is read only when this key is true
};

// Every known header; the list sections in the order they are written.
const std::array<SectionDef, 13>& Sections() {
  static const std::array<SectionDef, 13> sections = {{
      {"[General]", Section::General, SettingsList::CommPathes, nullptr},
      {"[File Selection Dialog Start Folder]", Section::StartFolders, SettingsList::CommPathes,
       nullptr},
      {"[Paths]", Section::Paths, SettingsList::CommPathes, nullptr},
      {"[Comm-Pathes]", Section::List, SettingsList::CommPathes, &G::AddCommpathAllowed},
      {"[Bootproject-Files]", Section::List, SettingsList::BootprojectFiles,
       &G::AddBootfilesAllowed},
      {"[TPX-Files]", Section::List, SettingsList::TpxFiles, &G::AddTpxfilesAllowed},
      {"[TPD-Files]", Section::List, SettingsList::TpdFiles, &G::AddTpdfilesAllowed},
      {"[TXL-Files]", Section::List, SettingsList::TxlFiles, &G::AddTxlfilesAllowed},
      {"[WXL-Files]", Section::List, SettingsList::WxlFiles, &G::AddWatchfilesAllowed},
      {"[Flash-Files]", Section::List, SettingsList::FlashFiles, &G::AddFlashfilesAllowed},
      {"[FBC-Files]", Section::List, SettingsList::FbcFiles, &G::AddFbcFilesAllowed},
      {"[FW-Files]", Section::List, SettingsList::FwFiles, nullptr},
      {"[ExternalTools]", Section::ExternalTools, SettingsList::ExternalTools, nullptr},
  }};
  return sections;
}

constexpr const char* kCrLf = "\r\n";
constexpr const char* kLogRule = "\r\n=============";
// Begins with '<', by which ReadText tells it from a real tool and skips it.
constexpr const char* kToolTemplateLine = "<Pfad>;<Argumente>;<Disconnect>;<Name>;<Beschreibung>";

// An empty string stays empty: a "/" added to it would turn "not set" into the root of the file
// system.
std::string WithTrailingSeparator(std::string s) {
  if (!s.empty() && !IsPathSeparator(s.back())) s += '/';
  return s;
}

std::string FormatValue(const G& s, const KeyDef& k) {
  if (const auto* b = std::get_if<bool G::*>(&k.member)) return (s.**b) ? "1" : "0";
  if (const auto* str = std::get_if<std::string G::*>(&k.member)) return s.**str;
  const int32_t v = s.*std::get<int32_t G::*>(k.member);
  switch (k.form) {
    case WriteForm::Unsigned:
      return std::to_string(static_cast<uint32_t>(v));
    case WriteForm::NonZeroAsThree:
      return v != 0 ? "3" : "0";
    case WriteForm::OneTwoElseZero:
      // A number outside the known choices is written as 0: 2 stays "2", 7 becomes "0".
      return (v == 1 || v == 2) ? std::to_string(v) : "0";
    case WriteForm::Plain:
    case WriteForm::NotWritten:
      break;
  }
  return std::to_string(v);
}

void AppendKeys(const G& s, const std::vector<KeyDef>& keys, std::string& out) {
  for (const KeyDef& k : keys) {
    // The skip comes before the group comment, so a group must not begin with a key of this form
    // or its comment is lost.
    if (k.form == WriteForm::NotWritten) continue;
    if (k.groupComment != nullptr) {
      out += k.groupComment;
      out += kCrLf;
    }
    out += k.key;
    out += FormatValue(s, k);
    out += k.suffix;
    out += kCrLf;
  }
}

// The first key whose text occurs in the line, or nullptr.
const KeyDef* MatchKey(const std::vector<KeyDef>& keys, std::string_view line) {
  // The text may stand anywhere in the line, not just at its start, so the order of the table
  // decides between several hits.
  for (const KeyDef& k : keys) {
    if (line.find(k.key) != std::string_view::npos) return &k;
  }
  return nullptr;
}

// Two spellings of one file: equal once cleaned, or the same file on disk.
bool SameFile(const std::string& a, const std::string& b) {
  // The comparison of texts comes first because equivalent() needs files that exist; two spellings
  // of one missing file are still found equal. After that an error counts as different.
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

// ---- construction, lists, base folder -------------------------------------------------------

CGlobalSettings::CGlobalSettings() : CGlobalSettings(SettingsEnvironment::FromProcess()) {}

CGlobalSettings::CGlobalSettings(SettingsEnvironment env) : m_env(std::move(env)) {
  if (m_env.programFolder.empty()) m_env.programFolder = "./";
  std::error_code ec;
  // Made absolute here, before Load changes the working folder; a relative path resolved later
  // would point somewhere else. On an error the text is kept with native separators.
  fs::path p = fs::absolute(ToNativeSeparators(m_env.programFolder), ec);
  m_programFolderNative = ec ? ToNativeSeparators(m_env.programFolder)
                             : WithTrailingSeparator(p.lexically_normal().string());
}

std::vector<std::string>& CGlobalSettings::List(SettingsList list) {
  // No default label, so a compiler can warn about an enumerator that was added but not handled.
  // The return after the switch covers values outside the enum.
  switch (list) {
    case SettingsList::CommPathes:
      return CommPathes;
    case SettingsList::BootprojectFiles:
      return BootprojectFiles;
    case SettingsList::TpxFiles:
      return TpxFiles;
    case SettingsList::TpdFiles:
      return TpdFiles;
    case SettingsList::TxlFiles:
      return TxlFiles;
    case SettingsList::WxlFiles:
      return WxlFiles;
    case SettingsList::FlashFiles:
      return FlashFiles;
    case SettingsList::FbcFiles:
      return FbcFiles;
    case SettingsList::FwFiles:
      return FwFiles;
    case SettingsList::ExternalTools:
      return ExternalTools;
  }
  return ExternalTools;
}

const std::vector<std::string>& CGlobalSettings::List(SettingsList list) const {
  return const_cast<CGlobalSettings*>(this)->List(list);
}

// Tries RootPath, then the program folder if it can be written, then the environment's config
// folder. Without a config folder it falls back to the program folder, even if that is read-only.
std::string CGlobalSettings::BaseFolder() const {
  if (!RootPath.empty()) return RootPath;
  // Negative means not tested yet. The result is kept as 1 or 0, so a later change of access
  // rights goes unnoticed by this object.
  if (m_programFolderWritable < 0) {
    m_programFolderWritable = IsWritableFolder(m_programFolderNative) ? 1 : 0;
  }
  if (m_programFolderWritable == 1) return m_env.programFolder;
  std::string config = m_env.ConfigFolder();
  if (config.empty()) return m_env.programFolder;
  std::error_code ec;
  // An error here is ignored and the name returned all the same; a folder that already exists is
  // no error.
  fs::create_directories(config, ec);
  return config;
}

std::string CGlobalSettings::BaseFolderNative() const {
  if (!RootPath.empty()) {
    // RootPath is a public member that can change without notice, so the cached path is tied to
    // the text it was made from. Caching also keeps a relative root fixed when the working folder
    // changes.
    if (m_rootText != RootPath || m_rootNative.empty()) {
      std::error_code ec;
      const fs::path p = fs::absolute(ToNativeSeparators(RootPath), ec);
      m_rootText = RootPath;
      m_rootNative = ec ? WithTrailingSeparator(ToNativeSeparators(RootPath))
                        : WithTrailingSeparator(p.lexically_normal().string());
    }
    return m_rootNative;
  }
  const std::string base = BaseFolder();
  if (base == m_env.programFolder) return m_programFolderNative;
  return WithTrailingSeparator(ToNativeSeparators(base));
}

// Stores the root with a trailing separator, or none at all: an empty or unwritable folder clears
// the earlier root too and returns false. CheckRootPathChange can put the earlier one back.
bool CGlobalSettings::SetRootPath(const std::string& folder) {
  if (folder.empty()) {
    RootPath.clear();
    return false;
  }
  std::string root = WithTrailingSeparator(folder);
  if (!IsPathSeparator(root.front())) {
    // Taken against the start folder once; the loader changes into the base folder later.
    std::error_code ec;
    // Start folder "/home/u" and "data" give "/home/u/data/". If the current folder is needed and
    // cannot be found, the relative text is kept.
    const fs::path start =
        m_env.startFolder.empty() ? fs::current_path(ec) : fs::path(m_env.startFolder);
    if (!ec) {
      root = WithTrailingSeparator((start / ToNativeSeparators(root)).lexically_normal().string());
    }
  }
  if (!IsWritableFolder(ToNativeSeparators(root))) root.clear();
  RootPath = root;
  return !RootPath.empty();
}

bool CGlobalSettings::SetCommandLineAlias(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  // A known name is updated before the limit is tested, so its value can still change when the
  // table is full. Names are compared with case.
  for (auto& [n, v] : CommandLineAliases) {
    if (n == name) {
      v = value;
      return true;
    }
  }
  if (CommandLineAliases.size() >= static_cast<size_t>(kMaxCommandLineAliases)) return false;
  CommandLineAliases.emplace_back(name, value);
  return true;
}

void CGlobalSettings::SetPathVariable(const std::string& name, const std::string& value) {
  for (auto& [n, v] : PathVariables) {
    if (n == name) {
      v = value;
      return;
    }
  }
  PathVariables.emplace_back(name, value);
}

const std::string* CGlobalSettings::FindPathVariable(const std::string& name) const {
  for (const auto& [n, v] : PathVariables) {
    if (n == name) return &v;
  }
  return nullptr;
}

// A relative path is put below the base folder, not below the working folder. Empty stays empty,
// so an unset name does not turn into the base folder itself.
std::string CGlobalSettings::NativePath(const std::string& text) const {
  std::string native = ToNativeSeparators(text);
  if (native.empty() || native.front() == '/') return native;
  return BaseFolderNative() + native;
}

// Like NativePath, but also without "." and "..": with base "/opt/app/", "./tpd/../tpx" gives
// "/opt/app/tpx". Load stores this form in the folder members.
std::string CGlobalSettings::FullPath(const std::string& text) const {
  if (text.empty()) return {};
  std::string native = NativePath(text);
  std::error_code ec;
  const fs::path p = fs::absolute(native, ec);
  if (ec) return native;
  return p.lexically_normal().string();
}

bool CGlobalSettings::IsKnownUnreadable(const std::string& nativePath) const {
  return std::find(m_unreadablePaths.begin(), m_unreadablePaths.end(), nativePath) !=
         m_unreadablePaths.end();
}

// ---- expansion and relative form ------------------------------------------------------------

namespace {

// Puts `value` in place of every "%name%" of `text`: a separator right after the closing '%'
// drops the value's trailing separators, else a non-empty value gets one.
int ReplaceVariable(std::string& text, const std::string& name, std::string value, size_t closing) {
  // With the value "/data/", both "%P%/tpd" and "%P%tpd" become "/data/tpd". The character after
  // this one closing '%' decides for every occurrence.
  if (closing + 1 < text.size() && IsPathSeparator(text[closing + 1])) {
    while (!value.empty() && IsPathSeparator(value.back())) value.pop_back();
  } else {
    value = WithTrailingSeparator(std::move(value));
  }
  return ReplaceAll(text, "%" + name + "%", value);
}

}  // namespace

int CGlobalSettings::ExpandPathVariable(std::string& text) const {
  // The name reaches from the first '%' to the last, so a text holds one variable, used once:
  // "%A%/%B%" is looked up as "A%/%B", not as two names.
  const size_t first = text.find('%');
  const size_t last = text.rfind('%');
  if (first == std::string::npos || first == last) return 0;
  const std::string name = text.substr(first + 1, last - first - 1);
  std::string value;
  // A name from [Paths] goes before ROOT and HOME, and these before the environment, so the main
  // file can redefine them. An unknown name leaves the text unchanged.
  if (const std::string* v = FindPathVariable(name)) {
    value = *v;
  } else if (name == "ROOT") {
    value = RootPath;
  } else if (name == "HOME") {
    value = m_env.programFolder;
  } else if (auto env = m_env.Env(name)) {
    value = *env;
  } else {
    return 0;
  }
  return ReplaceVariable(text, name, std::move(value), last);
}

int CGlobalSettings::ExpandCommandLineAlias(std::string& text) const {
  const size_t first = text.find('%');
  if (first == std::string::npos) return 0;
  // Takes the nearest closing '%', unlike ExpandPathVariable, so an alias is found even with
  // another '%' further on. One alias name is replaced per call.
  const size_t next = text.find('%', first + 1);
  if (next == std::string::npos) return 0;
  const std::string name = text.substr(first + 1, next - first - 1);
  for (const auto& [n, v] : CommandLineAliases) {
    if (n == name) return ReplaceVariable(text, name, v, next);
  }
  return 0;
}

// Picks the variable with the longest value that begins the folder: with T=/data and
// P=/data/line3, "/data/line3/tpd" becomes "%P%/tpd". Without a match it tries the base folder,
// and failing that leaves the text alone.
void CGlobalSettings::MakeRelative(std::string& folder) const {
  if (folder.empty()) return;
  const std::pair<std::string, std::string>* best = nullptr;
  size_t bestLength = 0;
  for (const auto& entry : PathVariables) {
    // The separator keeps "/data" from matching "/database/x", and bestLength covers it, so the
    // rest starts without one.
    const std::string prefix = WithTrailingSeparator(entry.second);
    if (prefix.empty() || !IsPathPrefix(prefix, folder)) continue;
    if (best == nullptr || prefix.size() > bestLength) {
      best = &entry;
      bestLength = prefix.size();
    }
  }
  if (best != nullptr) {
    folder = "%" + best->first + "%/" + folder.substr(bestLength);
    return;
  }
  // The base is tried as typed and in its absolute form, because Load has turned the folders into
  // absolute paths while the program folder may be given as a relative one. NativePath later puts
  // "./" back below the base.
  for (const std::string& base : {WithTrailingSeparator(BaseFolder()), BaseFolderNative()}) {
    if (!base.empty() && IsPathPrefix(base, folder)) {
      folder = "./" + folder.substr(base.size());
      return;
    }
  }
}

// ---- reading --------------------------------------------------------------------------------

void CGlobalSettings::ReadText(std::string_view text, bool userFile) {
  Section section = Section::None;
  const SectionDef* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without '\n' is read as well. The Trim below also takes off the '\r' of a CRLF
    // line end.
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;

    if (line.empty() || line.front() == ';') continue;
    // Tool lines use ';' between their fields and must stay whole. In the other sections the rest
    // after ';' is dropped: "FbcPreferFTPUpload=1 ; 0=no" leaves "FbcPreferFTPUpload=1".
    if (section != Section::ExternalTools) {
      const size_t cut = line.find(';');
      if (cut != std::string::npos) {
        line = TrimRight(std::string_view(line).substr(0, cut));
        if (line.empty()) continue;
      }
    }
    if (line.front() == '[') {
      // Set before the search, so an unknown header ends the section before it and its lines do
      // not land there.
      section = Section::None;
      current = nullptr;
      for (const SectionDef& def : Sections()) {
        if (line == def.header) {
          section = def.section;
          current = &def;
          break;
        }
      }
      continue;
    }

    switch (section) {
      case Section::None:
        break;
      case Section::General: {
        const KeyDef* key = MatchKey(GeneralKeys(), line);
        if (key == nullptr) break;
        const std::string rest = RemoveAll(line, key->key);
        if (const auto* b = std::get_if<bool G::*>(&key->member)) {
          this->** b = Atoi(rest) != 0;
        } else if (const auto* i = std::get_if<int32_t G::*>(&key->member)) {
          this->** i = key->form == WriteForm::Unsigned ? AtoiUnsigned(rest) : Atoi(rest);
        } else {
          const auto member = std::get<std::string G::*>(key->member);
          // The root goes through SetRootPath, which tests it. From this line on the base folder
          // may be another one, and AddEntry checks relative file names further down against it.
          if (member == &G::RootPath) {
            SetRootPath(Trim(rest));
          } else {
            this->*member = Trim(rest);
          }
        }
        break;
      }
      case Section::StartFolders: {
        const KeyDef* key = MatchKey(FolderKeys(), line);
        if (key == nullptr) break;
        std::string& value = this->*std::get<std::string G::*>(key->member);
        // A folder from the main file wins; the user file fills just those still empty. Within the
        // main file a repeated key takes the last value.
        if (userFile && !value.empty()) break;
        value = Trim(RemoveAll(line, key->key));
        break;
      }
      case Section::Paths: {
        if (userFile) break;
        const size_t eq = line.find('=');
        // The position counts the characters before '=', so "P1=/x" is ignored and "P01=/x"
        // accepted.
        if (eq == std::string::npos || eq < 3) break;
        const std::string name = Trim(std::string_view(line).substr(0, eq));
        if (name.empty()) break;
        SetPathVariable(name, Trim(std::string_view(line).substr(eq + 1)));
        break;
      }
      case Section::List: {
        if (current->list == SettingsList::FwFiles) break;
        if (userFile && current->permission != nullptr && !(this->*(current->permission))) break;
        // The result is dropped: a file that cannot be opened or a repeated entry is left out
        // without a log line. Appending keeps the order of the file, on which the connect index
        // depends.
        AddEntry(current->list, line, false);
        break;
      }
      case Section::ExternalTools:
        if (userFile || line.front() == '<') break;
        ExternalTools.push_back(line);
        break;
    }
  }
}

// ---- writing --------------------------------------------------------------------------------

std::string CGlobalSettings::ComposeText(bool userFile) {
  // Changes the members themselves, not copies, so after composing the folders in memory hold the
  // short form too. That is why the method is not const.
  if (StorePathRelativeInSetFile) {
    for (const KeyDef& k : FolderKeys()) {
      const auto member = std::get<std::string G::*>(k.member);
      if (member == &G::FolderFirmwarefiles) continue;
      MakeRelative(this->*member);
    }
  }

  std::string out = "[General]";
  out += kCrLf;
  if (!userFile) {
    AppendKeys(*this, GeneralKeys(), out);
    out += "[Paths]";
    out += kCrLf;
    out += ";PATH1=D:\\data\\TarvoTransfer\\maschine0815\\tpd";
    out += kCrLf;
    out += ";PATH2=D:\\data\\TarvoTransfer\\maschine1234\\tpd";
    out += kCrLf;
  }
  if (!userFile || RememberFolders) {
    out += "[File Selection Dialog Start Folder]";
    out += kCrLf;
    AppendKeys(*this, FolderKeys(), out);
  }
  for (const SectionDef& def : Sections()) {
    if (def.section != Section::List) continue;
    out += def.header;
    out += kCrLf;
    if (def.list == SettingsList::FwFiles) continue;
    for (const std::string& entry : List(def.list)) {
      out += entry;
      out += kCrLf;
    }
  }
  if (!userFile) {
    out += "[ExternalTools]";
    out += kCrLf;
    out += kToolTemplateLine;
    out += kCrLf;
  }
  out += kCrLf;
  return out;
}

bool CGlobalSettings::Save(const std::string& path, bool userFile) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  // A file that exists but could not be read at load is not replaced, since its content was not
  // seen and would be lost.
  if (IsKnownUnreadable(native)) return false;
  // Repeats the test on the file as it is now: it may have become unreadable since Load, or be a
  // folder.
  if (PathExists(native) && !IsReadableRegularFile(native)) return false;
  // Composed after the checks, because it may turn folders into relative form; a save refused
  // above leaves the members untouched.
  const std::string content = ComposeText(userFile);
  return transfer::WriteFileReplacing(native, content);
}

bool CGlobalSettings::SaveUserFile() {
  // UserFilePath is empty when Load found both names to be one file; saving would then put the
  // shorter user text over the main file.
  if (!UseSETfile || UserFilePath.empty()) return false;
  return Save(UserFilePath, true);
}

// ---- lists ----------------------------------------------------------------------------------

int CGlobalSettings::AddEntry(SettingsList list, const std::string& text, bool atFront) {
  std::vector<std::string>& entries = List(list);
  if (list == SettingsList::ExternalTools) {
    entries.push_back(text);
    return kAddEntryAdded;
  }
  // Connection paths are no files. A file name is tried as typed, then with its variable replaced;
  // the typed text is what gets stored.
  if (list != SettingsList::CommPathes && !CanOpenFile(NativePath(text))) {
    std::string expanded = text;
    ExpandPathVariable(expanded);
    if (!CanOpenFile(NativePath(expanded))) return kAddEntryFileMissing;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (EqualsNoCase(entries[i], text)) return static_cast<int>(i + 1);
  }
  if (atFront) {
    entries.insert(entries.begin(), text);
    // One entry went in, so at most one goes out, from the end. Appending has no limit; a longer
    // list read from a file keeps its length here.
    if (entries.size() > static_cast<size_t>(kMaxFrontInsertedEntries)) entries.pop_back();
  } else {
    entries.push_back(text);
  }
  return kAddEntryAdded;
}

// ---- loading --------------------------------------------------------------------------------

namespace {

std::string TooLargeText(const std::string& nativePath) {
  return "\r\n" + nativePath + " is larger than 16 MiB and was not read; it is kept as it is.";
}

}  // namespace

std::string CGlobalSettings::LogTextBeforeLoad() const {
  std::string log = "\r\nHOME=" + m_env.programFolder;
  if (!RootPath.empty()) log += "\r\nROOT=" + RootPath;
  return log;
}

std::string CGlobalSettings::Load(const std::string& settingsFile, const std::string& userFile) {
  // The lists are emptied because reading appends to them; a second Load would otherwise keep
  // entries that are gone from the files. Other keys are not reset and keep their values when the
  // files lack them.
  for (SettingsList l : {SettingsList::CommPathes, SettingsList::BootprojectFiles,
                         SettingsList::TpxFiles, SettingsList::TpdFiles, SettingsList::TxlFiles,
                         SettingsList::WxlFiles, SettingsList::FlashFiles, SettingsList::FbcFiles,
                         SettingsList::FwFiles, SettingsList::ExternalTools}) {
    List(l).clear();
  }
  m_unreadablePaths.clear();

  // Both default file names are fixed with the root known now. A RootPath inside the main file
  // moves the base for later steps but does not change these names.
  const std::string base = BaseFolder();
  SettingsFilePath = settingsFile.empty() ? base + kSettingsFileName : settingsFile;
  UserFilePath = userFile.empty() ? base + kUserFileName : userFile;
  if (m_env.changeDirectory) m_env.changeDirectory(BaseFolderNative());

  std::string log = "INI=" + SettingsFilePath + "\r\nSET=" + UserFilePath;

  // One file in both roles would be read twice and overwritten by SaveUserFile. The main role
  // wins, and the empty name switches the user file off.
  if (EqualsNoCase(SettingsFilePath, UserFilePath) ||
      SameFile(NativePath(SettingsFilePath), NativePath(UserFilePath))) {
    log += "\r\nSET-File invalid, not used.";
    UserFilePath.clear();
  }

  const std::string baseNative = BaseFolderNative();
  if (FolderOpenToOthers(baseNative)) {
    log += "\r\nWarning: the folder " + baseNative +
           " is writable by other users, who can replace the settings files.";
  }

  const std::string iniNative = NativePath(SettingsFilePath);
  ReadResult ini = ReadWholeFile(iniNative, kMaxSettingsFileSize);
  if (!ini.ok) {
    log += "\r\nINI-File not found.";
    if (ini.tooLarge) log += TooLargeText(iniNative);
    // An existing file that cannot be read is noted so that Save leaves it alone, a missing one
    // with the default name is created from the current values, and a missing one named by the
    // caller is just logged.
    if (PathExists(iniNative)) {
      m_unreadablePaths.push_back(iniNative);
    } else if (settingsFile.empty()) {
      Save(SettingsFilePath, false);
    }
  } else {
    PathVariables.clear();
    ReadText(ini.text, false);
  }

  if (!UserFilePath.empty()) {
    // UseSETfile may have been set by the main file just read, so this test cannot move up.
    if (!UseSETfile) {
      log += "\r\nSET-File ignored, due to INI-File setting.";
    } else {
      const std::string setNative = NativePath(UserFilePath);
      ReadResult set = ReadWholeFile(setNative, kMaxSettingsFileSize);
      if (set.ok) {
        ReadText(set.text, true);
      } else {
        log += "\r\nSET-File not found.";
        if (set.tooLarge) log += TooLargeText(setNative);
        if (PathExists(setNative)) m_unreadablePaths.push_back(setNative);
      }
    }
  }

  // Runs after both files so that neither can leave the option on while its control is hidden.
  if (HideUpDownloadRetainData) SetUpDownloadRetainData = false;

  log += kLogRule;
  for (size_t i = 0; i < PathVariables.size();) {
    std::string value = PathVariables[i].second;
    ExpandCommandLineAlias(value);
    value = WithTrailingSeparator(value);
    log += "\r\n%" + PathVariables[i].first + "%=" + value;
    if (!FolderExists(NativePath(value))) {
      // After the erase the next variable has the same index, so i advances only in the other
      // branch.
      PathVariables.erase(PathVariables.begin() + static_cast<std::ptrdiff_t>(i));
      log += "\r\n\t\t ..not found -> ignored.";
    } else {
      ++i;
    }
  }
  log += kLogRule;

  // Done again because the main file may have changed RootPath and with it the base folder.
  if (m_env.changeDirectory) m_env.changeDirectory(BaseFolderNative());
  for (const CheckedFolder& f : ResolvedFolders()) {
    std::string& value = this->*f.member;
    log += "\r\n" + std::string(f.label) + "=" + value;
    if (value.empty()) continue;
    const std::string asRead = value;
    // Expanded before FullPath, which would otherwise put "%P%/tpd" below the base folder. It also
    // has to follow the loop above, so that a variable whose folder is missing is no longer found
    // in PathVariables.
    ExpandPathVariable(value);
    const std::string full = FullPath(value);
    if (!full.empty()) value = full;
    if (!EqualsNoCase(value, asRead)) log += "\r\n" + std::string(f.label) + "=" + value;
  }
  for (std::string G::*member : ExistenceCheckedFolders()) {
    std::string& value = this->*member;
    if (!value.empty() && !FolderExists(NativePath(value))) {
      log += "\r\nNot exist: " + value;
      // Emptied, so that each of these folders still set after Load existed when it was checked.
      value.clear();
    }
  }
  log += kLogRule;

  for (std::string G::*member :
       {&G::DrvInfoList, &G::DrvInfoListTPX, &G::PlcInfoList, &G::EcmDefinitionFile}) {
    std::string& value = this->*member;
    // Just expanded and logged: a file that cannot be opened keeps its name here and gets no log
    // line.
    ExpandPathVariable(value);
    if (CanOpenFile(NativePath(value))) log += "\r\nOk=" + value;
  }
  log += kLogRule;

  CommPathsHaveGroupField = false;
  for (const std::string& entry : CommPathes) {
    size_t colon = std::string::npos;
    size_t from = 0;
    int found = 0;
    while (found < 3) {
      colon = entry.find(':', from);
      if (colon == std::string::npos) break;
      from = colon + 1;
      ++found;
    }
    if (found == 3 && !Trim(std::string_view(entry).substr(colon + 1)).empty()) {
      CommPathsHaveGroupField = true;
      break;
    }
  }
  return log;
}

// To be called after Load with the root from before it. Returns a text for the log, empty when the
// root is unchanged.
std::string CGlobalSettings::CheckRootPathChange(const std::string& rootPathBeforeLoad) {
  if (RootPath == rootPathBeforeLoad) return {};
  // SetRootPath empties the root when the main file names no folder or one that cannot be written,
  // so the earlier root is put back.
  if (RootPath.empty()) {
    RootPath = rootPathBeforeLoad;
    return "\r\nWarning: invalid root path in INI file!\r\nremains ROOT=" + RootPath;
  }
  return "\r\nRoot path changed by INI file.\r\nROOT=" + RootPath;
}
