// zoConfigManager.h: the configuration tree in one database table (config).
// A TzoConfigManager owns one database connection, a node-id cache and a connection-check thread;
// instances share nothing but the database. Any thread may call any operation: DatabaseLock
// serialises every use of the connection, CacheLock guards the cache, and DatabaseLock is always
// taken first. Operations report a failure through a false, empty or unassigned result and
// Message(); they raise (zo::Exception with that text) only when RaiseExceptions is set. The path
// walk (GetParentTreeId) raises after its retries whatever RaiseExceptions says.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/zoConfigCache.h"
#include "config/zoConfigKeys.h"
#include "config/zoConfigNodes.h"
#include "config/zoConfigPackages.h"
#include "config/zoConfigTypes.h"
#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"
#include "platform/db/zoDbConnection.h"

namespace zo {

struct TFormatSettings;

inline constexpr std::string_view kConfigTableName = "zo_configuration";
inline constexpr std::string_view kMsgInvalidTableName = "invalid configuration table name";
inline constexpr std::string_view kMsgNoConnectionString =
    "no connection string for the configuration database";

// What construction reads from the registry (HKEY_LOCAL_MACHINE "SOFTWARE\norvo\System\") and the
// waits it keeps; tests shorten them.
struct ConfigManagerSettings {
  uint32_t readRetries = 2;                        // DbConReadRetries: failure budget of the path walk
  uint32_t connectTimeoutSeconds = 120;            // DbConTimeout: connect time-out and opening budget
  uint32_t commandTimeoutSeconds = 120;            // DbConCmdTimeout: statement time-out
  uint32_t checkIntervalTicks = 1800;              // DbConCheckInterval: ticks between connection checks
  std::chrono::milliseconds tickLength{1000};      // one tick of the check thread
  std::chrono::milliseconds openRetryPause{5000};  // between openings at construction
  std::chrono::milliseconds rebuildPause{1000};    // between closing and reopening in a check
  // The millisecond tick count (wraps at 2^32); empty: the system's monotonic clock.
  std::function<uint32_t()> tickCount;
  // The user written into CHANGEUSER; empty: the process's user name.
  String userName;

  // The settings with the registry's values (defaults 2, 120, 120, 1800) and the product's waits.
  [[nodiscard]] static ConfigManagerSettings FromRegistry();
};

// The change columns of one row change (ExtendRecord fills them).
struct ChangeColumns {
  bool set = false;
  String user;
  TDateTime date = 0;
};

// One named change flag and the value this instance last wrote for it.
struct TDbChangeFlag {
  String Flag;
  uint32_t Ticks = 0;
};

class TzoConfigManager final : public ConfigKeys {
 public:
  // Opens the database named by UserConStr (a "Provider=...;..." connection string) with the
  // registry's settings. The table TableName is created when missing. Never throws: a failure
  // leaves Message() set and the object usable (its operations fail until the connection stands).
  // With n4Init the class-node ids and the cache settings are loaded at once, and only such an
  // instance writes the change marker (SetDatabaseChangeState).
  TzoConfigManager(bool n4Init, StringView UserConStr, StringView TableName);
  TzoConfigManager(bool n4Init, StringView UserConStr, StringView TableName, ConfigManagerSettings Settings);
  // Stops and joins the check thread, waits for running operations and closes the connection.
  ~TzoConfigManager();
  TzoConfigManager(const TzoConfigManager&) = delete;
  TzoConfigManager& operator=(const TzoConfigManager&) = delete;

  // ---- connection and table ----

  // True when the database answers ("database connection is online"); else false with Message().
  // Rebuilds nothing.
  bool IsConnected();
  // Counts a check; rebuilds the connection when it does not answer and on every fifth check.
  // False (Message() says why) when the rebuilt connection does not stand.
  bool CheckADOConnection();
  // Probes the table for the CHANGEUSER and CHANGEDATE columns.
  TTableStructureType GetTableStructureType();
  // Throws zo::Exception(MyMessage) when RaiseExceptions is set; else nothing.
  void RaiseException(StringView MyMessage) const;
  // Sets the change columns (CHANGEUSER = Username, CHANGEDATE = now) with TST_V2 and TrackChanges.
  // Returns true.
  bool ExtendRecord(ChangeColumns& Row) const;
  // Sets them to the given user and date with TST_V2, TrackChanges or ForceTrackChanges and a
  // non-empty user. Returns true.
  bool ExtendRecord(ChangeColumns& Row, StringView User, TDateTime Date, bool ForceTrackChanges) const;
  // Resolves (creating) the five class nodes when one of their ids is empty or Force is set.
  // Throws what the path walk throws.
  void LoadClassNodeIds(bool Force);
  // The check thread's callback: CheckADOConnection.
  void WStringCheckCallBackProc();

  // The text of the last error or state report.
  [[nodiscard]] String Message() const;
  void SetMessage(StringView Text);
  // Why the connection could not be opened the last time it was tried (the database's reason and the
  // file or server it names); empty when the last try succeeded.
  [[nodiscard]] String ConnectError() const;

  [[nodiscard]] const AnsiString& Version() const noexcept { return version_; }
  [[nodiscard]] const String& CfgTabName() const noexcept { return tableName_; }
  [[nodiscard]] const String& ConnectionString() const noexcept { return connectionString_; }
  [[nodiscard]] TzoDatabaseType DatabaseType() const noexcept { return databaseType_; }
  [[nodiscard]] TTableStructureType TableStructureType() const noexcept { return structure_; }
  [[nodiscard]] int32_t ADOConCheckCount() const noexcept { return checkCount_.load(); }
  [[nodiscard]] String Username() const;
  void SetUsername(StringView User);
  [[nodiscard]] TIdType KId_ClassesStyleIcons() const;
  [[nodiscard]] TIdType KId_ClassesContextHelpSys() const;
  [[nodiscard]] TIdType KId_ClassesContextHelpCus() const;
  [[nodiscard]] TIdType KId_ClassesStatus() const;
  [[nodiscard]] TIdType KId_ClassesLocale() const;

  std::atomic<bool> RaiseExceptions{false};
  std::atomic<bool> CacheEnabled{true};
  std::atomic<bool> BackupChanges{true};
  std::atomic<bool> TrackChanges{false};

  // ---- keys and node ids ----

  // The id of the node Key names (any key form); empty when it does not exist and Create is false.
  // With Create, missing nodes are created along the path. ForceLoad skips the whole-key cache
  // lookup and its change check. Retries failed attempts; the last failure throws zo::Exception.
  TIdType GetParentTreeId(StringView Key, bool Create, bool ForceLoad);
  // The walk without cache that gives the last node the id DefKeyId (re-keying a found node) when
  // Create is set and DefKeyId is not empty. One attempt; a failure throws zo::Exception.
  TIdType GetParentTreeId(StringView Key, const TIdType& DefKeyId, bool Create);
  TIdType GetParentTreeId(StringView Key, const char* DefKeyId, bool Create) = delete;
  // The key of a node id (a value row's id gives its node's key) in visible form; empty when the id
  // does not exist. A parent chain that loops ends the walk with the empty key.
  String GetKeyNameByNodeId(const TIdType& NodeId);

  // ---- cache and change detection ----

  bool InitCache();
  // Empties the cache and reloads the class-node ids when one of them is empty.
  bool ResetCache();
  // A cache hit for Key (internal form) sets KeyId; with CheckState the change marker is checked first.
  bool GetCacheKeyId(StringView Key, TIdType& KeyId, bool CheckState);
  // A cache hit for KeyId sets Key (internal form); the change marker is checked first.
  bool GetCacheKeyById(const TIdType& KeyId, String& Key);
  // Stores the pair unless disabled, Key or KeyId empty, Key present or no slot free.
  bool SetCacheKeyId(StringView Key, const TIdType& KeyId);
  // Removes Key and every key below it. True.
  bool RemoveKeyFromCache(StringView Key);
  bool RemoveKeyIdFromCache(const TIdType& KeyId);
  // Writes the change marker (only with n4Init). The result of the write.
  bool SetDatabaseChangeState();
  // Reads the change marker at most once per CacheCheckTime; false (and the cache reset) when it moved.
  bool CheckDatabaseChangeState();
  bool SetSpecificDatabaseChangeState(StringView Flag);
  bool CheckSpecificDatabaseChangeState(StringView Flag);

  [[nodiscard]] int32_t CacheSize() const noexcept { return cacheSize_; }
  std::atomic<uint32_t> CacheLeaseTime{600000};
  std::atomic<uint32_t> CacheCheckTime{5000};
  [[nodiscard]] uint32_t LastDbChangeTicks() const noexcept { return lastDbChangeTicks_.load(); }

  // ---- values ----

  // The value VarName of the node Key names (a text without "/" is a node id). Default when the
  // node or the value is missing (with Create the default is written, in its type); unassigned on a
  // failure.
  Variant GetConfigValue(StringView Key, StringView VarName, const Variant& Default, bool Create = false);
  // The value row with the id Id; Raw gives its text as a text variant.
  Variant GetConfigValueById(const TIdType& Id, const Variant& Default, bool Raw);
  // Writes the value in its canonical text and type (the node path is created). An unchanged value
  // of an unchanged type is not written; an empty VarName writes nothing. True unless it failed.
  bool SetConfigValue(StringView Key, StringView VarName, const Variant& Value);
  // With KeepUserContent a value a user changed last is left as it is.
  bool SetConfigValue(StringView Key, StringView VarName, const Variant& Value, bool KeepUserContent);
  // The typed write with DataType (upper-cased, cut to 8; "BOOL" gives "BOOLEAN"; empty: Value's type).
  bool SetConfigValue(StringView Key, StringView VarName, const Variant& Value, StringView DataType);
  bool SetConfigValue(StringView Key, StringView VarName, const Variant& Value, const char16_t* DataType) {
    return SetConfigValue(Key, VarName, Value, StringView(DataType));
  }
  bool SetConfigValue(StringView Key, StringView VarName, const Variant& Value, StringView DataType,
                      bool KeepUserContent);
  bool SetConfigValue(StringView Key, StringView VarName, const Variant& Value, StringView DataType,
                      StringView User, TDateTime Date, bool ForceTrackChanges);
  // True when the node holds a row named VarName.
  bool ConfigValueExists(StringView Key, StringView VarName);
  // True when the value's CHANGEUSER is not empty (TST_V2 only).
  bool ConfigValueChangedByUser(StringView Key, StringView VarName);
  // Deletes the value rows named VarName (DeleteAlike: every name beginning with it) of the node;
  // node rows are never deleted. False when the node does not exist.
  bool DeleteConfigValue(StringView Key, StringView VarName, bool DeleteAlike);
  // Deletes the value row with the id PropertyId (never a node row).
  bool DeleteConfigValueById(const TIdType& PropertyId);

  // ---- child nodes and node properties ----
  // Each listing runs its statements under DatabaseLock; a failure follows the failure rule (false,
  // Message(), an exception only with RaiseExceptions) unless its comment says otherwise.

  // The direct child nodes of Key ordered by KEYNAME (each pair offered to the cache). A missing
  // node gives true and an empty list without Create; with Create it is created, and a node that
  // still has no id gives false.
  bool GetChildNodes(StringView Key, TConfigNodes& NodeList, bool Create);
  // The root nodes (empty or NULL parent) ordered by KEYNAME.
  bool GetRootNodes(TConfigNodes& NodeList);
  // The nodes below RootKey (created when missing) depth-first, siblings in KEYNAME order, each
  // RelKey relative to RootKey; read with one statement. AddRootKey puts RootKey itself first;
  // AddParentNodes lists inner nodes too; a leaf one level down is listed only with AddRootNodes.
  // A parent chain that loops is followed once. False (empty list) on a failure.
  bool GetRecursiveChildNodes(StringView RootKey, TConfigNodes& NodeList, bool AddParentNodes, bool AddRootNodes,
                              bool AddRootKey);
  // Stable sort by Name (ordinal). True.
  static bool SortNodes(TConfigNodes& NodeList);
  // True when the node (created when missing) has a child node.
  bool ChildNodesExists(StringView Key);
  // True when the node with the id ParentId has a child node; false for an empty id.
  bool ChildNodesExistsFast(const TIdType& ParentId);
  // True when Key names a node (created first with CanCreate). Throws what the path walk throws.
  bool NodeExists(StringView Key, bool CanCreate);
  // True when the node holds no value (child nodes do not count), is missing, or cannot be read.
  bool IsNodeEmpty(StringView Key);
  // The values of the node whose names begin with PropertyPrefix (taken literally), ordered by
  // KEYNAME. Without ExtendList the list is emptied first; with it and without AllowDuplicates an
  // entry of the same name is overwritten. Values: typed (WithValues), the raw text (and Raw), or
  // Null; BINARY values are left out when read WithValues but not WithBinaries. A missing node
  // gives true without CanCreate, false with it. ValueSeparator is not used.
  bool GetNodeProperties(StringView Key, TProperties& Properties, bool WithValues, bool Raw, bool CanCreate,
                         StringView PropertyPrefix, AnsiStringView ValueSeparator, bool ExtendList,
                         bool WithBinaries, bool AllowDuplicates);
  // Appends the values of Key's node and every node below it (node by node depth-first, each node's
  // values by KEYNAME); with AddRelativePaths their Path is made relative to Key ("" for Key's own
  // values, "/b/c" below). Two statements whatever the size of the subtree. False on a failure.
  bool GetRecursiveNodeProperties(StringView Key, TProperties& Properties, bool WithValues, bool AddRelativePaths);
  // The values named PropertyPrefix + a blank or "_" + rest, or PropertyPrefix + digits, with
  // SubName = rest and SORTLN its number; NumSort orders them by that number (stable).
  bool GetNodeSubProperties(StringView Key, TProperties& Properties, StringView PropertyPrefix, bool WithValues,
                            bool NumSort);
  // Writes every property into Key (+ its Path with UsePropertyPath), typed by its DataType with
  // ForceDataType. Every property is tried; false when one could not be written, and the first
  // exception ends the loop (values written before it stay).
  bool SaveNodeProperties(StringView Key, const TProperties& Properties, bool ForceDataType, bool UsePropertyPath,
                          const TProgressCallBackProc& CallBack);

  // In-memory operations on property lists: Name matches SORTL upper-cased, the first match wins.
  // The index of the match or -1.
  [[nodiscard]] static int32_t GetPropertyIdByName(StringView Name, const TProperties& Properties);
  // The match's Value, else Default; with Extend a missing name is appended with Default.
  Variant GetPropertyValueByName(StringView Name, const Variant& Default, TProperties& Properties, bool Extend);
  // The value in DefaultProperties (else Default), replaced by the match in Properties.
  [[nodiscard]] static Variant GetPropertyValueByName(StringView Name, const Variant& Default,
                                                      const TProperties& Properties,
                                                      const TProperties& DefaultProperties);
  // Updates the match (true) or appends a new entry (false).
  bool SetPropertyValueByName(StringView Name, StringView SubName, const Variant& Value, TProperties& Properties);
  bool SetPropertyValueByName(StringView Name, const Variant& Value, TProperties& Properties);
  // Removes the match (true); false when there is none.
  static bool DeletePropertyValueByName(StringView Name, TProperties& Properties);
  // The help text stored under the value name Key in the system, else the customer context-help
  // class node; CHArea says which (CH_None and false when neither has one). Never throws.
  bool Check4ContextHelp(StringView Key, String& HelpBuffer, TContextHelpArea& CHArea);

  // ---- service registry ----
  // The published instances of the product family's services below the Services node. Each read or
  // write is one tree operation with its own failure handling; nothing is held across a publication.
  // The instance token is a secret: it is stored in the tree but never written to Message().

  // Writes Token (cut to 32), the process id and, unless InstancePort <= 0 or the URLs are kept by
  // hand, the port and URL into the instance node of every service node that names this program or
  // whose RootPort + InstanceId is InstancePort. True when one matched.
  bool PublishInstanceToken(const TIdType& Token, int32_t InstanceId, int32_t InstancePort);
  // Marks the instance ready in the first service node naming this program. True when one did.
  bool PublishReadyState(int32_t InstanceId);
  // Clears InstanceReady of every instance of each active service on ClusterNode. True.
  bool ResetReadyStates(int32_t ClusterNode);
  // The number of instances on ClusterNode that published a token but are not ready.
  int32_t CheckReadyStates(int32_t ClusterNode);
  // The base URL of a service instance (ending in "/" for other kinds); the loopback URL on the
  // kind's default port when none is stored.
  String GetServiceUrl(TzoKelvanService Service, int32_t ClusterNode, int32_t InstanceId);
  // The published token of a service instance; empty when none.
  String GetServiceToken(TzoKelvanService Service, int32_t ClusterNode, int32_t InstanceId);
  // Asks the central daemon to report ChangeEvent to the instance; true when it answered 200.
  // A failure leaves its text in Message() (the URL, which carries the token, is never shown).
  bool RegisterServiceToChangeEvent(StringView ChangeEvent, StringView InstanceToken);

  // ---- format settings ----

  // The process format settings with the date and time masks and the four separators taken from
  // the locale class node (KId_ClassesLocale); each missing value is first written there with the
  // current one. The result is also made the process record (SetFormatSettings). A failed read
  // keeps the current value; with RaiseExceptions it throws, as does the class-node walk.
  TFormatSettings GetN4FormatSettings();

  // ---- export, import and packages ----
  // Export, Import and the file-based GetPackageInformation catch every failure: Message() gets its
  // text, the result is false (or the record as filled so far), and it is raised again only with
  // RaiseExceptions. Written documents are created with mode 0600.

  // Writes the node RootKey (with SubNodes everything below it) to FileName, given the extension
  // ".xml". AsPackage adds the package header; an existing package file is extended by one more
  // Content unless OverwritePackage. ValidProperties (may be null) limits the values written by name.
  // PWProtectScripts locks unsecured scripts in the written copy with ScriptPassword. zoEFV_Unknown
  // writes format 1.5.
  bool Export(StringView RootKey, StringView FileName, bool SubNodes, bool AsPackage, StringView PackageName,
              StringView PackageVersion, StringView InfoText, bool OverwritePackage, TCharEncodeType Encoding,
              const TProgressCallBackProc& CallBack, const TStrings* ValidProperties,
              TzoPackageDescriptionType InfoTextType, bool PWProtectScripts, AnsiStringView ScriptPassword,
              bool IncludeChangeInfos, StringView ReleaseRequired, TzoExportFormatVersion FormatVersion);
  // Reads a document (or every document of a ".zip" archive, unpacked to the temp folder) into the
  // tree below RootKey (the document's own root when RootKey is empty or it is a package). Values are
  // written with Overwrite (sparing values a user changed with KeepUserContent), else only when
  // missing. Packages are recorded below "/norvo/Classes/Packages". False for a missing file.
  bool Import(StringView RootKey, StringView FileName, String& InfoText, const TProgressCallBackProc& CallBack,
              bool Overwrite, bool UploadPackageData, bool OnlyNodeCallback, bool KeepUserContent,
              bool IgnoreReleaseWarning);
  // The header of an open document. An unknown root or a package hash mismatch sets Message() and
  // throws with RaiseExceptions; the record is then returned as filled so far.
  Tn4PackageInformation GetPackageInformation(pugi::xml_document& XMLDocument);
  // The header of the document FileName (FileName set); an empty record when the file is missing.
  Tn4PackageInformation GetPackageInformation(StringView FileName);

  // ---- package details, backups, renames and search ----

  // The header and node list of a package file (value names with IncludeProperties); an empty record
  // for a missing file. A failure goes to Message() (raised with RaiseExceptions).
  Tn4PackageInformation GetPackageDetails(StringView FileName, bool IncludeProperties);
  // The same handed out field by field (InfoTextType empty for an unknown type). True.
  bool GetPackageDetails(StringView FileName, bool& IsPackage, String& InfoText, String& InfoTextType,
                         String& PackageName, String& PackageVersion, String& PackageId, TzoPackageNodes& NodeList);
  // Copies the named values of Key into a new backup node below "/norvo/Classes/Backups" + Key, after
  // deleting the oldest non-persistent backups beyond MaxBackups (none when MaxBackups < 0). True.
  bool CreateBackup(StringView Key, const TStrings& Properties, StringView Comment, int32_t MaxBackups,
                    bool Persistent);
  // Deletes the values of the node (created when missing), keeping its child nodes; with
  // BackupChanges a backup file of them is written first. False when the node has no id.
  bool DeleteNodeProperties(StringView Key);
  // Deletes the node with its values and everything below it; with BackupChanges a backup file of
  // the subtree is written first. False for a missing node.
  bool DeleteConfigTree(StringView Key);
  // Mirrors the nodes below SourcePath into "/norvo/Permissions/Objects/" + PermissionObject (Roles,
  // SingleInstance) and deletes target nodes without a source unless they carry a SessionToken.
  // False when either node list cannot be read.
  bool PublishPermissionObjects(StringView SourcePath, StringView PermissionObject, bool SingleInstance,
                                bool CheckActiveState);
  // Renames the node row KeyId (its values and sub-nodes follow). False with a message when a sibling
  // row has the name already or the name is empty.
  bool RenameKeyById(const TIdType& KeyId, StringView NewName);
  bool RenameKey(StringView Key, StringView NewName);
  // The rows (binary values left out) whose name or value is LIKE Value ("*" is "%"; a text without
  // "%" is searched anywhere), ordered by name, at most MaxHits when MaxHits > 0.
  bool Search(StringView Value, int32_t MaxHits, TSearchResults& Results);
  // The node's values as an XML configuration string (root "zoConfig"); empty on a failure.
  AnsiString GetNodeXML(StringView Key);
  // The nodes below Key (all of them with Recursive) as entries "Node" of an XML configuration string
  // (root "zoNodes"): the key, or with RelativeNames the relative key (the name with JustNames).
  AnsiString GetNodesXML(StringView Key, bool Recursive, bool RelativeNames, bool JustNames);
  // Writes every entry of an XML configuration string into Key; false when it cannot be parsed.
  bool SaveNodeXML(StringView Key, AnsiStringView XML);
  // The segments of Key in order (NodeParts is cleared first). True.
  static bool GetNodeParts(StringView Key, TStrings& NodeParts);
  // The last segment of Key; empty when it has none.
  [[nodiscard]] static String GetTopNodeName(StringView Key);
  // True for a key below one of the name-space script and resource folders.
  [[nodiscard]] static bool IsNameSpaceNode(StringView Key);
  // Path shortened for display to leading segments + ".../" + the last segment when it is longer
  // than MaxLen.
  [[nodiscard]] static String GetShortPath(StringView Path, int32_t MaxLen);

 private:
  struct ClassNodeIds {
    TIdType styleIcons, contextHelpSys, contextHelpCus, statuses, locale;
  };

  // The product's configuration database and the data-link file that names it (empty for none).
  struct ProductConnection {
    String connectionString;
    String dataLinkFile;
  };
  static ProductConnection DefaultConnectionString();
  // Why the connection could not be opened: the database's reason, after the data-link file that names
  // the database when there is one.
  [[nodiscard]] String ConnectErrorText(const std::exception& error) const;
  void Construct(bool n4Init, StringView UserConStr, StringView TableName);
  void OpenConnection();
  // Creates the table and its indexes where missing. Requires: connected.
  void EnsureTable();
  void CreateTable();
  // EnsureTable and the structure probe on a connection that came after construction (the database
  // was down then), until they have succeeded once. Requires: DatabaseLock held.
  void EnsureTableLate() noexcept;
  void SetConnectError(StringView Text);
  void LoadCacheSettings();
  void StartCheckThread();
  void CheckThreadLoop();
  // "1" when the database answers, "0" when never opened, "2" when broken. Requires: DatabaseLock.
  std::string ConnectionState();
  std::string ProviderName() const;
  // The failure rule: Message, connection check, RaiseException.
  void Fail(const std::exception& error);
  [[nodiscard]] uint32_t Ticks() const;
  // The table name for statements; throws for a name that is no plain identifier.
  [[nodiscard]] const std::string& Table() const;
  [[nodiscard]] static String ErrorText(const std::exception& error);
  // A node or row id as a statement parameter.
  [[nodiscard]] static platform::DbValue IdParam(AnsiStringView id);
  // A text with "/" is a key (path walk without ForceLoad); else the node id itself.
  TIdType NodeIdOf(StringView Key, bool Create);
  TIdType WalkAttempt(const String& key, bool Create, bool& prefixCache);
  // The id of the node row named name below parentId; creates it with newId unless another writer
  // did meanwhile. Check and insert run under one database-wide lock, so instances sharing the tree
  // never create the same node twice. Requires: databaseLock_ held.
  TIdType FindOrCreateNodeRow(const std::string& findSql, const TIdType& parentId, const String& name,
                              const TIdType& newId);
  void InsertRow(const TIdType& id, const TIdType& parentId, StringView keyName, StringView dataType,
                 StringView keyValue, const ChangeColumns& change);
  void UpdateValueRow(const TIdType& id, StringView keyName, StringView dataType, StringView keyValue,
                      const ChangeColumns& change);
  bool TypedWrite(StringView Key, StringView VarName, const Variant& Value, StringView DataType,
                  StringView User, TDateTime Date, bool ForceTrackChanges);
  bool PlainWrite(StringView Key, StringView VarName, const Variant& Value);

  // The nodes below rootId depth-first with their level (1: a child of the root) and whether they
  // have children; read with one statement, each node listed once. Throws the child-listing failure.
  struct SubtreeNode {
    TConfigNode node;
    int32_t level = 0;
    bool leaf = true;
  };
  std::vector<SubtreeNode> ListSubtree(const String& rootKey, const TIdType& rootId);
  // The id of a key for a subtree listing (created when missing); throws when there is none.
  TIdType SubtreeRootId(const String& rootKey);
  // Service registry helpers: the service nodes (Services node created when missing).
  TConfigNodes ServiceNodes();
  // The first service node whose executable file name matches exeName; nullptr when none. The
  // pointer lives as long as nodes.
  const TConfigNode* FindServiceNode(const TConfigNodes& nodes, StringView exeName);
  // The lower-cased file name of the node's ServicePath without a final ".exe".
  String ServiceExeName(const TConfigNode& node);
  // Values read through GetConfigValue; a failed read (unassigned) gives Default (empty text).
  bool ReadBool(StringView Key, StringView Name, bool Default);
  int64_t ReadInt(StringView Key, StringView Name, int64_t Default);
  String ReadText(StringView Key, StringView Name, StringView Default, bool Create = false);

  const ConfigManagerSettings settings_;
  const AnsiString version_ = "5.4.0";
  String tableName_;
  std::string tableSql_;  // empty when the name is no plain identifier
  String connectionString_;
  String dataLinkFile_;  // the file connectionString_ came from; empty when it came from elsewhere
  bool n4Mode_ = false;
  TzoDatabaseType databaseType_ = zoDBT_Unknown;
  std::atomic<TTableStructureType> structure_{TST_V1};
  std::atomic<bool> tableReady_{false};  // the table has been made sure of on this database
  uint32_t maxDbRetry_ = 2;
  int32_t cacheSize_ = 0;

  mutable std::recursive_mutex databaseLock_;  // DatabaseLock
  platform::DbConnection connection_;

  ConfigCache cache_;  // holds CacheLock
  std::atomic<bool> cacheReady_{false};
  std::atomic<uint32_t> lastDbChangeTicks_{0};
  std::atomic<uint32_t> lastDbChangeTicksTest_{0};
  std::mutex flagsLock_;
  std::vector<TDbChangeFlag> dbChangeFlags_;

  mutable std::mutex idsLock_;
  ClassNodeIds classIds_;

  mutable std::mutex messageLock_;
  String message_;
  String connectError_;
  String username_;

  std::atomic<int32_t> checkCount_{0};
  std::mutex threadLock_;
  std::condition_variable threadWake_;
  bool stopping_ = false;
  std::thread helperThread_;

  // ---- export, import and packages (private) ----
  // Message() = the failure's text, raised with RaiseExceptions; no connection check.
  void ReportFailure(const std::exception& error);
  // Import of one document (FileName is the file it was read from).
  struct ImportOptions;
  void ImportDocument(pugi::xml_document& document, const ImportOptions& options, StringView FileName,
                      String& InfoText);
  // Appends the ids of the rows below nodeId (breadth-first, each node read once) to rows, and to
  // idlessParents the nodes holding rows without an id.
  void CollectSubtreeRows(const TIdType& nodeId, std::vector<TIdType>& rows, std::vector<TIdType>& idlessParents);
};

}  // namespace zo
