// zoConfigPathWalk.cpp: the path walk from keys to node ids and back (config).
// Members of TzoConfigManager (zoConfigManager.h).
#include <unordered_set>

#include "config/zoConfigManager.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

constexpr StringView kUnnamed = u"Unnamed";
constexpr StringView kTree = u"TREE";
// Caps the retries of GetParentTreeId whatever CheckADOConnection reports.
constexpr size_t kMaxWalkAttempts = 10;
// A parent chain longer than this is taken as a loop even when no id repeats (a corrupt table).
constexpr size_t kMaxChainDepth = 10000;
// Advisory lock key that serialises node creation among all instances sharing a PostgreSQL tree.
constexpr int64_t kNodeCreationLock = 0x7A6F6E6F6465;  // "zonode"

// The column is read as text and converted to the narrow id type.
TIdType IdOf(const platform::DbValue& value) { return ToIdType(StringToAnsi(value.AsString())); }

// CHANGEDATE as a timestamp text both back-ends read the same way.
platform::DbValue ChangeDateValue(TDateTime date) {
  // Invariant format settings keep the timestamp text independent of the user's locale.
  return platform::DbValue::Text(
      StringView(TzoDateTime::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", date, InvariantFormatSettings())));
}

// The segments of a key in internal form ("a//b/" gives "a", "", "b").
template <class F>
void ForEachSegment(StringView key, F&& visit) {
  // For "a//b/": pos 0 finds slash 1, giving "a" (last false); pos 2 finds slash 2, giving ""; pos
  // 3 finds slash 4, giving "b" with last true (5 >= 5); pos 5 ends the loop. The walk stops early
  // when visit returns false.
  size_t pos = 0;
  while (pos < key.size()) {
    size_t slash = key.find(u'/', pos);
    if (slash == StringView::npos) slash = key.size();
    const bool last = slash + 1 >= key.size();
    if (!visit(key.substr(pos, slash - pos), last)) return;
    pos = slash + 1;
  }
}

}  // namespace

// Cache first, then WalkAttempt. Every exception counts as an attempt, but it counts as a failure
// only when CheckADOConnection returns false. The loop throws once failures reach maxDbRetry_ or
// attempts reach 10.
TIdType TzoConfigManager::GetParentTreeId(StringView Key, bool Create, bool ForceLoad) {
  const String k = PrepareKey(Key);
  uint32_t failures = 0;
  size_t attempts = 0;
  bool prefixCache = CacheEnabled;
  while (true) {
    try {
      if (!ForceLoad) {
        TIdType hit;
        // ForceLoad skips this whole-key lookup; the per-prefix lookups in WalkAttempt still
        // follow prefixCache.
        if (GetCacheKeyId(k, hit, true)) return hit;
      }
      return WalkAttempt(k, Create, prefixCache);
    } catch (const std::exception& e) {
      ++failures;
      ++attempts;
      const String text = ErrorText(e);
      SetMessage(text);
      if (CheckADOConnection()) --failures;
      // The error text is stored again after CheckADOConnection, so it is the message that
      // remains.
      SetMessage(text);
      if (failures >= maxDbRetry_ || attempts >= kMaxWalkAttempts) throw Exception(StringToUtf8(text));
    }
  }
}

// Runs under databaseLock_ for the whole key. It builds the prefix segment by segment, taking ids
// from the cache while the leading prefixes hit, then querying row by row. The result, which may
// be empty, is cached for the full key.
TIdType TzoConfigManager::WalkAttempt(const String& key, bool Create, bool& prefixCache) {
  TIdType id;
  {
    const std::scoped_lock guard(databaseLock_);
    const std::string& t = Table();
    const std::string rootSql =
        "SELECT ID FROM " + t +
        " WHERE KEYNAME = :KEYNAME AND (PARENTID = :PARENTID OR PARENTID IS NULL) AND "
        "DATATYPE = :DATATYPE LIMIT 1";
    const std::string childSql =
        "SELECT ID FROM " + t +
        " WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND DATATYPE = :DATATYPE LIMIT 1";
    String prefix;
    ForEachSegment(key, [&](StringView rawSegment, bool) {
      // Only this walk turns an empty segment into kUnnamed, for both the prefix and the name
      // queried; the DefKeyId overload queries empty names as they are.
      const StringView segment = rawSegment.empty() ? kUnnamed : rawSegment;
      prefix.append(segment).push_back(u'/');
      if (prefixCache) {
        TIdType hit;
        if (GetCacheKeyId(prefix, hit, false)) {
          id = std::move(hit);
          return true;
        }
        // prefixCache is passed by reference, so after the first miss later segments, and later
        // retry attempts, skip the cache.
        prefixCache = false;
      }
      const String name = DecodeKeyPart(segment);
      // With no parent yet, rootSql is used; it also matches rows whose PARENTID is NULL, so a
      // root may be stored either way.
      const platform::DbResult rows = connection_.Query(
          id.empty() ? rootSql : childSql, {{"KEYNAME", platform::DbValue::Text(StringView(name))},
                                            {"PARENTID", IdParam(id)},
                                            {"DATATYPE", platform::DbValue::Text(kTree)}});
      if (!rows.Empty()) {
        id = IdOf(rows.Field(0, "ID"));
        return true;
      }
      // Without Create a missing segment ends the walk with an empty id, and that empty id is what
      // gets cached and returned.
      if (!Create) {
        id.clear();
        return false;
      }
      // FindOrCreateNodeRow repeats the lookup inside a transaction, so a row created meanwhile by
      // another instance is reused instead of duplicated.
      id = FindOrCreateNodeRow(id.empty() ? rootSql : childSql, id, name, TzoStrings::CreateId());
      return true;
    });
  }
  (void)SetCacheKeyId(key, id);
  return id;
}

// Walks without cache or retry and locks per segment. When Create is set and DefKeyId is not
// empty, the last node ends up with DefKeyId as its id, whether it was found or created.
TIdType TzoConfigManager::GetParentTreeId(StringView Key, const TIdType& DefKeyId, bool Create) {
  const String k = PrepareKey(Key);
  TIdType id;
  try {
    const std::string& t = Table();
    const std::string rootSql =
        "SELECT ID FROM " + t +
        " WHERE KEYNAME = :KEYNAME AND (PARENTID = :PARENTID OR PARENTID IS NULL) AND "
        "DATATYPE = :DATATYPE LIMIT 1";
    const std::string childSql =
        "SELECT ID FROM " + t +
        " WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND DATATYPE = :DATATYPE LIMIT 1";
    ForEachSegment(k, [&](StringView segment, bool last) {
      const std::scoped_lock guard(databaseLock_);
      const String name = DecodeKeyPart(segment);
      const platform::DbResult rows = connection_.Query(
          id.empty() ? rootSql : childSql, {{"KEYNAME", platform::DbValue::Text(StringView(name))},
                                            {"PARENTID", IdParam(id)},
                                            {"DATATYPE", platform::DbValue::Text(kTree)}});
      const bool rekey = last && Create && !DefKeyId.empty();
      if (!rows.Empty()) {
        id = IdOf(rows.Field(0, "ID"));
        // Only the row's own ID is changed, together with the change columns when they are kept;
        // this statement touches no PARENTID.
        if (rekey && id != DefKeyId) {
          try {
            ChangeColumns change;
            ExtendRecord(change);
            std::string sql = "UPDATE " + t + " SET ID = :NEWID";
            platform::DbParams params{{"NEWID", IdParam(DefKeyId)}, {"OLDID", IdParam(id)}};
            if (change.set) {
              sql += ", CHANGEUSER = :CHANGEUSER, CHANGEDATE = :CHANGEDATE";
              params.Set("CHANGEUSER", platform::DbValue::Text(StringView(change.user)));
              params.Set("CHANGEDATE", ChangeDateValue(change.date));
            }
            connection_.Execute(sql + " WHERE ID = :OLDID", params);
            id = DefKeyId;
          } catch (const std::exception&) {
            // the found id stays
          }
        }
        return true;
      }
      if (!Create) {
        id.clear();
        return false;
      }
      // A last segment created under rekey receives DefKeyId; every other created node gets a
      // fresh id.
      id = FindOrCreateNodeRow(id.empty() ? rootSql : childSql, id, name,
                               rekey ? DefKeyId : TzoStrings::CreateId());
      return true;
    });
    return id;
  } catch (const std::exception& e) {
    const String text = ErrorText(e);
    SetMessage(text);
    (void)CheckADOConnection();
    SetMessage(text);
    throw Exception(StringToUtf8(text));
  }
}

// Climbs from NodeId through PARENTID and prepends "/" plus the encoded name of each TREE row.
// Starting at a value row thus yields its node's path: node c under b under a gives "/a/b/c".
String TzoConfigManager::GetKeyNameByNodeId(const TIdType& NodeId) {
  try {
    String cached;
    if (GetCacheKeyById(NodeId, cached)) {
      SetMessage(u"");
      // Keys are cached in internal form and converted to the visible form on return.
      return Convert2VisKey(cached);
    }
    String key;
    bool startsAtNode = false;
    {
      const std::scoped_lock guard(databaseLock_);
      const std::string sql =
          "SELECT ID,PARENTID,KEYNAME,DATATYPE FROM " + Table() + " WHERE ID = :NODEID LIMIT 1";
      std::unordered_set<TIdType> visited;
      TIdType id = NodeId;
      bool first = true;
      while (!IsTIdStringEmpty(id)) {
        // A repeated id or a chain beyond kMaxChainDepth returns an empty key with a message,
        // instead of looping.
        if (!visited.insert(id).second || visited.size() > kMaxChainDepth) {
          SetMessage(u"the parent chain of node " + AnsiToString(NodeId) + u" loops");
          return String();
        }
        const platform::DbResult rows = connection_.Query(sql, {{"NODEID", IdParam(id)}});
        // A missing row ends the climb; the key built so far is returned.
        if (rows.Empty()) break;
        const bool isNode = TrimKeyText(rows.Field(0, "DATATYPE").AsString()) == kTree;
        if (first) startsAtNode = isNode;
        first = false;
        if (isNode) key.insert(0, u"/" + EncodeKeyPart(rows.Field(0, "KEYNAME").AsString()));
        id = ToIdType(StringToAnsi(TrimKeyText(rows.Field(0, "PARENTID").AsString())));
      }
    }
    // Only a node's own id may enter the cache: a value row's id would later stand for its node.
    if (startsAtNode) (void)SetCacheKeyId(key, NodeId);
    SetMessage(u"");
    return key;
  } catch (const std::exception& e) {
    // Failures are reported through Fail and give an empty key instead of an exception.
    Fail(e);
    return String();
  }
}

// Joins the caller's transaction if one is open, otherwise runs its own. It returns the id of an
// existing matching row, or newId after inserting it.
TIdType TzoConfigManager::FindOrCreateNodeRow(const std::string& findSql, const TIdType& parentId,
                                              const String& name, const TIdType& newId) {
  const bool ownTransaction = !connection_.InTransaction();
  // SQLite's transaction takes the write lock at its start; PostgreSQL needs an explicit lock.
  if (ownTransaction) connection_.Begin();
  try {
    // pg_advisory_xact_lock is released only at transaction end, so inside a caller's transaction
    // it is held until that caller commits.
    if (connection_.ProviderName() == "PostgreSQL") {
      (void)connection_.Query("SELECT pg_advisory_xact_lock(:LOCKKEY)",
                              {{"LOCKKEY", platform::DbValue::Integer(kNodeCreationLock)}});
    }
    const platform::DbResult rows =
        connection_.Query(findSql, {{"KEYNAME", platform::DbValue::Text(StringView(name))},
                                    {"PARENTID", IdParam(parentId)},
                                    {"DATATYPE", platform::DbValue::Text(kTree)}});
    TIdType id = newId;
    if (rows.Empty()) {
      ChangeColumns change;
      ExtendRecord(change);
      InsertRow(newId, parentId, name, kTree, u"", change);
    } else {
      id = IdOf(rows.Field(0, "ID"));
    }
    if (ownTransaction) connection_.Commit();
    return id;
  } catch (...) {
    // Only a transaction this method began is rolled back; a rollback failure is swallowed and the
    // original exception is rethrown.
    if (ownTransaction && connection_.InTransaction()) {
      try {
        connection_.Rollback();
      } catch (const std::exception&) {
        // the original failure is the one to report
      }
    }
    throw;
  }
}

void TzoConfigManager::InsertRow(const TIdType& id, const TIdType& parentId, StringView keyName,
                                 StringView dataType, StringView keyValue, const ChangeColumns& change) {
  const std::scoped_lock guard(databaseLock_);
  // CHANGEUSER and CHANGEDATE are written only when change.set; otherwise the insert names just
  // the five base columns.
  std::string columns = "ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE";
  std::string values = ":ID, :PARENTID, :KEYNAME, :DATATYPE, :KEYVALUE";
  platform::DbParams params{{"ID", IdParam(id)},
                            {"PARENTID", IdParam(parentId)},
                            {"KEYNAME", platform::DbValue::Text(keyName)},
                            {"DATATYPE", platform::DbValue::Text(dataType)},
                            {"KEYVALUE", platform::DbValue::Text(keyValue)}};
  if (change.set) {
    columns += ", CHANGEUSER, CHANGEDATE";
    values += ", :CHANGEUSER, :CHANGEDATE";
    params.Set("CHANGEUSER", platform::DbValue::Text(StringView(change.user)));
    params.Set("CHANGEDATE", ChangeDateValue(change.date));
  }
  connection_.Execute("INSERT INTO " + Table() + " (" + columns + ") VALUES (" + values + ")", params);
}

void TzoConfigManager::UpdateValueRow(const TIdType& id, StringView keyName, StringView dataType,
                                      StringView keyValue, const ChangeColumns& change) {
  const std::scoped_lock guard(databaseLock_);
  std::string sql =
      "UPDATE " + Table() + " SET KEYNAME = :KEYNAME, DATATYPE = :DATATYPE, KEYVALUE = :KEYVALUE";
  platform::DbParams params{{"ID", IdParam(id)},
                            {"KEYNAME", platform::DbValue::Text(keyName)},
                            {"DATATYPE", platform::DbValue::Text(dataType)},
                            {"KEYVALUE", platform::DbValue::Text(keyValue)},
                            {"TREEDATATYPE", platform::DbValue::Text(kTree)}};
  if (change.set) {
    sql += ", CHANGEUSER = :CHANGEUSER, CHANGEDATE = :CHANGEDATE";
    params.Set("CHANGEUSER", platform::DbValue::Text(StringView(change.user)));
    params.Set("CHANGEDATE", ChangeDateValue(change.date));
  }
  // The DATATYPE condition means an id belonging to a TREE row updates nothing, so node rows are
  // never rewritten as values here.
  connection_.Execute(sql + " WHERE ID = :ID AND NOT DATATYPE = :TREEDATATYPE", params);
}

}  // namespace zo
