// zoArchiveQuery.cpp: the folder archive's query language and hit list (plugins/folderarchive).
#include "plugins/folderarchive/zoArchiveQuery.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "plugins/folderarchive/zoTextSearch.h"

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

// Conditions times index values from which a document's values are looked up by name through a map
// rather than searched for each condition.
constexpr size_t kSearchedPairs = 4096;

// Blanks in place of the bytes that would break a row into columns or lines.
void ToCell(char* bytes, size_t size) {
  std::replace_if(
      bytes, bytes + size, [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
}

std::string Cell(std::string_view value) {
  std::string out(value);
  ToCell(out.data(), out.size());
  return out;
}

// True when the value of entry contains the text of search: searched a piece at a time as it is read, each
// piece holding the end of the one before for a match across the two. The value is read to its end and
// checked, since the answer rests on its bytes.
bool ValueContains(const StoredDocument& doc, const IndexEntry& entry, const FoldedSearch& search) {
  if (entry.Value.Size < search.Size()) return false;
  bool found = false;
  doc.ReadPieces(
      entry, UINT64_MAX,
      [&](std::string_view piece) {
        found = found || search.In(piece);
        return true;
      },
      search.Size() - 1);
  doc.CheckValue(entry);
  return found;
}

// The entries of doc whose value could satisfy condition: its name and its length.
template <class F>
bool AnyCandidate(const std::vector<IndexEntry>& index, const std::vector<size_t>* named,
                  const QueryCondition& condition, F&& test) {
  const auto fits = [&](const IndexEntry& entry) {
    return entry.Value.Size == condition.Value.size() && EqualsUpper(entry.Name, condition.Name) &&
           test(entry);
  };
  if (named == nullptr) return std::any_of(index.begin(), index.end(), fits);
  return std::any_of(named->begin(), named->end(), [&](size_t i) { return fits(index[i]); });
}

// Writes a row into a buffer, cut where the buffer is full, and its terminator when it goes.
class RowWriter {
 public:
  RowWriter(char* out, size_t capacity) : out_(out), room_(capacity - 1) {}
  ~RowWriter() { *out_ = '\0'; }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  // Appends bytes, as a cell (tabs, CR and LF as blanks) unless told; false once the row is full.
  bool Put(std::string_view bytes, bool cell = true) {
    const size_t n = std::min(bytes.size(), room_);
    std::memcpy(out_, bytes.data(), n);
    if (cell) ToCell(out_, n);
    out_ += n;
    room_ -= n;
    return room_ > 0;
  }

 private:
  char* out_;
  size_t room_;
};

// The entry whose value fills each column of the row of Doc: its first of that name, or none. ColumnOf
// gives the column of an entry's name, upper-cased, or npos where no column has that name.
template <class F>
std::vector<const IndexEntry*> RowCells(const StoredDocument& doc, F&& columnOf) {
  std::vector<const IndexEntry*> cells;
  for (const IndexEntry& entry : doc.Index()) {
    const size_t column = columnOf(Upper(entry.Name));
    if (column == std::string::npos) continue;
    if (column >= cells.size()) cells.resize(column + 1, nullptr);
    if (cells[column] == nullptr) cells[column] = &entry;
  }
  return cells;
}

// Calls Show, in order, for each of the Columns columns of which the row of Doc shows anything in a buffer
// of Capacity bytes (RowWriter): the row is the document id, then per column a tab and its cell's value
// (none past the end of Cells), cut where the buffer is full. Show gets the cell where the row shows some
// of its value, else nullptr: then only the column's tab.
template <class F>
void WalkRow(const StoredDocument& doc, const std::vector<const IndexEntry*>& cells, size_t columns,
             size_t capacity, F&& show) {
  const uint64_t room = capacity - 1;
  uint64_t at = doc.DocId().size();
  for (size_t column = 0; column < columns && at < room; ++column) {
    const IndexEntry* const cell = column < cells.size() ? cells[column] : nullptr;
    ++at;  // its tab
    show(at < room ? cell : nullptr);
    if (cell != nullptr) at += cell->Value.Size;
  }
}

}  // namespace

ArchiveQuery ParseQuery(std::string_view assq, std::string_view fullText, std::string_view maxHits) {
  ArchiveQuery query;
  if (std::string text = Upper(Trim(fullText)); !text.empty()) query.FullText.emplace(std::move(text));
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

bool IdMatches(const ArchiveQuery& query, std::string_view docId) {
  return std::all_of(query.Conditions.begin(), query.Conditions.end(),
                     [docId](const QueryCondition& condition) {
                       return condition.Name != "DOCID" || condition.Value == docId;
                     });
}

bool Matches(const ArchiveQuery& query, const StoredDocument& doc) {
  const std::vector<IndexEntry>& index = doc.Index();
  // Many conditions on a document with many values: each name looked up once instead of searched.
  std::unordered_map<std::string, std::vector<size_t>> byName;
  const bool mapped = query.Conditions.size() * index.size() > kSearchedPairs;
  if (mapped) {
    for (size_t i = 0; i < index.size(); ++i) byName[Upper(index[i].Name)].push_back(i);
  }
  static const std::vector<size_t> kNone;
  for (const QueryCondition& condition : query.Conditions) {
    if (condition.Name == "DOCID") continue;  // IdMatches
    const std::vector<size_t>* named = nullptr;
    if (mapped) {
      const auto found = byName.find(condition.Name);
      named = found != byName.end() ? &found->second : &kNone;
    }
    if (!AnyCandidate(index, named, condition,
                      [&](const IndexEntry& entry) { return doc.ValueIs(entry, condition.Value); })) {
      return false;
    }
  }
  if (!query.FullText) return true;
  return std::any_of(index.begin(), index.end(),
                     [&](const IndexEntry& entry) { return ValueContains(doc, entry, *query.FullText); });
}

HitList RunQuery(const ArchiveQuery& query, const ArchiveStore& store, size_t RowCapacity) {
  HitList hits;
  hits.Header = "DOCID";
  for (const std::string& id : store.List()) {
    if (query.MaxHits > 0 && static_cast<int64_t>(hits.DocIds.size()) >= query.MaxHits) break;
    if (!IdMatches(query, id)) continue;
    const std::optional<StoredDocument> doc = store.OpenListed(id);
    if (!doc) continue;
    const bool hit = Matches(query, *doc);
    // Whether a hit or not rests on the names and lengths as much as on the values compared.
    store.CheckStructure(*doc);
    if (!hit) continue;
    // Columns in the order first met, each found by its name.
    const std::vector<const IndexEntry*> cells = RowCells(*doc, [&hits](std::string name) {
      const auto [column, added] = hits.ColumnOf.try_emplace(name, hits.Columns.size());
      if (added) {
        hits.Header += "\t" + Cell(name);
        hits.Columns.push_back(std::move(name));
      }
      return column->second;
    });
    // The row is read when it is asked for, after the query has answered: each value it will show is
    // checked now. The columns of later hits come after the document's own, so where its values stand in
    // the row is known.
    WalkRow(*doc, cells, hits.Columns.size(), RowCapacity, [&doc](const IndexEntry* cell) {
      if (cell != nullptr) doc->CheckValue(*cell);
    });
    hits.DocIds.push_back(id);
  }
  return hits;
}

void WriteRow(const HitList& Hits, size_t Index, const ArchiveStore& Store, char* Out, size_t Capacity) {
  if (Index >= Hits.DocIds.size()) throw ArchiveError("invalid row " + std::to_string(Index));
  try {
    RowWriter row(Out, Capacity);
    if (!row.Put(Hits.DocIds[Index], false)) return;
    const StoredDocument doc = Store.Open(Hits.DocIds[Index]);
    const std::vector<const IndexEntry*> cells = RowCells(doc, [&Hits](const std::string& name) {
      const auto found = Hits.ColumnOf.find(name);
      return found != Hits.ColumnOf.end() ? found->second : std::string::npos;
    });
    WalkRow(doc, cells, Hits.Columns.size(), Capacity, [&doc, &row](const IndexEntry* cell) {
      row.Put("\t", false);
      if (cell != nullptr)
        doc.ReadPieces(*cell, UINT64_MAX, [&row](std::string_view piece) { return row.Put(piece); });
    });
  } catch (const ArchiveError&) {
    *Out = '\0';  // a document changed since the query: none of its bytes go out
    throw;
  }
}

}  // namespace zo::folderarchive
