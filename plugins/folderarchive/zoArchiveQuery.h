// zoArchiveQuery.h: the folder archive's query language and hit list (plugins/folderarchive).
// A query (the ASSQ text) is a list of conditions "name=value" joined by the word AND (any case,
// blanks around it); the empty query matches every document. A condition holds when the document has
// an index value of that name (letter case ignored; "IDX" is put in front of a name that lacks it)
// whose value equals the value exactly; blanks around names and values are dropped. The name DOCID
// compares the document id. FULLTEXT, when not blank, further requires an index value that contains
// it (ASCII letter case ignored). MAXHITS, a whole number above 0, limits the hits; anything else
// means no limit. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/folderarchive/zoArchiveStore.h"

namespace zo::folderarchive {

struct QueryCondition {
  std::string Name;  // upper case, "IDX..." or "DOCID"
  std::string Value;
};

struct ArchiveQuery {
  std::vector<QueryCondition> Conditions;
  std::string FullText;  // upper case; empty: no full-text condition
  int64_t MaxHits = 0;   // 0: no limit
};

// The hit list: a header line naming the columns and one row per hit, columns separated by a tab.
// The columns are DOCID and then every index name of the hits, in the order first met (upper case);
// a document without a value for a column leaves it empty. Tabs, CR and LF in values become blanks.
struct HitList {
  std::string Header;
  std::vector<std::string> Rows;
};

// Throws ArchiveError("invalid query condition " + condition) for a condition without "=" or name.
[[nodiscard]] ArchiveQuery ParseQuery(std::string_view assq, std::string_view fullText, std::string_view maxHits);
[[nodiscard]] bool Matches(const ArchiveQuery& query, const StoredDocument& doc);
// Runs the query over every document of the store, in document id order.
[[nodiscard]] HitList RunQuery(const ArchiveQuery& query, const ArchiveStore& store);

}  // namespace zo::folderarchive
