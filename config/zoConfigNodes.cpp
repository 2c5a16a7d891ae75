// zoConfigNodes.cpp: child node listings and node property lists of the tree (config).
// Members of TzoConfigManager (zoConfigManager.h). Subtree listings read the whole subtree with one
// recursive statement (UNION, so a parent chain that loops ends the recursion) and walk it in
// memory, where a visited set keeps a looping chain from being listed twice.
#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "config/zoConfigManager.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

// DATATYPE value that marks a row as a tree node. Child listings select only these rows, and
// property listings exclude them.
constexpr StringView kTree = u"TREE";
// DATATYPE excluded from property listings when values are read but binaries are not wanted.
constexpr StringView kBinary = u"BINARY";
// DataType texts are cut to this many characters, both when read from a row and when taken from a
// Variant's type name.
constexpr size_t kDataTypeMaxLength = 8;
constexpr std::string_view kMsgUnsupportedDatabaseType = "unsupported database type";
// Callers append the manager's Message() and a closing ")" to this prefix.
constexpr std::string_view kMsgChildNodesFailed = "getchildnodes operation failed (";

platform::DbValue TextValue(StringView text) { return platform::DbValue::Text(text); }

// Codes 0 to 32 removed at both ends.
StringView Trim(StringView text) {
  // Example: " ab\t" gives "ab", and an all-blank text gives an empty view. The result points into
  // text, so callers copy it into a String before text goes away.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  return text.substr(begin, end - begin);
}

uint32_t NumberOf(StringView text) {
  // 0 is passed as the fallback argument of StrToInt. The result serves as the numeric sort key
  // SORTLN.
  return static_cast<uint32_t>(TzoConversion::StrToInt(text, 0));
}

String TypeNameOf(const Variant& value) {
  // The same length cut as a DataType read from the table, so list entries built in memory and
  // read from rows compare alike.
  String name = TzoTypes::GetVarTypeStr(TzoTypes::GetVarType(value));
  if (name.size() > kDataTypeMaxLength) name.resize(kDataTypeMaxLength);
  return name;
}

// prefix followed by "%", with the LIKE wildcards and the escape character of prefix taken literally.
String PrefixPattern(StringView prefix) {
  String out;
  // Example: "a_b" gives "a\_b%". The extra 2 covers the trailing "%" and one escape.
  out.reserve(prefix.size() + 2);
  for (const char16_t c : prefix) {
    if (c == u'\\' || c == u'%' || c == u'_') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'%');
  return out;
}

// Reads digits at text[pos..pos+count); false when they are not all digits.
bool ReadDigits(std::string_view text, size_t pos, size_t count, int32_t& out) {
  // The range check comes before from_chars, so a short text fails instead of reading past its
  // end.
  if (pos + count > text.size()) return false;
  const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + count, out);
  // All count characters must be consumed, so "2x" in a 2-digit field is rejected.
  return ec == std::errc() && end == text.data() + pos + count;
}

// CHANGEDATE as either back-end returns it: "yyyy-mm-dd hh:nn:ss[.fff...]" (or a "T" in the
// middle); 0 for NULL and for a text of another shape.
TDateTime ChangeDateOf(const platform::DbValue& value) {
  const std::string_view text = value.AsText();
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  // Fixed positions: year at 0-3, month at 5-6, day at 8-9. The separators at 4 and 7 are not
  // checked.
  if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) || !ReadDigits(text, 8, 2, day)) return 0;
  TDateTime date = 0;
  // An impossible calendar date yields 0, the same as a NULL or a text of another shape.
  if (!TzoDateTime::TryEncodeDate(year, month, day, date)) return 0;
  // The time needs at least 19 characters. The character at 10 is not checked, so both a space and
  // a "T" pass.
  if (text.size() >= 19 && ReadDigits(text, 11, 2, hour) && ReadDigits(text, 14, 2, minute) &&
      ReadDigits(text, 17, 2, second)) {
    // A fraction is read only when a "." sits at 19 and at least one character follows it.
    if (text.size() > 20 && text[19] == '.') {
      size_t digits = 0;
      int32_t scale = 100;
      // At most three digits are read, each weighted 100, 10, 1. Example: ".25" gives 250 ms, and
      // ".1234" gives 123 ms. Further digits are dropped, not rounded.
      for (size_t i = 20; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3; ++i, ++digits) {
        milli += (text[i] - '0') * scale;
        scale /= 10;
      }
    }
    TDateTime time = 0;
    // An invalid time is ignored, leaving the date alone.
    if (TzoDateTime::TryEncodeTime(hour, minute, second, milli, time)) date += time;
  }
  return date;
}

// The column indexes of a values statement (absent columns stay empty).
struct ValueColumns {
  // FieldIndex yields an empty optional for a column the statement did not select, such as
  // KEYVALUE without values or the V2 columns. TextAt then gives an empty text.
  explicit ValueColumns(const platform::DbResult& rows)
      : id(rows.FieldIndex("ID")),
        parentId(rows.FieldIndex("PARENTID")),
        dataType(rows.FieldIndex("DATATYPE")),
        keyName(rows.FieldIndex("KEYNAME")),
        keyValue(rows.FieldIndex("KEYVALUE")),
        dimension(rows.FieldIndex("DIMENSION")),
        changeUser(rows.FieldIndex("CHANGEUSER")),
        changeDate(rows.FieldIndex("CHANGEDATE")) {}
  std::optional<size_t> id, parentId, dataType, keyName, keyValue, dimension, changeUser, changeDate;
};

String TextAt(const platform::DbResult& rows, size_t row, const std::optional<size_t>& column) {
  // An absent column reads as an empty String rather than failing.
  return column ? rows.Value(row, *column).AsString() : String();
}

// Fills p from a row of a values statement.
void FillProperty(TProperty& p, const platform::DbResult& rows, const ValueColumns& c, size_t row,
                  const String& path, TTableStructureType structure, bool WithValues, bool Raw) {
  // The trimmed name feeds both sort keys. SORTL, the upper-case form, is what GetPropertyIdByName
  // matches against.
  p.Name = String(Trim(TextAt(rows, row, c.keyName)));
  p.SubName.clear();
  p.SORTL = UpperCaseText(p.Name);
  p.SORTLN = NumberOf(p.Name);
  // Without an ID column the id is built from an empty text.
  p.Id = ToIdType(c.id ? rows.Value(row, *c.id).AsText() : std::string());
  // The untrimmed, uncut text is kept for StrToVarExt below, while p.DataType stores the trimmed
  // form cut to 8 characters.
  const String dataType = TextAt(rows, row, c.dataType);
  p.DataType = String(Trim(dataType).substr(0, kDataTypeMaxLength));
  p.Values.clear();
  p.Path = path;
  // ValuesSql selects DIMENSION, CHANGEUSER and CHANGEDATE only for TST_V2, so other structures
  // reset these fields.
  if (structure == TST_V2) {
    p.User = String(Trim(TextAt(rows, row, c.changeUser)));
    p.Changed = c.changeDate ? ChangeDateOf(rows.Value(row, *c.changeDate)) : 0;
    p.Dimension = String(Trim(TextAt(rows, row, c.dimension)));
  } else {
    p.User.clear();
    p.Changed = 0;
    p.Dimension.clear();
  }
  // Three value modes: Null when values were not selected, the stored text as is for Raw, and
  // otherwise a Variant converted by the row's data type.
  if (!WithValues) {
    p.Value = Variant::Null();
  } else if (Raw) {
    p.Value = Variant::WideText(TextAt(rows, row, c.keyValue));
  } else {
    p.Value = TzoTypes::StrToVarExt(TextAt(rows, row, c.keyValue), dataType);
  }
}

// The values statement of a node listing: the column list by structure and flags and the condition
// on the value rows (the node's own, or those of a subtree when parentSet is given).
std::string ValuesSql(const std::string& table, TTableStructureType structure, bool withValues, bool withBinaries,
                      bool withPrefix, std::string_view parentSet) {
  // The column list varies with the flags. ValueColumns looks the columns up by name, so the
  // varying order does not matter.
  std::string sql = "SELECT v.ID, v.PARENTID, v.DATATYPE, v.KEYNAME";
  if (withValues) sql += ", v.KEYVALUE";
  if (structure == TST_V2) sql += ", v.DIMENSION, v.CHANGEUSER, v.CHANGEDATE";
  sql += " FROM " + table + " v WHERE ";
  // parentSet is inserted verbatim as a subquery. The caller must bind PARENTID only when
  // parentSet is empty, DATATYPE always, BINDATATYPE under the condition below, and NAMEPREFIX
  // when withPrefix is set.
  sql += parentSet.empty() ? std::string("v.PARENTID = :PARENTID") : "v.PARENTID IN (" + std::string(parentSet) + ")";
  // Leaves out tree-node rows, so only property rows remain.
  sql += " AND NOT(v.DATATYPE = :DATATYPE)";
  if (withValues && !withBinaries) sql += " AND NOT(v.DATATYPE = :BINDATATYPE)";
  // In SQL this reads ESCAPE '\', matching the backslash that PrefixPattern puts before literal
  // wildcards.
  if (withPrefix) sql += " AND v.KEYNAME LIKE :NAMEPREFIX ESCAPE '\\'";
  return sql + " ORDER BY v.KEYNAME";
}

// The statement that tells whether a node has a child node, by server kind.
std::string ChildExistsSql(TzoDatabaseType type, const std::string& table) {
  // Each dialect stops after one row. Any other database type throws, which ChildNodesExistsFast
  // catches and turns into false.
  switch (type) {
    case zoDBT_MSSQL:
      return "SELECT TOP 1 ID FROM " + table + " WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE";
    case zoDBT_MySQL:
      return "SELECT ID FROM " + table + " WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE LIMIT 0,1";
    case zoDBT_Oracle:
      return "SELECT ID FROM " + table + " WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE AND ROWNUM <= 1";
    case zoDBT_SQLite:
    case zoDBT_PostgreSQL:
      return "SELECT ID FROM " + table + " WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE LIMIT 1";
    default:
      throw Exception(std::string(kMsgUnsupportedDatabaseType));
  }
}

// The rows of a child listing (ID, KEYNAME) as nodes below the key ParentKey (internal form).
void AppendNodeRows(const platform::DbResult& rows, StringView ParentKey, TConfigNodes& NodeList) {
  // ParentKey must end with "/" or be empty. Example: parent "a/" and name "b" give Key "a/b/",
  // and a root name "b" gives "b/".
  NodeList.reserve(NodeList.size() + rows.RecordCount());
  for (size_t i = 0; i < rows.RecordCount(); ++i) {
    TConfigNode node;
    node.Name = TzoConfigManager::EncodeKeyPart(rows.Field(i, "KEYNAME").AsString());
    node.Key = String(ParentKey) + node.Name + u"/";
    node.RelKey = node.Name;
    node.Id = ToIdType(rows.Field(i, "ID").AsText());
    NodeList.push_back(std::move(node));
  }
}

}  // namespace

// ---- child node listings ----

bool TzoConfigManager::GetChildNodes(StringView Key, TConfigNodes& NodeList, bool Create) {
  // Cleared first, so every failure path leaves an empty list.
  NodeList.clear();
  try {
    const TIdType id = GetParentTreeId(Key, Create, false);
    // No id: with Create this counts as a failure. Without Create a missing node is simply empty,
    // so the call succeeds with no entries.
    if (IsTIdStringEmpty(id)) {
      if (Create) return false;
      SetMessage(u"");
      return true;
    }
    // The prepared key is the prefix of every child Key built by AppendNodeRows.
    const String parentKey = PrepareKey(Key);
    {
      // The lock covers only the query and the copying of rows. The cache updates below run after
      // it is released.
      const std::scoped_lock guard(databaseLock_);
      const platform::DbResult rows = connection_.Query(
          "SELECT ID,KEYNAME FROM " + Table() + " WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE ORDER BY KEYNAME",
          {{"PARENTID", IdParam(id)}, {"DATATYPE", TextValue(kTree)}});
      AppendNodeRows(rows, parentKey, NodeList);
    }
    // Each listed child's key-to-id pair goes to the cache; the result of SetCacheKeyId is not
    // used.
    for (const TConfigNode& node : NodeList) (void)SetCacheKeyId(node.Key, node.Id);
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    NodeList.clear();
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::GetRootNodes(TConfigNodes& NodeList) {
  NodeList.clear();
  try {
    {
      const std::scoped_lock guard(databaseLock_);
      // Root rows may carry an empty text or NULL as PARENTID, so both are matched.
      const platform::DbResult rows =
          connection_.Query("SELECT ID,KEYNAME FROM " + Table() +
                                " WHERE (PARENTID = :PARENTID OR PARENTID IS NULL) AND DATATYPE = :DATATYPE "
                                "ORDER BY KEYNAME",
                            {{"PARENTID", TextValue(u"")}, {"DATATYPE", TextValue(kTree)}});
      AppendNodeRows(rows, u"", NodeList);
    }
    for (const TConfigNode& node : NodeList) (void)SetCacheKeyId(node.Key, node.Id);
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    NodeList.clear();
    Fail(e);
    return false;
  }
}

// The id is looked up with creation allowed. An exception from the lookup goes to Fail, and an
// empty id, for whatever reason, becomes one exception carrying the getchildnodes prefix and
// Message().
TIdType TzoConfigManager::SubtreeRootId(const String& rootKey) {
  TIdType id;
  try {
    id = GetParentTreeId(rootKey, true, false);
  } catch (const std::exception& e) {
    Fail(e);
  }
  if (IsTIdStringEmpty(id)) throw Exception(std::string(kMsgChildNodesFailed) + StringToUtf8(Message()) + ")");
  return id;
}

// Fetches every tree node below rootId with one query and builds a parent-to-children map. It then
// walks the map depth-first with an explicit stack. The output is in pre-order: each node is
// followed by its own subtree, siblings are in KEYNAME order, direct children of the root have
// level 1, and leaf means the node has no tree-node children.
std::vector<TzoConfigManager::SubtreeNode> TzoConfigManager::ListSubtree(const String& rootKey,
                                                                         const TIdType& rootId) {
  struct Row {
    TIdType id;
    String name;
  };
  std::unordered_map<TIdType, std::vector<Row>> children;
  try {
    const std::string& t = Table();
    const std::scoped_lock guard(databaseLock_);
    // The anchor takes the root's direct children, not the root itself, so the root never appears
    // in the output.
    const platform::DbResult rows = connection_.Query(
        "WITH RECURSIVE zo_sub(ID, PARENTID, KEYNAME) AS (SELECT ID, PARENTID, KEYNAME FROM " + t +
            " WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE UNION SELECT c.ID, c.PARENTID, c.KEYNAME FROM " +
            t +
            " c INNER JOIN zo_sub s ON c.PARENTID = s.ID WHERE c.DATATYPE = :DATATYPE) "
            "SELECT ID, PARENTID, KEYNAME FROM zo_sub ORDER BY KEYNAME",
        {{"PARENTID", IdParam(rootId)}, {"DATATYPE", TextValue(kTree)}});
    // The global KEYNAME order leaves each parent's children in KEYNAME order.
    for (size_t i = 0; i < rows.RecordCount(); ++i) {
      // Columns by position, following the SELECT: 0 is ID, 1 is PARENTID, 2 is KEYNAME.
      children[ToIdType(rows.Value(i, 1).AsText())].push_back(
          Row{ToIdType(rows.Value(i, 0).AsText()), rows.Value(i, 2).AsString()});
    }
  } catch (const std::exception& e) {
    Fail(e);
    throw Exception(std::string(kMsgChildNodesFailed) + StringToUtf8(Message()) + ")");
  }

  std::vector<SubtreeNode> out;
  // Seeding with rootId keeps a chain that leads back to the root from listing the root under
  // itself.
  std::unordered_set<TIdType> visited{rootId};
  struct Frame {
    const std::vector<Row>* rows;
    size_t next;
    String key;
    int32_t level;
  };
  std::vector<Frame> stack;
  const auto childrenOf = [&](const TIdType& id) -> const std::vector<Row>* {
    const auto it = children.find(id);
    return it == children.end() ? nullptr : &it->second;
  };
  // A root without tree-node children yields an empty result.
  if (const auto* top = childrenOf(rootId)) stack.push_back(Frame{top, 0, rootKey, 1});
  while (!stack.empty()) {
    // This reference becomes invalid once a frame is pushed, so everything the loop needs from it
    // is read before the push at the end.
    Frame& frame = stack.back();
    // An exhausted frame is dropped, and the walk resumes with the parent frame's next sibling.
    if (frame.next >= frame.rows->size()) {
      stack.pop_back();
      continue;
    }
    // The cursor advances before any descent, so coming back to this frame continues with the next
    // sibling.
    const Row& row = (*frame.rows)[frame.next++];
    // The first path that reaches an id wins. Later occurrences, and the children they would
    // bring, are skipped.
    if (!visited.insert(row.id).second) continue;  // a looping chain or a duplicated id
    SubtreeNode entry;
    entry.node.Id = row.id;
    entry.node.Name = EncodeKeyPart(row.name);
    entry.node.Key = frame.key + entry.node.Name + u"/";
    entry.level = frame.level;
    const auto* below = childrenOf(row.id);
    // A node counts as a leaf only when it has no child rows at all, even if all of those children
    // were already visited.
    entry.leaf = below == nullptr;
    // level and key are copied out now because entry is moved next and frame may dangle after the
    // push.
    const int32_t level = frame.level;
    String key = entry.node.Key;
    out.push_back(std::move(entry));
    // Example: root children A (with child A1) and B give the order A (level 1), A1 (level 2), B
    // (level 1).
    if (below != nullptr) stack.push_back(Frame{below, 0, std::move(key), level + 1});
  }
  // Runs after the database lock was released at the end of the try block.
  for (const SubtreeNode& n : out) (void)SetCacheKeyId(n.node.Key, n.node.Id);
  return out;
}

bool TzoConfigManager::GetRecursiveChildNodes(StringView RootKey, TConfigNodes& NodeList, bool AddParentNodes,
                                              bool AddRootNodes, bool AddRootKey) {
  NodeList.clear();
  try {
    const String k = PrepareKey(RootKey);
    const TIdType rootId = SubtreeRootId(k);
    // The root entry carries the id also when this call created the node.
    if (AddRootKey) NodeList.push_back(TConfigNode{rootId, String(), k, String()});
    for (SubtreeNode& n : ListSubtree(k, rootId)) {
      // With AddParentNodes every node is kept. Otherwise only leaves are kept, and level-1 leaves
      // only with AddRootNodes. Example: with both flags false, a childless direct child is
      // skipped, while a leaf grandchild is kept.
      if (!(AddParentNodes || (n.leaf && (n.level > 1 || AddRootNodes)))) continue;
      // Every Key from ListSubtree starts with k, so cutting k.size() characters leaves the path
      // below the root.
      n.node.RelKey = Convert2NamedRelKey(StringView(n.node.Key).substr(k.size()));
      NodeList.push_back(std::move(n.node));
    }
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    // On failure the list is cleared and the error is raised. false is returned only if
    // RaiseException returns.
    const String text = ErrorText(e);
    SetMessage(text);
    NodeList.clear();
    RaiseException(text);
    return false;
  }
}

bool TzoConfigManager::SortNodes(TConfigNodes& NodeList) {
  // Compares Name code unit by code unit, so it is case-sensitive, unlike the upper-case SORTL
  // used for lookups. Equal names keep their order.
  std::stable_sort(NodeList.begin(), NodeList.end(),
                   [](const TConfigNode& a, const TConfigNode& b) { return a.Name < b.Name; });
  return true;
}

bool TzoConfigManager::ChildNodesExists(StringView Key) {
  TIdType id;
  try {
    // Looked up with creation allowed. A lookup exception goes to Fail and yields false.
    id = GetParentTreeId(Key, true, false);
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
  if (!IsTIdStringEmpty(id)) return ChildNodesExistsFast(id);
  SetMessage(u"");
  return false;
}

bool TzoConfigManager::ChildNodesExistsFast(const TIdType& ParentId) {
  // An empty id answers false at once, without a query and without touching the message.
  if (IsTIdStringEmpty(ParentId)) return false;
  try {
    bool found = false;
    {
      const std::scoped_lock guard(databaseLock_);
      // Any returned row means at least one child node exists.
      found = !connection_
                   .Query(ChildExistsSql(databaseType_, Table()),
                          {{"PARENTID", IdParam(ParentId)}, {"DATATYPE", TextValue(kTree)}})
                   .Empty();
    }
    SetMessage(u"");
    return found;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::NodeExists(StringView Key, bool CanCreate) {
  // Unlike most members here, exceptions from the lookup are not caught.
  return !IsTIdStringEmpty(GetParentTreeId(Key, CanCreate, false));
}

bool TzoConfigManager::IsNodeEmpty(StringView Key) {
  SetMessage(u"");
  try {
    // Only property rows are counted, so a node with child nodes but no properties is empty. A
    // missing node, or a failure, also reports empty.
    const TIdType id = GetParentTreeId(Convert2VisKey(Key), false, false);
    if (IsTIdStringEmpty(id)) return true;
    const std::scoped_lock guard(databaseLock_);
    const platform::DbResult rows =
        connection_.Query("SELECT COUNT(*) AS PROPCOUNT FROM " + Table() +
                              " WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :TREEDATATYPE)",
                          {{"PARENTID", IdParam(id)}, {"TREEDATATYPE", TextValue(kTree)}});
    return rows.Empty() || rows.Field(0, "PROPCOUNT").AsInteger() == 0;
  } catch (const std::exception& e) {
    Fail(e);
    return true;
  }
}

// ---- node properties ----

bool TzoConfigManager::GetNodeProperties(StringView Key, TProperties& Properties, bool WithValues, bool Raw,
                                         bool CanCreate, StringView PropertyPrefix,
                                         AnsiStringView /*ValueSeparator*/, bool ExtendList, bool WithBinaries,
                                         bool AllowDuplicates) {
  SetMessage(u"");
  // With ExtendList the caller's entries stay and new rows are added or merged.
  if (!ExtendList) Properties.clear();
  try {
    const String path = Convert2VisKey(Key);
    const TIdType id = GetParentTreeId(path, CanCreate, false);
    // No id: true when CanCreate is off, since there is nothing to list, and false when it is on,
    // since the node could not be obtained.
    if (IsTIdStringEmpty(id)) return !CanCreate;
    platform::DbParams params{{"PARENTID", IdParam(id)}, {"DATATYPE", TextValue(kTree)}};
    // BINDATATYPE and NAMEPREFIX are bound under exactly the conditions that make ValuesSql use
    // them.
    if (WithValues && !WithBinaries) params.Set("BINDATATYPE", TextValue(kBinary));
    if (!PropertyPrefix.empty()) params.Set("NAMEPREFIX", TextValue(PrefixPattern(PropertyPrefix)));
    platform::DbResult rows;
    {
      const std::scoped_lock guard(databaseLock_);
      rows = connection_.Query(
          ValuesSql(Table(), structure_, WithValues, WithBinaries, !PropertyPrefix.empty(), {}), params);
    }
    // Entries are matched by name through an index, so extending a long list stays linear.
    const ValueColumns columns(rows);
    // Merging matches exact, trimmed names, so case matters. The new index emplaced is the slot
    // the push_back below will fill. Example: with "A" at 0, a row "A" overwrites slot 0, and a
    // second row "B" in the result overwrites the first "B".
    const bool merge = ExtendList && !AllowDuplicates;
    std::unordered_map<String, size_t> byName;
    if (merge) {
      for (size_t i = 0; i < Properties.size(); ++i) byName.emplace(Properties[i].Name, i);
    }
    Properties.reserve(Properties.size() + rows.RecordCount());
    for (size_t r = 0; r < rows.RecordCount(); ++r) {
      TProperty p;
      FillProperty(p, rows, columns, r, path, structure_, WithValues, Raw);
      if (merge) {
        const auto [it, added] = byName.emplace(p.Name, Properties.size());
        if (!added) {
          Properties[it->second] = std::move(p);
          continue;
        }
      }
      Properties.push_back(std::move(p));
    }
    return true;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::GetRecursiveNodeProperties(StringView Key, TProperties& Properties, bool WithValues,
                                                  bool AddRelativePaths) {
  // Entries are appended to the caller's list. first marks where this call's entries begin.
  const size_t first = Properties.size();
  try {
    const String k = PrepareKey(Key);
    const TIdType rootId = SubtreeRootId(k);
    std::vector<SubtreeNode> nodes = ListSubtree(k, rootId);

    platform::DbResult rows;
    {
      const std::string& t = Table();
      // This CTE starts at the root itself, unlike the one in ListSubtree, so the single values
      // statement returns the properties of the root and of every tree node below it.
      const std::string subtree = "WITH RECURSIVE zo_sub(ID) AS (SELECT ID FROM " + t +
                                  " WHERE ID = :ROOTID AND DATATYPE = :DATATYPE UNION SELECT c.ID FROM " + t +
                                  " c INNER JOIN zo_sub s ON c.PARENTID = s.ID WHERE c.DATATYPE = :DATATYPE) ";
      const std::scoped_lock guard(databaseLock_);
      // Binaries are always included, so BINDATATYPE is not bound. The subquery replaces PARENTID,
      // so that is not bound either.
      rows = connection_.Query(subtree + ValuesSql(t, structure_, WithValues, true, false, "SELECT ID FROM zo_sub"),
                               {{"ROOTID", IdParam(rootId)}, {"DATATYPE", TextValue(kTree)}});
    }
    const ValueColumns columns(rows);
    std::unordered_map<TIdType, std::vector<size_t>> byParent;
    // Each parent's rows keep the statement's KEYNAME order.
    for (size_t r = 0; r < rows.RecordCount(); ++r) byParent[ToIdType(rows.Field(r, "PARENTID").AsText())].push_back(r);

    // A node's properties are added with the visible form of its key as Path. A node without
    // properties adds nothing.
    const auto append = [&](const TIdType& id, const String& key) {
      const auto it = byParent.find(id);
      if (it == byParent.end()) return;
      const String path = Convert2VisKey(key);
      for (const size_t r : it->second) {
        TProperty p;
        FillProperty(p, rows, columns, r, path, structure_, WithValues, false);
        Properties.push_back(std::move(p));
      }
    };
    Properties.reserve(Properties.size() + rows.RecordCount());
    // The root's properties come first, then those of each node in ListSubtree's pre-order. Values
    // are converted by type, never raw.
    append(rootId, k);
    for (const SubtreeNode& n : nodes) append(n.node.Id, n.node.Key);

    if (AddRelativePaths) {
      // Only the entries of this call: earlier entries may belong to other keys.
      const size_t cut = Convert2VisKey(k).size();
      // Removes the visible root key's length from the front of each path.
      for (size_t i = first; i < Properties.size(); ++i) Properties[i].Path.erase(0, cut);
    }
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    // Removes only what this call appended and keeps the caller's earlier entries.
    Properties.resize(first);
    const String text = ErrorText(e);
    SetMessage(text);
    RaiseException(text);
    return false;
  }
}

bool TzoConfigManager::GetNodeSubProperties(StringView Key, TProperties& Properties, StringView PropertyPrefix,
                                            bool WithValues, bool NumSort) {
  Properties.clear();
  try {
    TProperties all;
    // The prefix filter runs in the statement. For a missing node GetNodeProperties succeeds with
    // no entries, so the result is an empty list and true.
    if (!GetNodeProperties(Key, all, WithValues, false, false, PropertyPrefix, "", false, true, false)) return false;
    const size_t n = PropertyPrefix.size();
    for (TProperty& p : all) {
      // A property named exactly the prefix has no sub-part and is skipped.
      if (p.Name.size() <= n) continue;
      const char16_t c = p.Name[n];
      const bool separator = c == u' ' || c == u'_';
      StringView rest = Trim(StringView(p.Name).substr(n));
      // Example with prefix "Item": "Item_2" is taken through the separator, giving SubName "2";
      // "Item7" is taken as numeric, giving "7"; "Items" is dropped. With an empty prefix every
      // name is taken.
      const bool taken =
          PropertyPrefix.empty() || (!rest.empty() && (separator || TzoStrings::IsNumeric(rest, false, false)));
      if (!taken) continue;
      // The separator character is cut off. "Item_ " is taken, but ends with an empty SubName.
      if (separator) rest = Trim(StringView(p.Name).substr(n + 1));
      p.SubName = String(rest);
      p.SORTL = UpperCaseText(p.Name);
      // Here the numeric key comes from SubName, whereas FillProperty derived it from the full
      // name.
      p.SORTLN = NumberOf(p.SubName);
      Properties.push_back(std::move(p));
    }
    const bool numbered =
        std::any_of(Properties.begin(), Properties.end(), [](const TProperty& p) { return p.SORTLN > 0; });
    // The sort runs only if some entry has a number above 0. It is stable, so entries with 0 come
    // first in their KEYNAME order.
    if (NumSort && Properties.size() >= 2 && numbered) {
      std::stable_sort(Properties.begin(), Properties.end(),
                       [](const TProperty& a, const TProperty& b) { return a.SORTLN < b.SORTLN; });
    }
    return true;
  } catch (const std::exception& e) {
    const String text = ErrorText(e);
    SetMessage(text);
    RaiseException(text);
    return false;
  }
}

bool TzoConfigManager::SaveNodeProperties(StringView Key, const TProperties& Properties, bool ForceDataType,
                                          bool UsePropertyPath, const TProgressCallBackProc& CallBack) {
  SetMessage(u"");
  try {
    const String key = Convert2VisKey(Key);
    bool allWritten = true;
    String failure;
    for (const TProperty& p : Properties) {
      // Without UsePropertyPath every property goes to key. With it, the property's Path is
      // appended to key, or used alone when key is empty.
      const String target = !UsePropertyPath ? key : key.empty() ? p.Path : key + p.Path;
      // The callback sees each target before its write is attempted.
      if (CallBack) CallBack(target + u"/" + p.Name);
      const bool written = ForceDataType ? SetConfigValue(target, p.Name, p.Value, StringView(p.DataType))
                                         : SetConfigValue(target, p.Name, p.Value);
      // Writing continues past failures. Only the first failure's message is kept, and an empty
      // failure means every write succeeded.
      if (!written && allWritten) {
        allWritten = false;
        failure = Message();
      }
    }
    // Later writes clear Message again; keep the first failure's text for the caller.
    SetMessage(failure);
    return allWritten;
  } catch (const std::exception& e) {
    const String text = ErrorText(e);
    SetMessage(text);
    RaiseException(text);
    return false;
  }
}

// ---- property lists in memory ----

int32_t TzoConfigManager::GetPropertyIdByName(StringView Name, const TProperties& Properties) {
  // Case-insensitive through SORTL, so an entry whose SORTL was never set cannot be found. The
  // scan is linear and the first match wins.
  const String key = UpperCaseText(Name);
  for (size_t i = 0; i < Properties.size(); ++i) {
    if (Properties[i].SORTL == key) return static_cast<int32_t>(i);
  }
  return -1;
}

Variant TzoConfigManager::GetPropertyValueByName(StringView Name, const Variant& Default, TProperties& Properties,
                                                 bool Extend) {
  const int32_t index = GetPropertyIdByName(Name, Properties);
  if (index >= 0) return Properties[static_cast<size_t>(index)].Value;
  // With Extend, a missing name is added with Default, a new id, the current user and the current
  // time. Default is returned in both cases.
  if (Extend) {
    TProperty p;
    p.Id = TzoStrings::CreateId();
    p.Name = String(Name);
    p.SORTL = UpperCaseText(Name);
    // The number is read from the upper-case name.
    p.SORTLN = NumberOf(p.SORTL);
    p.Value = Default;
    p.DataType = TypeNameOf(Default);
    p.User = Username();
    p.Changed = TzoDateTime::Now();
    Properties.push_back(std::move(p));
  }
  return Default;
}

Variant TzoConfigManager::GetPropertyValueByName(StringView Name, const Variant& Default,
                                                 const TProperties& Properties,
                                                 const TProperties& DefaultProperties) {
  const int32_t index = GetPropertyIdByName(Name, Properties);
  if (index >= 0) return Properties[static_cast<size_t>(index)].Value;
  // Lookup order is the list, then DefaultProperties, then Default.
  const int32_t fallback = GetPropertyIdByName(Name, DefaultProperties);
  return fallback >= 0 ? DefaultProperties[static_cast<size_t>(fallback)].Value : Default;
}

bool TzoConfigManager::SetPropertyValueByName(StringView Name, StringView SubName, const Variant& Value,
                                              TProperties& Properties) {
  // Returns true when an existing entry was updated and false when one was appended. Id, SORTLN
  // and Path are never set here.
  const int32_t index = GetPropertyIdByName(Name, Properties);
  const bool found = index >= 0;
  if (!found) Properties.emplace_back();
  // The reference is taken after emplace_back, so the append cannot invalidate it.
  TProperty& p = found ? Properties[static_cast<size_t>(index)] : Properties.back();
  p.Name = String(Name);
  p.SubName = String(SubName);
  p.SORTL = UpperCaseText(Name);
  p.Value = Value;
  p.DataType = TypeNameOf(Value);
  p.User = Username();
  p.Changed = TzoDateTime::Now();
  return found;
}

bool TzoConfigManager::SetPropertyValueByName(StringView Name, const Variant& Value, TProperties& Properties) {
  return SetPropertyValueByName(Name, StringView(), Value, Properties);
}

// Only the first case-insensitive match is removed.
bool TzoConfigManager::DeletePropertyValueByName(StringView Name, TProperties& Properties) {
  const int32_t index = GetPropertyIdByName(Name, Properties);
  if (index < 0) return false;
  Properties.erase(Properties.begin() + index);
  return true;
}

// ---- context help ----

bool TzoConfigManager::Check4ContextHelp(StringView Key, String& HelpBuffer, TContextHelpArea& CHArea) {
  // The outputs are reset first, so every failure leaves no text and CH_None.
  CHArea = CH_None;
  HelpBuffer.clear();
  try {
    // Runs before the two KId_ lookups below.
    LoadClassNodeIds(false);
    const auto helpText = [&](const TIdType& node) {
      // The node id, converted to text, serves as the key and Key as the value name. An empty or
      // Null value reads as no help.
      const Variant v = GetConfigValue(AnsiToString(node), Key, Variant::Text(u""), false);
      return v.IsEmpty() || v.IsNull() ? String() : TzoTypes::VarToStr(v);
    };
    // The system area wins. The customer area is read only when the system text is empty.
    HelpBuffer = helpText(KId_ClassesContextHelpSys());
    if (!HelpBuffer.empty()) {
      CHArea = CH_System;
    } else {
      HelpBuffer = helpText(KId_ClassesContextHelpCus());
      if (!HelpBuffer.empty()) CHArea = CH_Customer;
    }
    return !HelpBuffer.empty();
  } catch (const std::exception& e) {
    // Unlike the recursive listings, a failure here only sets the message and does not raise.
    SetMessage(ErrorText(e));
    HelpBuffer.clear();
    CHArea = CH_None;
    return false;
  }
}

}  // namespace zo
