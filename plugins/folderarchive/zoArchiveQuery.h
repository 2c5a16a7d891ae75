// zoArchiveQuery.h: the folder archive's query language and hit list (plugins/folderarchive).
// A query (the ASSQ text) is a list of conditions "name=value" joined by the word AND (any case,
// blanks around it); the empty query matches every document. A condition holds when the document has
// an index value of that name (letter case ignored; "IDX" is put in front of a name that lacks it)
// whose value equals the value exactly; blanks around names and values are dropped. The name DOCID
// compares the document id. FULLTEXT, when not blank, further requires an index value that contains
// it (ASCII letter case ignored). MAXHITS, a whole number above 0, limits the hits; anything else
// means no limit. A query reads of each document its listing and only the values whose name and
// length could satisfy a condition (all of them for FULLTEXT), so its cost grows with the documents
// and their index entries, not with the bytes of values it does not compare; a hit's row is read from
// its document when it is asked for. What a query reads is checked against the document's checksums
// (zoStoredDocument.h): the listing as it is read, each value it compares whole, and each value a hit's
// row will show before the hit is counted. Stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugins/folderarchive/zoArchiveStore.h"
#include "plugins/folderarchive/zoTextSearch.h"

namespace zo::folderarchive {

struct QueryCondition {
  std::string Name;  // upper case, "IDX..." or "DOCID"
  std::string Value;
};

struct ArchiveQuery {
  std::vector<QueryCondition> Conditions;
  std::optional<FoldedSearch> FullText;  // made once for every document; none: no full-text condition
  int64_t MaxHits = 0;   // 0: no limit
};

// The hits of a query. Its columns are DOCID and then every index name of the hits, in the order first
// met (upper case); a row is the document id followed by the document's first value of each column
// (empty where it has none), separated by tabs; tabs, CR and LF in values become blanks.
struct HitList {
  std::string Header;                // the columns, separated by tabs
  std::vector<std::string> DocIds;   // the hits, in document id order
  std::vector<std::string> Columns;  // the index names after DOCID
  std::unordered_map<std::string, size_t> ColumnOf;
};

// Throws ArchiveError("invalid query condition " + condition) for a condition without "=" or name.
[[nodiscard]] ArchiveQuery ParseQuery(std::string_view assq, std::string_view fullText, std::string_view maxHits);
// True unless a DOCID condition names another document.
[[nodiscard]] bool IdMatches(const ArchiveQuery& query, std::string_view docId);
// True when doc, whose id IdMatches, meets the other conditions. Throws ArchiveError when a value it
// compares does not agree with its checksum.
[[nodiscard]] bool Matches(const ArchiveQuery& query, const StoredDocument& doc);
// Runs the query over every document of the store, in document id order; an entry of the archive folder
// that is no folder is no hit. Checks the values each hit's row will show in a buffer of RowCapacity
// bytes. Throws ArchiveError for a document that cannot be read or does not agree with its checksums,
// "document.txt of <id> is damaged".
[[nodiscard]] HitList RunQuery(const ArchiveQuery& query, const ArchiveStore& store, size_t RowCapacity);
// Writes row Index of Hits, read from its document, zero-terminated into Out, which holds Capacity
// bytes; a longer row is cut to fit, and what is cut away is not read. Throws ArchiveError for an
// index that is no row, and with an empty row for a document that can no longer be read as the query
// read it. Requires: Capacity > 0.
void WriteRow(const HitList& Hits, size_t Index, const ArchiveStore& Store, char* Out, size_t Capacity);

}  // namespace zo::folderarchive
