// zoEngineManagerEvo2.h: the engine manager TzoEngineManager, its records and lookups (engines).
// One manager per process owns the engine records, the loaded schemes, the call buffers and a
// configuration connection of its own. EngineListLock guards Engines; everything else (Message, the
// buffers, the scheme arrays) is unguarded: callers serialise their requests (the daemon's request
// lock). RecognitionLock lets one recognition run at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "config/zoConfigManager.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"
#include "platform/dynlib/zoDynamicLibrary.h"

namespace zo {

class TzoConsoleTools;

inline constexpr std::string_view kEngineManagerVersion = "8.6.1";
// Creation fails with kMsgConfigManagerNotConnected + the configuration manager's message + ")".
inline constexpr std::string_view kMsgConfigManagerNotConnected = "error loading configmanager engine version 5.4.0(";
inline constexpr std::u16string_view kCommonConfigNode = u"/norvo/Software/Basics/Common";

// Byte sizes of the manager's call buffers.
inline constexpr size_t kDllBufferBytes = 10000;
inline constexpr size_t kDllFuncBufferBytes = 500;
inline constexpr size_t kFuncMsgBufferBytes = 100000;
inline constexpr size_t kFuncDataBufferBytes = 1000000;

enum TBlobSortAttribute : uint8_t {
  zoBSA_None,
  zoBSA_BlobName,
  zoBSA_FileName,
  zoBSA_MimeType,
  zoBSA_Size,
  zoBSA_Extension
};

enum TBlobSortOrder : uint8_t { zoBSO_Ascending, zoBSO_Descending };

// One registered engine library. Its index in TzoEngineManager::Engines is its internal engine id.
// Move-only: the record owns its loaded module.
struct TEngine {
  bool Registered = false;   // usable; cleared by unregistration or a failed download
  bool Initialized = false;  // codes 100 to 110 succeeded and the entry point is live
  bool Loaded = false;       // LibHandle holds the module
  String Name;               // as passed to registration
  String SearchName;         // Name upper-cased, not trimmed
  int32_t InterfaceVersion = 1;
  String Version;  // answer of code 105, "none" when empty
  String Description;
  TEngineType EngineType = zoET_Unknown;
  TEngineDllInterfaceType DllInterfaceType = zoEIT_PASCAL;
  TIdType Id;
  TDateTime CreaDate = 0;
  TDateTime ChangeDate = 0;
  String ConfigKey;
  AnsiString Hash;  // the library's MD5 as configured (LibraryHash)
  String Config;    // data of code 110 (LibraryConfig)
  String Script;    // run by recognition
  String InitString;
  String LibraryPath;
  String EngineDll;  // file name part of LibraryPath
  bool UnicodeSupport = false;
  TzoFileInfo FileInfo;
  bool FileInfoAvail = false;
  bool Update = false;  // reload from configuration at the next download request
  platform::DynamicLibrary LibHandle;
  // Only the one matching UnicodeSupport and DllInterfaceType is set.
  TWEngineFunc WLibFunction = nullptr;
  TAEngineFunc ALibFunction = nullptr;
  TWSTDCALLEngineFunc WSTDCALLLibFunction = nullptr;
  TASTDCALLEngineFunc ASTDCALLLibFunction = nullptr;
  // Call-layer state, never read from the configuration:
  bool Faulted = false;        // the loaded module crashed in a call: no further call into it before a reload
  int32_t LifecycleDepth = 0;  // its initialisation or finalisation runs: a crash then is not recovered again
};
using TEngines = std::vector<TEngine>;

// One conversion step of a scheme.
struct TConversionMapping {
  int32_t EngineId = -1;
  String SourceExtension;  // upper-cased, with its leading dot as configured
  String MimeType;         // upper-cased
  bool RetainOriginal = false;
  bool Used = false;  // cleared when a scheme run starts, set when the step took a blob
};
using TConversionMappings = std::vector<TConversionMapping>;

struct TBlobPriority {
  String Extension;  // upper-cased
  String MimeType;   // upper-cased
};
using TBlobPriorities = std::vector<TBlobPriority>;

struct TConversionScheme {
  bool Initialized = false;  // definition read completely
  String Name;               // as requested
  String SORTL;              // Name upper-cased, not trimmed
  String Description;
  TConversionMappings Mappings;
  TBlobPriorities BlobPriorities;
  TBlobSortAttribute BlobSortAttribute = zoBSA_None;
  TBlobSortOrder BlobSortOrder = zoBSO_Ascending;
  bool Update = false;
};
using TConversionSchemes = std::vector<TConversionScheme>;

// One step of an export scheme.
struct TExportStep {
  int32_t EngineId = -1;      // the step's export engine
  String Exportservice;       // the engine's name as configured
  String FieldMappingScheme;  // empty: the fields pass unchanged
  String Destination;         // empty: the caller's destination
};
using TExportSteps = std::vector<TExportStep>;

struct TExportScheme {
  bool Initialized = false;  // loaded completely
  String Name;               // as first requested
  String SORTL;              // Name upper-cased, not trimmed
  TExportSteps Steps;
  bool Update = false;  // read again at the next use
};
using TExportSchemes = std::vector<TExportScheme>;

// One pair of a field mapping scheme: a field or column named SourceField (exactly) is renamed to
// TargetField; an empty TargetField drops the field.
struct TFieldMapping {
  String SourceField;
  String TargetField;
};
using TFieldMappings = std::vector<TFieldMapping>;

struct TMappingScheme {
  bool Initialized = false;  // loaded completely
  String Name;               // as first requested
  String Description;        // not filled by the load
  String SORTL;              // Name upper-cased, not trimmed
  TFieldMappings Mappings;   // in configured order
  bool Update = false;       // read again at the next load
};
using TMappingSchemes = std::vector<TMappingScheme>;

// One field of a user-exit call: Value goes in and comes back replaced.
struct TzoUserexitResult {
  bool Avail = false;  // for the caller; the call neither reads nor writes it
  String Field;
  String Value;
};
using TzoUserexitResultSet = std::vector<TzoUserexitResult>;

class TzoEngineManager final {
 public:
  // Opens the product's configuration database (TzoNorvo::GetConnectionString) with the registry's
  // connection settings. Throws zo::Exception kMsgConfigManagerNotConnected + message + ")" when the
  // database cannot be reached; throws what the configuration store throws for a failed read of the
  // Common node or the format settings.
  TzoEngineManager();
  // The same on the database named by ConnectionString with the given connection settings.
  TzoEngineManager(StringView ConnectionString, ConfigManagerSettings Settings);
  // Unloads every loaded engine; never throws.
  ~TzoEngineManager();
  TzoEngineManager(const TzoEngineManager&) = delete;
  TzoEngineManager& operator=(const TzoEngineManager&) = delete;

  // The internal id of the first engine of EngineType whose SearchName equals EngineName trimmed and
  // upper-cased; -1 when none. Takes EngineListLock. Never throws.
  int32_t GetEngineIntId(TEngineType EngineType, StringView EngineName);
  // Indexes of the first scheme whose SORTL equals Scheme trimmed and upper-cased; -1 when none.
  // No lock. Never throw.
  [[nodiscard]] int32_t GetConversionSchemeIntId(StringView Scheme) const;
  [[nodiscard]] int32_t GetExportSchemeIntId(StringView Scheme) const;
  [[nodiscard]] int32_t GetMappingSchemeIntId(StringView Scheme) const;
  // The configuration root of an engine kind ("/norvo/Engines/Conversion/" ...), ending in "/".
  [[nodiscard]] static String GetEngineConfigPathFromType(TEngineType EType);
  // Replaces List with the visible keys ("/Name", "/Group/Name") of every node below the kind's root,
  // depth first, inner nodes included. False (Message set, List empty) when the tree cannot be read.
  bool GetEngineList(TEngineType EType, std::vector<String>& List);
  // Marks every engine and scheme for a reload from the configuration. Takes EngineListLock.
  void ForceUpdate();
  // Deletes every plain file directly in DefEnginePath. True.
  bool ClearPluginPath();
  // The text of a field value; VarType is the field's stored type code. Mode 1: the display form with
  // n4FormatSettings (floats, currency "#,##0.00", a date's day only, Boolean words, else the plain
  // text); any other mode: the canonical text (TzoTypes::VarToStrExt). A value that cannot be
  // converted to the stated type gives "". Never throws.
  [[nodiscard]] String FormatFieldValue(const Variant& Value, uint16_t VarType, int32_t Mode) const;

  // ---- call buffers (zero-filled, owned; sizes in bytes above) ----
  [[nodiscard]] char16_t* Dll() noexcept { return dll_.get(); }
  [[nodiscard]] char16_t* DllFunc() noexcept { return dllFunc_.get(); }
  [[nodiscard]] char16_t* WfuncData() noexcept { return wfuncData_.get(); }
  [[nodiscard]] char16_t* WfuncMsg() noexcept { return wfuncMsg_.get(); }
  [[nodiscard]] char* AfuncData() noexcept { return afuncData_.get(); }
  [[nodiscard]] char* AfuncMsg() noexcept { return afuncMsg_.get(); }

  // ---- state ----
  uint32_t EngineLeaseTime = 60000;
  std::recursive_mutex EngineListLock;
  std::recursive_mutex RecognitionLock;
  std::unique_ptr<TzoConfigManager> ConfigManager;
  TEngines Engines;
  TConversionSchemes ConversionSchemes;
  TExportSchemes ExportSchemes;
  TMappingSchemes MappingSchemes;
  String Message;  // result or error text of the last operation
  AnsiString Version;
  String DefEnginePath;  // folder of downloaded engine libraries, ending in "/"
  int32_t MaxSingleBlobNameLen = 20;
  int32_t MaxOutputBlobNameLen = 60;
  String DefaultBlobNameTemplate;
  String DefaultBlobViewNameTemplate;
  TFormatSettings n4FormatSettings;
  bool UseUniqueLibraryFileIds = false;
  TzoConsoleTools* ConsoleTools = nullptr;  // optional log service, not owned

  // ---- document field and blob lists ----
  // The lists belong to the caller; the manager keeps no reference to them. A blob slot whose Active
  // is false is free: AddBlob reuses the first one, CondenseBlobList drops them all.

  // Appends a field named Field (as passed; names may repeat) with a copy of Value (a reference is
  // followed, so the entry never points into the caller's variable). An empty Field adds nothing.
  // True; false only when memory runs out.
  static bool AddIndex(TzoDocumentFields& IndexList, StringView Field, const Variant& Value, uint16_t VarType,
                       double Confidence, int32_t Page, const TRelRect& Zone);
  // The same on page 0 with an all-zero zone.
  static bool AddIndex(TzoDocumentFields& IndexList, StringView Field, const Variant& Value, uint16_t VarType,
                       double Confidence);
  // Writes a blob into the first inactive slot, else a new one at the end. An empty Name becomes the
  // file name without folder and extension. Extension: the file's extension with its dot, upper-cased,
  // or empty unless it is made of ASCII letters and digits only. MimeType: the table's type of the
  // file name, upper-cased. Size and Attributes come from the file when Data is empty (0 for a file
  // that does not exist), else the length of Data and 0. True; false (slot left inactive) on failure.
  static bool AddBlob(TzoDocumentBlobs& BlobList, StringView FileName, StringView Name, StringView DocType,
                      AnsiString Data, TzoDataOrigin Origin);
  // The same with an empty DocType.
  static bool AddBlob(TzoDocumentBlobs& BlobList, StringView FileName, StringView Name, AnsiString Data,
                      TzoDataOrigin Origin);
  // Marks entry BlobId inactive and empties it (DocType and Attributes stay); the file is not touched.
  // False for an index outside the list.
  static bool RemoveBlob(TzoDocumentBlobs& BlobList, int32_t BlobId);
  // Drops the inactive entries, keeping the order of the others. True.
  static bool CondenseBlobList(TzoDocumentBlobs& BlobList);

  // ---- conversion schemes ----

  static constexpr std::string_view kMsgEmptyConversionEngine = "empty conversion engine not allowed";

  // Reads the scheme node "/norvo/Schemes/Conversion/" + Scheme (trimmed, outer "/" removed) into
  // ConversionSchemes, downloading and registering every engine its steps name, unless it is loaded
  // already and not marked for update (true at once, Message untouched). False with Message "error
  // loading conversion scheme definition " + Scheme + " (" + reason + ")"; a record appended on the
  // way stays, not initialised, and is read again next time. Step nodes that are missing are created.
  bool LoadConversionScheme(StringView Scheme);
  // Appends a step for the conversion engine Engine to scheme SchemeId after downloading the engine.
  // Throws zo::Exception kMsgEmptyConversionEngine for a blank Engine and the download's Message when
  // the download fails; false when the engine is still unknown afterwards or SchemeId is no scheme.
  bool AddConversionMapping(int32_t SchemeId, StringView SourceExtension, StringView MimeType, bool RetainOriginal,
                            StringView Engine);
  // Forgets every loaded scheme; the engines stay registered. True.
  bool ClearConversionSchemes();
  // "NONE", "BLOBNAME", "FILENAME", "MIMETYPE", "SIZE", "EXTENSION" (any case); other words zoBSA_None.
  [[nodiscard]] static TBlobSortAttribute ParseBlobSortAttribute(StringView Word);
  // "ASC" (any case) zoBSO_Ascending; every other word zoBSO_Descending.
  [[nodiscard]] static TBlobSortOrder ParseBlobSortOrder(StringView Word);

  // ---- conversion results: naming, placement and ordering ----

  // One name=value line of the placeholder list.
  struct ConversionPlaceholder {
    String Name;
    String Value;
  };
  // What one conversion call shares with the naming and placement rules. The referenced lists must
  // outlive the call record.
  struct ConversionCall {
    String OutPath;         // output folder, ending in "/"
    String BlobNamePrefix;  // put in front of the view names of further results
    const TzoDocumentFields& IndexList;
    TzoDocumentBlobs& BlobList;  // receives the placed results
    std::vector<ConversionPlaceholder> Placeholders;
  };

  // Rebuilds Call.Placeholders: firstfilename, firstviewname, then every named index field (canonical
  // text), ordered by name length, longest first, stably. Values never carry "/", "\" or control
  // characters (each becomes "_"), so a name made from them stays a plain name.
  static void BuildPlaceholderList(ConversionCall& Call, StringView FirstFileName, StringView FirstViewName);
  // Template with every "%" + name (any case) replaced by its value, line by line in list order.
  [[nodiscard]] static String ApplyPlaceholders(const ConversionCall& Call, StringView Template);
  // The base name sent to a conversion engine: the placeholders and then the default placeholders
  // (empty user and host names) applied to Template; never "." or "..".
  [[nodiscard]] static String BuildBaseBlobName(ConversionCall& Call, StringView Template, StringView FirstFileName,
                                                StringView FirstViewName);
  // The blob name of result Index (from 0) stored from SourceFile: DefaultBlobViewNameTemplate over
  // the file name (Index > 0: "-" + Index + 1 before the extension is dropped) and the view name
  // (Index > 0: BlobNamePrefix + BaseViewName + "-" + Index + 1). Empty with the empty template.
  [[nodiscard]] String BuildResultBlobName(ConversionCall& Call, int32_t Index, StringView SourceFile,
                                           StringView BaseViewName) const;
  // Moves (Move) or copies SourceFile to a free name in Call.OutPath, unless it lies there already,
  // and appends its blob (origin zoDO_Conversion) to Call.BlobList. Existing files are never
  // replaced. Throws zo::Exception "error moving file from " / "error copying file from " + SourceFile
  // + " to " + target when that fails (also for a source that names no file).
  void AddResultFile(ConversionCall& Call, StringView SourceFile, StringView BaseViewName, int32_t Index,
                     bool Move) const;
  // Places the results of one engine run into Call.BlobList (emptied by the caller): results that are
  // input files (by exact path) under their input's view name, then the other results under the view
  // name of the first remaining input, then (RetainOriginal) copies of the retained originals. Inputs
  // is the list as passed to the conversion, inactive entries included. Throws as AddResultFile.
  void PlaceConversionResults(ConversionCall& Call, const TzoDocumentBlobs& Inputs, const TzoDocumentBlobs& Results,
                              const TzoDocumentBlobs& RetainedOriginals, bool RetainOriginal) const;
  // Orders BlobList at the end of a run of scheme SchemeId: one pass of adjacent exchanges by the
  // scheme's sort attribute and order (carrying the extreme blob to the end only), then the blobs that
  // match a priority moved to the front, the first priority's foremost. False for a bad SchemeId.
  bool SortConversionResults(int32_t SchemeId, TzoDocumentBlobs& BlobList) const;

 private:
  void Create(StringView ConnectionString, ConfigManagerSettings Settings);
  void ReadCommonSettings();

  std::unique_ptr<char16_t[]> dll_;
  std::unique_ptr<char16_t[]> dllFunc_;
  std::unique_ptr<char16_t[]> wfuncMsg_;
  std::unique_ptr<char16_t[]> wfuncData_;
  std::unique_ptr<char[]> afuncMsg_;
  std::unique_ptr<char[]> afuncData_;

 public:
  // ---- engine library interface and calls ----
  // Engine calls are not locked: they share the message buffers and Message, so callers must not let
  // two of them overlap (the daemon's request lock). None of them raises.

  // Message of every operation given an id outside Engines.
  static constexpr std::u16string_view kMsgBadEngineId = u"bad engineid selected";

  // Calls the entry point of engine EngineId (flavour by UnicodeSupport, convention by DllInterfaceType)
  // with request fCode and the data Value. Returns the library's result: 0 with fResult = the answer and
  // fMsg = the message trimmed (Message = fMsg with line breaks as blanks); the library's non-zero code,
  // or -1 when the call failed without one, with fResult and fMsg empty and Message "<kind> - <text>".
  // A crash inside the library is caught ("EAccessViolation", "EExternalException"); such a crash, or
  // a failure text naming one of those kinds, re-initialises the engine (ReInitializeEngine) unless the
  // call came from its own initialisation or finalisation, and Message then tells how that went. A
  // crashed module is never called again before it is reloaded: a later call reports an access
  // violation without calling it.
  int32_t ExecEngineFuncEx2(int32_t EngineId, int32_t fCode, StringView Value, String& fResult, String& fMsg);
  // True when ExecEngineFuncEx2 gave 0.
  bool ExecEngineFuncEx(int32_t EngineId, int32_t fCode, StringView Value, String& fResult, String& fMsg);
  // As ExecEngineFuncEx with the message discarded.
  bool ExecEngineFunc(int32_t EngineId, int32_t fCode, StringView Value, String& fResult);
  // Replaces List with the names the shared object FileName exports, read as data (the file is never
  // loaded); empty when the file cannot be read or is damaged.
  static void GetDllExportNames(StringView FileName, std::vector<String>& List);
  // True when the library file exports "zoSTDCALLSupport" (any letter case). Never loads the file.
  [[nodiscard]] static bool SupportsStdCall(StringView LibraryPath);
  // The byte size of the data buffer of one call with Value: 100,000 while 2 * length < 100,000, else
  // 2 * length + 2 (UTF-16) or + 1 (8-bit).
  [[nodiscard]] static int64_t CallBufferSize(StringView Value, bool UnicodeSupport) noexcept;
  // The entry-point name of an engine kind and flavour ("zoWideConvert", "zoConvert", ...); empty for
  // kinds without one (import, worker, unknown).
  [[nodiscard]] static String EntryPointName(TEngineType EngineType, bool UnicodeSupport);

 public:
  // ---- engine download and registration ----
  // Downloads the library of the engine node <kind root><EngineName>/ into EnginePath (blank: the
  // default folder) unless an identical file is there, then registers (AutoRegister) and initialises
  // it with InitString; a registered engine is only refreshed when it is marked Update. The library
  // bytes must match the node's LibraryHash before they are written; they are written to a new temp
  // file (mode 0700) and renamed into place once their version resource has been read. True on
  // success; false with Message on failure (a registered engine is then no longer Registered).
  bool DownloadEngine(StringView EngineName, TEngineType EngineType, StringView EnginePath, bool AutoRegister,
                      StringView InitString);
  // The full form with the default folder, AutoRegister and an empty InitString.
  bool DownloadEngine(StringView EngineName, TEngineType EngineType);
  // Appends a registered, not loaded engine record (FileInfo read from LibPath as data). True; false
  // on a failure, with Message untouched. A name registered twice gives two records.
  bool RegisterEngine(StringView Name, const TIdType& Id, StringView Description, StringView LibPath,
                      StringView Config, StringView Script, TDateTime CreaDate, TDateTime ChangeDate,
                      AnsiStringView Hash, StringView RootKey, TEngineType EngineType, bool UnicodeSupport);
  // Finalises the engine and clears Registered; the record stays. False for an id outside Engines.
  bool UnRegisterEngine(int32_t Id);

 public:
  // ---- engine initialisation, finalisation and recovery ----
  // Each runs under EngineListLock, catches its own failures, sets Message and returns false; an id
  // outside Engines fails with kMsgBadEngineId inside the operation's failure text.

  // Loads the library of a registered engine, resolves its entry point and sends codes 100 (InitString,
  // which is stored first), 101, 105 and 110. True when done or when already initialised.
  bool InitializeEngine(int32_t Id, StringView InitString);
  // Sends code 900 to an initialised engine (not to a crashed one) and unloads its library; outside
  // ShutDown the TLS libraries are then reloaded (TzoIndy::ReInitializeSSL).
  bool FinalizeEngine(int32_t Id, bool ShutDown);
  // FinalizeEngine for every engine, results ignored; Message empty and true.
  bool FinalizeEngines(bool ShutDown);
  // FinalizeEngine outside shutdown, then InitializeEngine with the stored InitString.
  bool ReInitializeEngine(int32_t Id);

 public:
  // ---- conversion execution ----
  // Conversions share the call buffers and Message, so no two may run at the same time (the daemon's
  // request lock). IndexList and PosData are only read; BlobList is rewritten in place.

  // Runs every step of conversion scheme Scheme (loaded first when it is not loaded, not initialised or
  // marked for update) over BlobList: each step takes the active blobs matching its extension or MIME
  // type ("*" or "*.*" takes all), runs its engine on them (ExecuteConversion) and puts the results
  // back into the freed slots; later steps see earlier results. Then BlobList is condensed and ordered
  // by the scheme's sort rules. OutPath empty: the system temp folder. True with Message
  // "successfully converted (<n>ms)"; false with Message the failure's text (a failing step leaves its
  // blobs out of BlobList, earlier results stay). A scheme not found after loading fails with
  // "conversion scheme <Scheme> is not initialized".
  bool ExecuteConversionScheme(StringView Scheme, StringView OutPath, StringView BlobNamePrefix,
                               const TzoDocumentFields& IndexList, const TzoMetaTableData& PosData,
                               TzoDocumentBlobs& BlobList, bool StackStart, bool StackEnd, bool AllowNoBlobs);
  // The same with the system temp folder and no blob name prefix.
  bool ExecuteConversionScheme(StringView Scheme, const TzoDocumentFields& IndexList,
                               const TzoMetaTableData& PosData, TzoDocumentBlobs& BlobList, bool StackStart,
                               bool StackEnd, bool AllowNoBlobs);
  // Converts BlobList with conversion engine EngineId through its request codes (110, 115, 550, 130,
  // 400, 450, 500, 700, 600, 710, 200, 300) and replaces it with the result files, moved into OutPath
  // (empty: the system temp folder) and named by the blob name templates, followed by copies of the
  // inputs that are not results when RetainOriginal. An empty BlobList without AllowNoBlobs is true at
  // once with Message untouched. Inputs are made read-only while the engine runs. Without
  // RetainOriginal, inputs that are not results and whose origin is neither zoDO_FileSystem nor
  // zoDO_Unknown are deleted, but only once every result has been placed; after a failure every input
  // file is still there. True with Message "successfully converted (<n>ms)"; false with Message.
  bool ExecuteConversion(int32_t EngineId, StringView OutPath, StringView BlobNamePrefix,
                         const TzoDocumentFields& IndexList, const TzoMetaTableData& PosData,
                         TzoDocumentBlobs& BlobList, bool RetainOriginal, bool StackStart, bool StackEnd,
                         bool AllowNoBlobs);
  // Downloads (when needed) and runs conversion engine Engine with the system temp folder and no
  // prefix. Throws zo::Exception with the download's Message when the download fails and "engine " +
  // Engine + " not found" when it is not registered afterwards; otherwise as the form above.
  bool ExecuteConversion(StringView Engine, const TzoDocumentFields& IndexList, const TzoMetaTableData& PosData,
                         TzoDocumentBlobs& BlobList, bool RetainOriginal, bool StackStart, bool StackEnd,
                         bool AllowNoBlobs);

 public:
  // ---- export execution ----
  // Exports share the call buffers and Message with every other engine call: no two may overlap.

  // Drives export engine EngineId through one export: codes 110, 550 (its answer, read as a truth
  // word, is the consent to delete), 130 Destination, 250 StackId (StackStart), 200, 160 EngineBuffer,
  // 300 Subject, 350 DocId, 400 per named field, 460/450 per well-formed table row, per active blob
  // 500/510/530 (its file must exist; it is made read-only while the engine runs), 600, 170 (its
  // answer replaces EngineBuffer, also after a failed 600) and 650 StackId (StackEnd). A failed 600
  // or 170 in a stack sends 700 StackId to roll it back. The files get their attributes back, and
  // with DeleteFiles and the consent they are deleted (with DelOnError also after a failure). True
  // with Message "successfully exported: <last answer> (<n>ms)"; false with Message. Never throws.
  bool ExecuteExport(int32_t EngineId, const TzoDocumentFields& IndexList, TzoDocumentBlobs& BlobList,
                     const TzoMetaTableData& PosData, StringView Destination, StringView Subject,
                     bool DeleteFiles, bool DelOnError, String& EngineBuffer, AnsiStringView StackId,
                     bool StackStart, bool StackEnd, AnsiStringView DocId);
  // Downloads (when needed) and runs export engine Engine without stack, document id or deletion.
  // Throws zo::Exception with the download's Message when the download fails and "engine " + Engine +
  // " not found" when it is not registered afterwards; otherwise as the form above.
  bool ExecuteExport(StringView Engine, const TzoDocumentFields& IndexList, const TzoMetaTableData& PosData,
                     TzoDocumentBlobs& BlobList, String& EngineBuffer, StringView Destination,
                     StringView Subject);
  // The export folder of export engine EngineId (code 120), ending in "/" and created when missing;
  // empty with Message on failure. Never throws.
  String GetExportPath(int32_t EngineId);

  // ---- field mapping schemes ----

  // Reads the scheme node "/norvo/Schemes/Mappings/" + Scheme (its Fields list, then Source and
  // Target of each field node; missing field nodes are created) into MappingSchemes, unless it is
  // loaded already and not marked for update (true at once). False with Message "error loading
  // mapping scheme definition " + Scheme + " (" + reason + ")". Never throws.
  bool LoadMappingScheme(StringView Scheme);
  // Forgets every loaded mapping scheme. True.
  bool ClearMappingSchemes();
  // A copy of IndexList with the fields renamed by scheme SchemeId (the first pair whose SourceField
  // equals the name exactly; an empty target drops the field). Throws zo::Exception
  // "invalid mapping scheme id" for an id outside MappingSchemes.
  [[nodiscard]] TzoDocumentFields ApplyMappingScheme(int32_t SchemeId,
                                                     const TzoDocumentFields& IndexList) const;
  // A copy of PosData whose header columns matched by Name get the pair's target as ExtName. Throws
  // as above.
  [[nodiscard]] TzoMetaTableData ApplyMappingScheme(int32_t SchemeId, const TzoMetaTableData& PosData) const;

  // ---- user exits and engine configuration ----

  // Runs user exit EngineId (interface version 2 or later) for CallingField: codes 110, 102 "True",
  // 200 CallingField, 300 "Field=Value" per entry, 400 CallingField, then 500 Field per entry, whose
  // answer becomes that entry's Value. True with Message "successfully processed: <last answer>
  // (<n>ms)"; false with Message (entries answered before the failure keep their new Value).
  bool ExecuteUserexit(int32_t EngineId, StringView CallingField, TzoUserexitResultSet& ResultSet);
  // Asks engine EngineId (any kind) for a new configuration (codes 110, 800, 850) and keeps the answer
  // of 850 as its Config (not written to the configuration tree); returns it. Throws zo::Exception
  // with the guard's or the failed call's text and then changes nothing.
  String ConfigureEngine(int32_t EngineId);

  // ---- export schemes ----

  // Reads the scheme node "/norvo/Schemes/Export/" + Scheme (its Steps list, then Exportservice,
  // FieldMappingScheme and Destination of each step node; missing step nodes are created), downloading
  // every export engine it names, unless it is loaded already and not marked for update (true at
  // once). False with Message "error loading export scheme definition " + Scheme + " (" + reason + ")";
  // the entry keeps the steps added so far. Never throws.
  bool LoadExportScheme(StringView Scheme);
  // Downloads export engine Exportservice and appends a step for it to scheme SchemeId. Throws
  // zo::Exception "empty exportservice not allowed" for a blank name and the download's Message when
  // it fails; false when the engine is still unknown afterwards or SchemeId is no scheme.
  bool AddExportStep(int32_t SchemeId, StringView Exportservice, StringView FieldMappingScheme,
                     StringView Destination);
  // Forgets every loaded export scheme; the engines stay registered. True.
  bool ClearExportSchemes();
  // Exports one document through every step of export scheme Scheme (loaded first when needed), from
  // the step whose Exportservice equals Step (else the first). Each step gets the fields and table
  // mapped by its mapping scheme and its own destination (else Destination). With two or more steps
  // to run, every step works on copies of the blob files in a new work folder, which is removed
  // afterwards, and DeleteFiles reaches the copies only; with one step it works on the caller's files
  // and DeleteFiles applies to the last step. Step names the step being run and is emptied on success.
  // A failure removes the work folder and, with DelOnError and DeleteFiles, deletes the caller's
  // active blob files. True with Message "exportscheme successfully processed (<n>ms)"; false with
  // Message. Never throws.
  bool ExecuteExportScheme(StringView Scheme, String& Step, const TzoDocumentFields& IndexList,
                           TzoDocumentBlobs& BlobList, const TzoMetaTableData& PosData,
                           StringView Destination, StringView Subject, bool DeleteFiles, bool DelOnError,
                           String& EngineBuffer, AnsiStringView StackId, bool StackStart, bool StackEnd,
                           AnsiStringView DocId);
  // The same without stack or document id, with DeleteFiles false and DelOnError true: no file is ever
  // deleted.
  bool ExecuteExportScheme(StringView Scheme, String& Step, const TzoDocumentFields& IndexList,
                           const TzoMetaTableData& PosData, TzoDocumentBlobs& BlobList, String& EngineBuffer,
                           StringView Destination, StringView Subject);
  // ---- recognition ----
  // One recognition, field or zone, runs at a time (RecognitionLock, waited for on the caller's thread);
  // the engine calls, Message and the scripts run under it. Scripts run on the caller's thread with
  // the common script function library; an exception a script does not catch ends the operation.

  static constexpr std::u16string_view kMsgWrongEngineType = u"wrong engine type selected";
  static constexpr std::u16string_view kMsgRecognitionCallFailed = u"recognition engine library returned an error (";
  static constexpr std::u16string_view kMsgStoppedByScript = u"processing stopped by engine script";
  static constexpr std::u16string_view kMsgZoneCountRange = u"Range check error";

  // Field recognition by recognition engine EngineId: codes 110 (the engine's Config), 112 (the unit's
  // name), 120 (Area as "Left,Top,Right,Bottom") and 200 (ImageFile), whose answer becomes RecoResult.
  // Then the engine's Script, when not blank, sees LastRecoResult (empty), RecoResult, StopReco and
  // StopMsg; then FieldScript, when not blank, sees RecoResult only. True with Message "successfully
  // recognized (<n>ms)" (n counted from the call, the wait for the lock included); false with Message:
  // kMsgBadEngineId, kMsgWrongEngineType, kMsgRecognitionCallFailed + code + ") - " + the call's
  // Message, kMsgStoppedByScript + "!" when the engine script set StopReco, or the message of an
  // exception a script raised. RecoResult keeps the answer as far as the scripts changed it.
  bool ExecuteRecognition(int32_t EngineId, StringView ImageFile, const TRect& Area, TzoLengthUnit LengthUnit,
                          AnsiStringView FieldScript, String& RecoResult);
  // Downloads (when needed) and runs recognition engine Engine without a field script. Throws
  // zo::Exception with the download's Message when the download fails and "engine " + Engine +
  // " not found" when it is not registered afterwards; otherwise as the form above.
  bool ExecuteRecognition(StringView Engine, StringView ImageFile, const TRect& Area, TzoLengthUnit LengthUnit,
                          String& RecoResult);
  // Zone recognition: codes 110, 250 (ImageFile) and 300 (the zone count), then 310 with each index
  // from 0, answered "Left,Top,Right,Bottom,text" (the text may hold commas; a missing number reads
  // as 0, one that is not a number as -1). The engine's Script, compiled once, runs for each zone with
  // RecoResult holding the zone's text and may change it; StopReco ends the operation with
  // kMsgStoppedByScript + " (" + StopMsg + ")!". SCOZones is sized by the count (a count that is no
  // number fails with kMsgZoneCountRange) and keeps the zones filled up to a failure. True and false
  // with Message as the field form.
  bool ExecuteSCORecognition(int32_t EngineId, StringView ImageFile, TzoSCOZones& SCOZones);
  // The unit's declared name ("zoLU_mm"); Short: the part after the first "_" ("mm"); Bracketed: in
  // "[" and "]".
  [[nodiscard]] static AnsiString LengthUnitToStr(TzoLengthUnit Unit, bool Bracketed, bool Short);
};

}  // namespace zo
