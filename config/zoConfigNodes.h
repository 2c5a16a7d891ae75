// zoConfigNodes.h: the records of node listings and node property lists (config).
// Plain value types filled by TzoConfigManager's listings (zoConfigManager.h); callers then query
// property lists in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// One entry of a node list.
struct TConfigNode {
  TIdType Id;
  String Name;    // the node's name with "/" written "%2F"
  String Key;     // internal form: the listed node's key + Name + "/"
  String RelKey;  // child listings: Name; subtree listings: the key relative to the root key
};
using TConfigNodes = std::vector<TConfigNode>;

// One value of a node.
struct TProperty {
  TIdType Id;                   // the value row's ID
  String Name;                  // KEYNAME, trimmed
  String SubName;               // the name after a prefix (GetNodeSubProperties); else empty
  String SORTL;                 // Name upper-cased: the search key of the by-name operations
  uint32_t SORTLN = 0;          // Name (or SubName) read as a number, 0 when it is none
  String Dimension;             // DIMENSION, trimmed (tables with change columns only)
  String DataType;              // DATATYPE, trimmed, at most 8 characters
  Variant Value;                // the typed value, the raw text, or Null
  std::vector<Variant> Values;  // emptied by every listing; filled nowhere here
  String User;                  // CHANGEUSER, trimmed
  TDateTime Changed = 0;        // CHANGEDATE; 0 when the table has no change columns
  String Path;                  // the node's key in visible form (or relative to a listed root)
};
using TProperties = std::vector<TProperty>;

// Called by SaveNodeProperties with the visible key and name of each value before it is written.
using TProgressCallBackProc = std::function<void(StringView CurNode)>;

}  // namespace zo
