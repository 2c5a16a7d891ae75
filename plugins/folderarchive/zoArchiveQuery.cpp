// zoArchiveQuery.cpp: the folder archive's query language and hit list (plugins/folderarchive).
#include "plugins/folderarchive/zoArchiveQuery.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zo::folderarchive {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// True when text[at..] is the word AND with a blank (or the end) on both sides.
bool IsAndAt(std::string_view text, size_t at) {
  if (at + 3 > text.size()) return false;
  if (Upper(text.substr(at, 3)) != "AND") return false;
  const bool blankBefore = at > 0 && IsBlank(text[at - 1]);
  const bool blankAfter = at + 3 < text.size() && IsBlank(text[at + 3]);
  return blankBefore && blankAfter;
}

QueryCondition ParseCondition(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  const size_t eq = trimmed.find('=');
  const std::string_view name = eq == std::string_view::npos ? std::string_view() : Trim(trimmed.substr(0, eq));
  if (name.empty()) throw ArchiveError("invalid query condition " + std::string(trimmed));
  QueryCondition condition{Upper(name), std::string(Trim(trimmed.substr(eq + 1)))};
  if (condition.Name != "DOCID" && condition.Name.rfind("IDX", 0) != 0) condition.Name = "IDX" + condition.Name;
  return condition;
}

int64_t ReadMaxHits(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > 18) return 0;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// True when name, with its ASCII letters upper-cased, equals upper.
bool EqualsUpper(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// Conditions times index values from which a document's values are looked up through a set rather
// than searched for each condition.
constexpr size_t kSearchedPairs = 4096;

std::string PairKey(std::string_view upperName, std::string_view value) {
  std::string key(upperName);
  key.push_back('\0');
  key.append(value);
  return key;
}

std::string Cell(std::string_view value) {
  std::string out(value);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return out;
}

}  // namespace

ArchiveQuery ParseQuery(std::string_view assq, std::string_view fullText, std::string_view maxHits) {
  ArchiveQuery query;
  query.FullText = Upper(Trim(fullText));
  query.MaxHits = ReadMaxHits(maxHits);
  if (Trim(assq).empty()) return query;
  size_t start = 0;
  for (size_t i = 0; i <= assq.size(); ++i) {
    if (i == assq.size() || IsAndAt(assq, i)) {
      query.Conditions.push_back(ParseCondition(assq.substr(start, i - start)));
      start = i + 3;
      i += 2;
    }
  }
  return query;
}

bool Matches(const ArchiveQuery& query, const StoredDocument& doc) {
  // Many conditions on a document with many values: each looked up once instead of searched.
  std::unordered_set<std::string> pairs;
  if (query.Conditions.size() * doc.Index.size() > kSearchedPairs) {
    for (const NameValue& value : doc.Index) pairs.insert(PairKey(Upper(value.first), value.second));
  }
  for (const QueryCondition& condition : query.Conditions) {
    if (condition.Name == "DOCID") {
      if (doc.DocId != condition.Value) return false;
      continue;
    }
    const bool found =
        !pairs.empty() ? pairs.contains(PairKey(condition.Name, condition.Value))
                       : std::any_of(doc.Index.begin(), doc.Index.end(), [&](const NameValue& value) {
                           return value.second == condition.Value && EqualsUpper(value.first, condition.Name);
                         });
    if (!found) return false;
  }
  if (query.FullText.empty()) return true;
  return std::any_of(doc.Index.begin(), doc.Index.end(),
                     [&](const NameValue& value) { return Upper(value.second).find(query.FullText) != std::string::npos; });
}

HitList RunQuery(const ArchiveQuery& query, const ArchiveStore& store) {
  std::vector<StoredDocument> hits;
  for (const std::string& id : store.List()) {
    if (query.MaxHits > 0 && static_cast<int64_t>(hits.size()) >= query.MaxHits) break;
    StoredDocument doc;
    try {
      doc = store.Load(id);
    } catch (const ArchiveError&) {
      continue;  // a folder that is no readable document is no hit
    }
    if (Matches(query, doc)) hits.push_back(std::move(doc));
  }
  // Columns in the order first met, each found by its name.
  std::vector<std::string> columns;
  std::unordered_map<std::string, size_t> columnOf;
  for (const StoredDocument& doc : hits) {
    for (const NameValue& value : doc.Index) {
      std::string name = Upper(value.first);
      if (!columnOf.contains(name)) {
        columnOf.emplace(name, columns.size());
        columns.push_back(std::move(name));
      }
    }
  }
  HitList list;
  list.Header = "DOCID";
  for (const std::string& column : columns) list.Header += "\t" + Cell(column);
  list.Rows.reserve(hits.size());
  std::vector<const std::string*> cells(columns.size());
  for (const StoredDocument& doc : hits) {
    // The first value of each name fills its column.
    std::fill(cells.begin(), cells.end(), nullptr);
    for (const NameValue& value : doc.Index) {
      const std::string*& cell = cells[columnOf.at(Upper(value.first))];
      if (cell == nullptr) cell = &value.second;
    }
    std::string row = doc.DocId;
    for (const std::string* cell : cells) {
      row += '\t';
      if (cell != nullptr) row += Cell(*cell);
    }
    list.Rows.push_back(std::move(row));
  }
  return list;
}

}  // namespace zo::folderarchive
