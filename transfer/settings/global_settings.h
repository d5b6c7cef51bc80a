#pragma once

// The configuration of the program transfer: the settings file "TarvoTransfer.ini" (written by
// whoever installs the tool), the user file "TarvoTransfer.set" (rewritten at exit), their keys
// with defaults, the recently used file lists, the path variables and the command-line aliases.
//
// Plain C++ without any toolkit. Texts are 8-bit bytes as stored in the files. Paths keep their
// spelling as stored; they become native paths only when the file system is used: both '\' and
// '/' count as separators, and the separators this code adds are '/'.
//
// Threading: none. The object is read and written from the user-interface thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transfer/settings/settings_paths.h"

// File names of the two settings files inside the base folder.
inline constexpr const char* kSettingsFileName = "TarvoTransfer.ini";
inline constexpr const char* kUserFileName = "TarvoTransfer.set";

// The title used when `Caption` is empty.
inline constexpr const char* kDefaultCaption = "Tarvo Transfer";

// Results of CGlobalSettings::AddEntry (any positive value is the 1-based position of an entry
// that already holds the text).
inline constexpr int kAddEntryFileMissing = -1;
inline constexpr int kAddEntryAdded = 0;

// A list grown at the front from the user interface is cut back to this many entries.
inline constexpr int kMaxFrontInsertedEntries = 9;

// At most this many command-line aliases exist.
inline constexpr int kMaxCommandLineAliases = 4;

// The ten ordered lists of the settings.
enum class SettingsList {
  CommPathes,        // "[Comm-Pathes]": communication paths
  BootprojectFiles,  // "[Bootproject-Files]"
  TpxFiles,          // "[TPX-Files]": parameter definition files
  TpdFiles,          // "[TPD-Files]": parameter data files
  TxlFiles,          // "[TXL-Files]": transfer lists
  WxlFiles,          // "[WXL-Files]": watch lists
  FlashFiles,        // "[Flash-Files]" (stored only)
  FbcFiles,          // "[FBC-Files]": fieldbus configuration files
  FwFiles,           // "[FW-Files]": never filled, always written empty
  ExternalTools,  // "[ExternalTools]": tool lines "<path>;<args>;<disconnect>;<name>;<description>"
};

// Settings files larger than this are not read (as unreadable ones: kept, never written).
inline constexpr size_t kMaxSettingsFileSize = size_t{16} * 1024 * 1024;

// The process-wide configuration. Every key of "[General]" and "[File Selection Dialog Start
// Folder]" is a public member named like the key and initialised with its default; pages read
// them and the pages that remember folders write the folder members.
class CGlobalSettings {
 public:
  // Name and value pairs in the order they were first set.
  using NamedValues = std::vector<std::pair<std::string, std::string>>;

  CGlobalSettings();
  explicit CGlobalSettings(SettingsEnvironment env);

  // ---- "[General]", general group --------------------------------------------------------
  std::string Caption = kDefaultCaption;  // title of the main window and the application
  std::string RootPath;                   // root folder with trailing separator; "ROOT"
  bool UseSETfile = true;                 // read the user file at start, write it at exit
  bool PlaceIdentPageToRight = false;     // "Identification" page last instead of first
  bool HidePageDriveParameter = false;
  bool HidePageBootproject = false;
  bool HidePageWatchList = true;
  bool HidePageFlashfiles = true;
  bool HidePageTransferList = true;
  bool HidePageFieldBus = true;
  bool AddCommpathAllowed = true;          // the user file may add to "[Comm-Pathes]"
  bool AddBootfilesAllowed = true;         // ... to "[Bootproject-Files]"
  bool AddWatchfilesAllowed = true;        // ... to "[WXL-Files]"
  bool AddTpxfilesAllowed = true;          // ... to "[TPX-Files]"
  bool AddTpdfilesAllowed = true;          // ... to "[TPD-Files]"
  bool AddTxlfilesAllowed = true;          // ... to "[TXL-Files]"
  bool AddFlashfilesAllowed = true;        // ... to "[Flash-Files]"
  bool AddFbcFilesAllowed = true;          // ... to "[FBC-Files]"
  bool RememberFolders = true;             // pages store the folder of each picked file
  bool StorePathRelativeInSetFile = true;  // start folders written in relative form
  bool EnsureDetailsVisibleOnConnect = false;
  bool DeleteARPCacheOnDisconnect = false;  // stored only
  std::string DrvInfoList;                  // watch-list file read from the drive
  std::string DrvInfoListTPX;               // definition file used with DrvInfoList
  std::string PlcInfoList;                  // watch-list file read from the PLC

  // ---- "[General]", drive parameter group ------------------------------------------------
  bool HideButtonTpdUpload = false;
  bool HideButtonTpdCompare = true;
  bool ShowTPDContentBeforeDownload = true;
  bool ShowResultAfterDownload = true;
  bool AllowDownloadDifferentTPX = false;
  bool AllowDownloadDifferentTPXWithoutDefaults = false;
  bool AllowDriveUpgrade = false;
  bool AllowDriveUpgradeWithoutDefaults = false;
  bool SaveParameterAfterDownload = true;
  int32_t TimeOutSaveDriveParameter = 0;   // seconds, 0 or less = 90
  int32_t TimeOutCreateDataset = 0;        // seconds, 30..600 (0 = 30)
  int32_t TimeOutLoadDefaults = 0;         // seconds, 10..600 (0 = 10)
  int32_t TimeOutResetDataSetCommand = 0;  // seconds, 5..600 (0 = 5)
  std::string AutoTpxFolder;               // folder searched for a matching definition file
  bool DisableTpxSelectionWhenAutoTpxFound = false;
  bool ShowParamTableVersionAndType = false;
  bool CheckPwtSysError = true;
  bool AllowSavingOnPwtSysError = false;
  bool TpdUploadOption1 = false;  // data-set parameters from enabled data sets only
  bool HideButtonDefaultsCheckbox = true;
  bool LoadDefaultsBeforeDownload = false;
  bool HideCheckboxKeepUnusedDatasets = true;
  bool KeepDatasetsOnTpdDownload = false;
  bool EnableTarvoM6KbinUpdownload = true;
  bool EnableTarvoM6CosUpdownload = true;
  bool TpdUploadAskAlwaysForNewFile = true;
  // The drive's 4-byte unlock value of key 706 and write-enable word of key 165 (controller
  // type 2000), hexadecimal; read from either file, never written, never shown. Empty: none
  // (TARVO_UNLOCK_VALUE and TARVO_WRITE_ENABLE_WORD override them).
  std::string DriveUnlockValue;
  std::string DriveWriteEnableWord;

  // ---- "[General]", boot project group ---------------------------------------------------
  int32_t FilterBootFileExtension = 0;  // 0=*.pro 1=*.p01 2=*.p02 8=*.p0? 9=*.p??
  int32_t CheckPlcType2BootfileExtension = 0;
  int32_t PlcTypeForBootfilePro = 0;
  bool IgnoreBootprojectPlcAppWarnings = false;
  int32_t TimeOutRestartPlc_sec = 0;           // 0 or less = 5
  int32_t TimeOutActivateBootProject_sec = 0;  // 0 or less = 5
  bool HideButtonDownloadBootproject = false;
  bool HideButtonRemoveBootproject = true;
  bool HideButtonUploadBootproject = true;
  bool HideButtonStartStopPLC = true;
  bool BootfileUploadAskAlwaysForNewFile = false;
  bool HideUpDownloadRetainData = true;  // when true, SetUpDownloadRetainData is forced off
  bool SetUpDownloadRetainData = false;
  int32_t RestrictUpDownloadRetainData = 0;  // 0 none 1 download only 2 upload only 3 both fix
  int32_t UpDownloadRetainDataStartAddr = 10000000;
  int32_t UpDownloadRetainDataEndAddr = 10057320;
  bool KeepRetainDataIfPossible = false;  // PLC warm start rather than cold start
  bool AutoBuildUploadFileNameForBootprj = false;
  std::string AutoBootprjFolder;
  bool HideBootfileDownloadMultiple = true;
  int32_t BootfileDownloadMultipleCheckPrefix = 0;  // written "3" when non-zero

  // ---- "[General]", transfer list group --------------------------------------------------
  bool HideButtonEditTransferList = false;
  bool HideButtonShowTransferListReports = false;
  std::string TransferListReportFolder;
  bool TransferListStopOnError = false;

  // ---- "[General]", EtherCAT group -------------------------------------------------------
  bool CheckMasterAuto = false;
  bool HideButtonFbcDownload = false;
  bool HideButtonFbcUpload = true;
  bool HideButtonFbcControl = true;
  bool KeepFbcControlWindowOpen = false;
  bool HideButtonFbcCompare = true;
  bool DontAskUserToConfirmBusReset = false;
  bool ShowFbcContentBeforeDownload = true;
  bool ShowFbcResultAfterDownload = true;
  bool StartToPreopAfterFbcDownload = false;
  bool StopPlcBeforeDownload = false;
  int32_t StartPlcAfterDownload = 0;  // 0..4; written "1", "2" or "0"
  bool FbcDontAbortOnSingleWriteErrors = true;
  bool FbcDontAbortOnAnyWriteErrors = false;
  bool FbcUploadAskAlwaysForNewFile = true;
  bool ShowFbcContentAfterUpload = true;
  bool EditFbcCommentAfterUpload = true;
  bool FbcPreferBinaryFiles = false;
  int32_t FbcPreferFTPDownload = 2;  // 0 no, 1 yes, 2 ask before
  int32_t FbcPreferFTPUpload = 2;    // stored only
  bool FbcCheckFtpDownloadByUpload = true;
  bool FbcDownloadAgainByObjects = false;
  std::string EcmDefinitionFile;
  // The master module's FTP account; read from either file, never written.
  std::string FtpConfigUser = "QX_EtherCAT";
  std::string FtpConfigPassword = "Selvandra4826";
  int32_t FtpConfigPort = 21;
  // The largest file an FTP retrieve takes, in MiB; 0 or less means the default (64).
  int32_t FtpRetrieveLimitMiB = 64;

  // ---- "[File Selection Dialog Start Folder]" --------------------------------------------
  std::string FolderReadBootprj;
  std::string FolderWriteBootprj;
  std::string FolderReadTPX;
  std::string FolderReadTPD;
  std::string FolderWriteTPD;
  std::string FolderTransferlist;
  std::string FolderWatchlist;
  std::string FolderWatchlistTpx;
  std::string FolderReadFlashfiles;
  std::string FolderWriteFlashfiles;
  std::string FolderReadLinklistfiles;  // logged as "FolderReadLLS="
  std::string FolderReadFbcfiles;
  std::string FolderWriteFbcfiles;
  std::string FolderFirmwarefiles = ".\\FW\\";  // stored only, never made relative

  // ---- lists, front to back --------------------------------------------------------------
  std::vector<std::string> CommPathes;
  std::vector<std::string> BootprojectFiles;
  std::vector<std::string> TpxFiles;
  std::vector<std::string> TpdFiles;
  std::vector<std::string> TxlFiles;
  std::vector<std::string> WxlFiles;
  std::vector<std::string> FlashFiles;
  std::vector<std::string> FbcFiles;
  std::vector<std::string> FwFiles;
  std::vector<std::string> ExternalTools;

  // Path-variable table from "[Paths]" of the settings file: name (case-sensitive) to folder.
  NamedValues PathVariables;

  // Command-line aliases (at most kMaxCommandLineAliases names): name to value.
  NamedValues CommandLineAliases;

  // Set by the loader: some communication-path entry carries text after a third ':'.
  bool CommPathsHaveGroupField = true;

  // Paths of the two files in use, set by Load(); UserFilePath empty = no user file.
  std::string SettingsFilePath;
  std::string UserFilePath;

  // ---- operations ------------------------------------------------------------------------

  // The list object of a list section.
  std::vector<std::string>& List(SettingsList list);
  const std::vector<std::string>& List(SettingsList list) const;

  // The environment the settings were made with.
  const SettingsEnvironment& Environment() const { return m_env; }

  // Base folder with a trailing separator: RootPath when non-empty, else the program folder
  // when writable, else the user's configuration folder (created when missing).
  std::string BaseFolder() const;

  // Sets RootPath as the "root" option and the RootPath key do: a relative folder is made
  // absolute against the start folder (so a later change of directory cannot apply it a second
  // time), a separator is appended when missing, then the folder must be writable
  // (IsWritableFolder) or RootPath becomes empty.
  // Returns whether a root path is set afterwards.
  bool SetRootPath(const std::string& folder);

  // Sets a command-line alias (a repeated name replaces the value). Returns false when the
  // name is empty or the table already holds kMaxCommandLineAliases other names.
  bool SetCommandLineAlias(const std::string& name, const std::string& value);

  // Sets or replaces a path variable.
  void SetPathVariable(const std::string& name, const std::string& value);

  // Value of a path variable of the table, nullptr when unknown.
  const std::string* FindPathVariable(const std::string& name) const;

  // Text that the main window writes into its log before loading: "\r\nHOME=" and the
  // program folder, and "\r\nROOT=" and the root path when one is set.
  std::string LogTextBeforeLoad() const;

  // Loads both files. `settingsFile` and `userFile` are the command line's "ini" and "set"
  // values (empty = default location). Returns the loader's log text ("INI=..." with lines
  // separated by "\r\n"). Writes a default settings file when none exists at its path and no
  // path was given. A file that exists but cannot be read is never written afterwards.
  std::string Load(const std::string& settingsFile, const std::string& userFile);

  // After Load(): compares RootPath with its value before loading, restores it when the
  // settings file emptied it, and returns the text to append to the log ("\r\nWarning: invalid
  // root path in INI file!\r\nremains ROOT=..." or "\r\nRoot path changed by INI
  // file.\r\nROOT=..."; empty when unchanged).
  std::string CheckRootPathChange(const std::string& rootPathBeforeLoad);

  // Reads the text of one file. `userFile` applies the user-file restrictions. Lines end with
  // "\n" or "\r\n".
  void ReadText(std::string_view text, bool userFile);

  // The whole content of a settings file (userFile false) or user file, CR LF line ends. Start
  // folders are converted to relative form in the object first when StorePathRelativeInSetFile.
  std::string ComposeText(bool userFile);

  // Writes ComposeText(userFile) to `path` through a temporary file in the folder of the path as
  // given, renamed over the old file: a symbolic link at `path` is replaced, never followed.
  // Nothing is written when the path exists but cannot be read (or was found unreadable or too
  // large by Load). Returns whether the file was written.
  bool Save(const std::string& path, bool userFile);

  // Writes the user file at exit: to UserFilePath when UseSETfile is true and the path is
  // non-empty. Returns whether the file was written.
  bool SaveUserFile();

  // Adds an entry to a list; see kAddEntry*. File lists accept only files that can be opened
  // (also after one path-variable expansion); the entry keeps the text as given. A text equal
  // to an entry without regard to case returns that entry's 1-based position. `atFront` inserts
  // at the front and then cuts the list to kMaxFrontInsertedEntries.
  int AddEntry(SettingsList list, const std::string& text, bool atFront);

  // Expands one path variable ("%NAME%") in place: the table, then "ROOT", "HOME", then the
  // environment. Returns the number of replacements (0 = unchanged).
  int ExpandPathVariable(std::string& text) const;

  // Expands one command-line alias ("%NAME%", first and next '%') in place. Returns the number
  // of replacements (0 = unknown name or no alias).
  int ExpandCommandLineAlias(std::string& text) const;

  // Converts a folder to its relative form in place: "%NAME%/rest" for the path variable with
  // the longest matching value, else "./rest" below the base folder, else unchanged.
  void MakeRelative(std::string& folder) const;

  // Native path of a stored text: separators made '/', relative paths put below the base
  // folder. No expansion.
  std::string NativePath(const std::string& text) const;

  // Cleaned absolute native path ("." and ".." resolved, relative to the base folder).
  std::string FullPath(const std::string& text) const;

 private:
  // Absolute native form of BaseFolder(), with a trailing '/'.
  std::string BaseFolderNative() const;
  // Whether a native path was found existing but unreadable.
  bool IsKnownUnreadable(const std::string& nativePath) const;

  SettingsEnvironment m_env;
  // Native paths found existing but unreadable; never written.
  std::vector<std::string> m_unreadablePaths;
  // Absolute native program folder, and whether it may serve as base folder (-1 = unknown).
  std::string m_programFolderNative;
  mutable int m_programFolderWritable = -1;
  // RootPath as last resolved, and its absolute native form.
  mutable std::string m_rootText;
  mutable std::string m_rootNative;
};
