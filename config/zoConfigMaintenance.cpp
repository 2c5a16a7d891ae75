// zoConfigMaintenance.cpp: backups, deletions, permission objects, renames and search of the tree
// (config). Members of TzoConfigManager (zoConfigManager.h).
#include <algorithm>
#include <unordered_set>

#include "config/zoConfigManager.h"
#include "config/zoNorvo.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

using strings_detail::TrimView;

constexpr StringView kTree = u"TREE";
constexpr StringView kBackupsKey = u"/norvo/Classes/Backups";
constexpr StringView kPermissionObjectsKey = u"/norvo/Permissions/Objects/";
// An excerpt shows 50 characters, starting 20 before a late hit.
constexpr size_t kExcerptLength = 50;
constexpr size_t kExcerptLead = 20;
// A backup name is taken when another backup of the same millisecond exists; later ones try the
// following milliseconds.
constexpr int kMaxBackupNameTries = 1000;
// One millisecond as a fraction of a TDateTime day.
constexpr double kMillisecond = 1.0 / 86400000.0;

platform::DbValue TextValue(StringView text) { return platform::DbValue::Text(text); }

String TimeStamp(TDateTime when) {
  // The fixed-width digits make the names sort in time order. The invariant settings keep them
  // independent of the locale.
  return TzoDateTime::FormatDateTime(u"yyyymmddhhnnsszzz", when, InvariantFormatSettings());
}

// The shown part of a found text: around the hit when it lies beyond the first 50 characters, else
// the start.
String Excerpt(const String& text, StringView searched) {
  const size_t hit = searched.empty() ? String::npos : UpperCaseText(text).find(UpperCaseText(searched));
  // The search ignores case. A hit at position 60 gives "..." plus characters 40 to 89 plus "...";
  // a hit before position 50 falls through to the start of the text.
  if (hit != String::npos && hit + 1 > kExcerptLength) {
    return u"..." + text.substr(hit - kExcerptLead, kExcerptLength) + u"...";
  }
  if (text.size() <= kExcerptLength) return text;
  return text.substr(0, kExcerptLength) + u"...";
}

}  // namespace

// ---- backups kept in the tree ----

bool TzoConfigManager::CreateBackup(StringView Key, const TStrings& Properties, StringView Comment,
                                    int32_t MaxBackups, bool Persistent) {
  const String node = Convert2VisKey(Key);
  // Backups of "/a/b" go below "/norvo/Classes/Backups/a/b".
  const String backups = String(kBackupsKey) + node;
  // A negative MaxBackups turns pruning off.
  if (MaxBackups >= 0) {
    TConfigNodes existing;
    (void)GetChildNodes(backups, existing, false);
    const int32_t count = static_cast<int32_t>(existing.size());
    // Nodes are deleted in the order GetChildNodes returns them, skipping persistent ones. With 5
    // backups and MaxBackups 3, two are deleted; with 3 and 3, surplus is 0 and none are.
    if (count >= MaxBackups && count > 0) {
      int32_t surplus = count - MaxBackups;
      for (const TConfigNode& backup : existing) {
        if (surplus <= 0) break;
        if (ReadBool(backup.Key, u"Persistent", false)) continue;
        (void)DeleteConfigTree(backup.Key);
        --surplus;
      }
    }
  }
  // The node order by name is the order of creation: a new name sorts after every existing one, also
  // when several backups fall into one millisecond.
  TConfigNodes existing;
  (void)GetChildNodes(backups, existing, false);
  String last;
  for (const TConfigNode& backup : existing) last = std::max(last, backup.Name);
  const TDateTime now = TzoDateTime::Now();
  String target;  // the first free name unless a later one sorts last
  // Tries now, now+1 ms, and so on. It keeps the first free name as a fallback and stops at the
  // first free name that sorts after every existing one.
  for (int attempt = 0; attempt < kMaxBackupNameTries; ++attempt) {
    const String name = u"Backup_" + TimeStamp(now + attempt * kMillisecond);
    const String candidate = backups + u"/" + name;
    if (NodeExists(candidate, false)) continue;
    if (target.empty() || name > last) target = candidate;
    if (name > last) break;
  }
  // When all 1000 names are taken, the current millisecond's name is reused.
  if (target.empty()) target = backups + u"/Backup_" + TimeStamp(now);
  for (int32_t i = 0; i < Properties.Count(); ++i) {
    const String& name = Properties.Get(i);
    // Only properties that exist on the node are copied.
    if (ConfigValueExists(node, name))
      (void)SetConfigValue(target, name, GetConfigValue(node, name, Variant::Null()), false);
  }
  (void)SetConfigValue(target, u"User", Variant(TzoTools::GetUserNameEx(8)));
  (void)SetConfigValue(target, u"Date", GetConfigValue(node, u"ChangeDate", Variant::Date(now)));
  (void)SetConfigValue(target, u"CreationDate", Variant::Date(now));
  if (Persistent) (void)SetConfigValue(target, u"Persistent", Variant(true));
  if (!Comment.empty()) (void)SetConfigValue(target, u"Comment", Variant(String(Comment)));
  return true;
}

// ---- deletions with a backup file ----

bool TzoConfigManager::DeleteNodeProperties(StringView Key) {
  SetMessage(u"");
  // Before the delete, the node is exported to a timestamped file in the program's backup folder.
  // A failure raises and leaves the node untouched.
  if (BackupChanges) {
    const String file =
        TzoNorvo::GetProgramPath() + u"backup/n4backup." + TimeStamp(TzoDateTime::Now()) + u".xml";
    try {
      (void)Export(Key, file, false, false, u"", u"", u"", false, zoCE_UTF8, {}, nullptr, zoPDT_PlainText,
                   false, "", false, u"", zoEFV_V1_5);
    } catch (const std::exception&) {
      // reported below: the export left its message
    }
    // Failure is detected through the message the export leaves, not its return value.
    if (!Message().empty()) {
      SetMessage(Utf8ToString(kMsgBackupFailed));
      RaiseException(Message());
      return false;
    }
  }
  try {
    const TIdType id = GetParentTreeId(Key, true, false);
    if (IsTIdStringEmpty(id)) return false;
    const std::scoped_lock guard(databaseLock_);
    // Deletes only the node's values; its child nodes (TREE rows) remain.
    connection_.Execute(
        "DELETE FROM " + Table() + " WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :DATATYPE)",
        {{"PARENTID", IdParam(id)}, {"DATATYPE", TextValue(kTree)}});
    return true;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::DeleteConfigTree(StringView Key) {
  try {
    // A backup is written only when the node exists. If it fails, the exception is raised and
    // nothing is deleted.
    if (BackupChanges && NodeExists(Key, false)) {
      const String file = TzoNorvo::GetBackupPath() + u"n4backup_" + TzoFiles::ConvertToFileName(Key) + u"." +
                          TimeStamp(TzoDateTime::Now()) + u".xml";
      bool saved = false;
      try {
        saved = Export(Key, file, true, false, u"", u"", u"", false, zoCE_UTF8, {}, nullptr, zoPDT_PlainText,
                       false, "", false, u"", zoEFV_V1_5);
      } catch (const std::exception&) {
        // reported below with the export's message
      }
      if (!saved) {
        const String text = u"backup failed (" + Message() + u")!";
        SetMessage(text);
        RaiseException(text);
        return false;
      }
    }
    const TIdType id = GetParentTreeId(Key, false, false);
    if (IsTIdStringEmpty(id)) return false;
    (void)RemoveKeyFromCache(Key);
    (void)SetDatabaseChangeState();
    // Rows are the node, then its descendants breadth-first. Deleting in reverse removes children
    // before their parents.
    std::vector<TIdType> rows{id};
    std::vector<TIdType> idlessParents;
    CollectSubtreeRows(id, rows, idlessParents);
    const std::string& t = Table();
    // Rows without an ID cannot be deleted by ID, so they are deleted by parent first.
    for (const TIdType& parent : idlessParents) {
      const std::scoped_lock guard(databaseLock_);
      connection_.Execute(
          "DELETE FROM " + t + " WHERE PARENTID = :PARENTID AND (ID IS NULL OR ID = :EMPTYID)",
          {{"PARENTID", IdParam(parent)}, {"EMPTYID", TextValue(u"")}});
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const std::scoped_lock guard(databaseLock_);
      connection_.Execute("DELETE FROM " + t + " WHERE ID = :ID", {{"ID", IdParam(*it)}});
    }
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

void TzoConfigManager::CollectSubtreeRows(const TIdType& nodeId, std::vector<TIdType>& rows,
                                          std::vector<TIdType>& idlessParents) {
  // Each node is read once, so a parent chain that loops back into the subtree ends the walk.
  std::unordered_set<TIdType> seen(rows.begin(), rows.end());
  seen.insert(nodeId);
  std::vector<TIdType> nodes{nodeId};
  const std::string sql =
      "SELECT ID,PARENTID,DATATYPE,KEYNAME FROM " + Table() + " WHERE PARENTID = :PARENTID";
  // nodes grows inside the loop and serves as a breadth-first queue; only TREE rows are queued for
  // descent.
  for (size_t next = 0; next < nodes.size(); ++next) {
    platform::DbResult found;
    {
      const std::scoped_lock guard(databaseLock_);
      found = connection_.Query(sql, {{"PARENTID", IdParam(nodes[next])}});
    }
    bool idless = false;
    for (size_t r = 0; r < found.RecordCount(); ++r) {
      const TIdType id = ToIdType(StringToAnsi(TrimView(found.Field(r, "ID").AsString())));
      if (id.empty()) {
        idless = true;
        continue;
      }
      if (!seen.insert(id).second) continue;
      rows.push_back(id);
      if (TrimView(found.Field(r, "DATATYPE").AsString()) == kTree) nodes.push_back(id);
    }
    if (idless) idlessParents.push_back(nodes[next]);
  }
}

// ---- permission objects ----

bool TzoConfigManager::PublishPermissionObjects(StringView SourcePath, StringView PermissionObject,
                                                bool SingleInstance, bool CheckActiveState) {
  const String target = String(kPermissionObjectsKey) + String(PermissionObject);
  TConfigNodes sources;
  TConfigNodes targets;
  if (!GetRecursiveChildNodes(SourcePath, sources, true, true, false)) return false;
  if (!GetRecursiveChildNodes(target, targets, true, true, false)) return false;
  const auto active = [&](const TConfigNode& source) {
    return !CheckActiveState || ReadBool(source.Key, u"Active", true);
  };
  // A target entry with no matching active source is deleted, unless its SessionToken is
  // non-blank.
  for (const TConfigNode& entry : targets) {
    const auto match = std::find_if(sources.begin(), sources.end(),
                                    [&](const TConfigNode& s) { return s.RelKey == entry.RelKey; });
    if (match != sources.end() && active(*match)) continue;
    if (TrimView(ReadText(entry.Key, u"SessionToken", u"")).empty()) (void)DeleteConfigTree(entry.Key);
  }
  for (const TConfigNode& source : sources) {
    // A source's own SingleInstance value overrides the argument, which serves only as the
    // default.
    const bool single = ReadBool(source.Key, u"SingleInstance", SingleInstance);
    if (!active(source)) continue;
    const String node = target + u"/" + source.RelKey;
    (void)SetConfigValue(node, u"Roles", Variant::WideText(ReadText(source.Key, u"Roles", u"")));
    (void)SetConfigValue(node, u"SingleInstance", Variant(single));
  }
  return true;
}

// ---- renames ----

bool TzoConfigManager::RenameKeyById(const TIdType& KeyId, StringView NewName) {
  try {
    // A blank name is refused before any cache entry is dropped.
    if (TrimView(NewName).empty()) throw Exception(std::string(kMsgEmptyNodeName));
    // "a%2Fb" is stored as the key name "a/b".
    const String name = DecodeKeyPart(NewName);
    // Keys cached below the old name would still lead to the moved nodes.
    const String oldKey = GetKeyNameByNodeId(KeyId);
    (void)RemoveKeyIdFromCache(KeyId);
    if (!oldKey.empty()) (void)RemoveKeyFromCache(oldKey);
    (void)SetDatabaseChangeState();
    const std::string& t = Table();
    const std::scoped_lock guard(databaseLock_);
    // Counts siblings under the same parent that carry the new name; the node itself counts, so
    // renaming it to its current name returns false.
    const platform::DbResult count = connection_.Query(
        "SELECT COUNT(*) AS KEYNAMECOUNT FROM " + t + " WHERE PARENTID = (SELECT PARENTID FROM " + t +
            " WHERE ID = :ID) AND KEYNAME = :KEYNAME",
        {{"ID", IdParam(KeyId)}, {"KEYNAME", TextValue(name)}});
    if (!count.Empty() && count.Value(0, 0).AsInteger() != 0) {
      SetMessage(u"configuration node with name " + name + u" already exists!");
      return false;
    }
    connection_.Execute("UPDATE " + t + " SET KEYNAME = :KEYNAME WHERE ID = :ID",
                        {{"KEYNAME", TextValue(name)}, {"ID", IdParam(KeyId)}});
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::RenameKey(StringView Key, StringView NewName) {
  TIdType id;
  try {
    id = GetParentTreeId(Key, false, false);
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
  // An unresolved key returns false without a rename.
  if (IsTIdStringEmpty(id)) return false;
  return RenameKeyById(id, NewName);
}

// ---- search ----

bool TzoConfigManager::Search(StringView Value, int32_t MaxHits, TSearchResults& Results) {
  try {
    String pattern(Value);
    // "*" becomes the SQL wildcard. "ab" becomes "%ab%", "a*" stays "a%", and an empty value
    // becomes "%", which matches every row but BINARY ones.
    std::replace(pattern.begin(), pattern.end(), u'*', u'%');
    if (pattern.empty()) pattern = u"%";
    if (pattern.find(u'%') == String::npos) pattern = u"%" + pattern + u"%";
    String searched = pattern;
    // The pattern without wildcards is what Excerpt looks for.
    std::erase(searched, u'%');

    Results.clear();
    {
      const std::scoped_lock guard(databaseLock_);
      const platform::DbResult rows = connection_.Query(
          "SELECT ID,KEYNAME,KEYVALUE,DATATYPE FROM " + Table() +
              " WHERE (KEYNAME LIKE :QUERYVAL1 OR KEYVALUE LIKE :QUERYVAL2) AND (DATATYPE <> :DATATYPEVAL) "
              "ORDER BY KEYNAME",
          {{"QUERYVAL1", TextValue(pattern)},
           {"QUERYVAL2", TextValue(pattern)},
           {"DATATYPEVAL", TextValue(u"BINARY")}});
      for (size_t r = 0; r < rows.RecordCount(); ++r) {
        // A MaxHits of 0 or less means no limit.
        if (MaxHits > 0 && Results.size() >= static_cast<size_t>(MaxHits)) break;
        TSearchResult hit;
        hit.Id = ToIdType(rows.Field(r, "ID").AsText());
        // Node rows (TREE) keep an empty Name.
        if (TrimView(rows.Field(r, "DATATYPE").AsString()) != kTree)
          hit.Name = rows.Field(r, "KEYNAME").AsString();
        hit.Value = Excerpt(rows.Field(r, "KEYVALUE").AsString(), searched);
        Results.push_back(std::move(hit));
      }
    }
    // Keys are resolved after the query's lock scope ends, with one lookup per hit.
    for (TSearchResult& hit : Results) hit.Key = Convert2VisKey(GetKeyNameByNodeId(hit.Id));
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

}  // namespace zo
