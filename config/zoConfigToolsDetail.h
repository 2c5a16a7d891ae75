// zoConfigToolsDetail.h: helpers shared by the entry-list and the XML units of TzoConfigTools (config).
// Internal to config/zoConfigTools.cpp and config/zoConfigString.cpp. Stateless.
#pragma once

#include <cstddef>

#include "config/zoConfigTools.h"

namespace zo::config_detail {

inline constexpr char16_t kSep = u'/';

// Text trimmed of codes 0 to 32 at both ends.
[[nodiscard]] StringView TrimmedView(StringView text);
[[nodiscard]] std::string U8(StringView text);
// The lookup key of a path: its element-name form, upper-cased.
[[nodiscard]] String Key(StringView path);
// The codes written as text: 8, 256 and 258.
[[nodiscard]] bool IsTextCode(TVarType code);
// The text of a value of a text code (8-bit text read as Windows-1252).
[[nodiscard]] String TextOf(const Variant& value);
// Non-empty segments of a cleaned path.
[[nodiscard]] TWideStringArray Segments(StringView path);
// True when the segment's element-name form differs from the trimmed segment.
[[nodiscard]] bool IsAltered(StringView segment);
// The first inactive slot at or after hint; a full list doubles (or gets 100 slots). Slots before
// hint must be taken, so a run of additions stays linear.
[[nodiscard]] size_t TakeFreeSlot(TzoConfigList& list, size_t& hint);
// Cuts the list after its last active slot; a list without one keeps its length.
void TrimList(TzoConfigList& list);

}  // namespace zo::config_detail
