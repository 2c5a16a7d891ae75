// zoStringLists.h: finding, replacing, deleting and joining entries of string lists
// (foundation/text).
// TzoStringLists is stateless; the lists passed in belong to the caller.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

// Selectors of the part of an entry "name=value" an operation looks at; any other text selects the
// whole entry (callers pass kWholeEntry).
inline constexpr StringView kNamesPart = u"NAMES";
inline constexpr StringView kValuePart = u"VALUE";
inline constexpr StringView kWholeEntry = u"NAMES_AND_VALUES";

class TzoStringLists {
 public:
  TzoStringLists() = delete;

  // The object of the first entry equal to Key (the list's own comparison); nullptr when none.
  [[nodiscard]] static void* GetObjectByNameFromStringList(StringView Key, const TStrings& StringList);
  // The index of the first (with Inverse the last) entry whose value part equals SearchString
  // (EqualsW with TrimBefore and IgnoreCase); -1 when none does.
  [[nodiscard]] static int32_t FindValueInStringList(StringView SearchString, const TStrings& StringList,
                                                     bool TrimBefore, bool IgnoreCase, bool Inverse);

  // In the selected part of every entry, SearchFlag becomes ReplaceFlag: with WholeWord only a part
  // equal to it as a whole, otherwise every occurrence (IgnoreCase ignores case). Only entries whose
  // part changed are rewritten; setting an empty value removes the entry. This form reads and sets
  // the entry's own value.
  static void ReplaceInStringList(TStrings& StringList, StringView SearchFlag, StringView ReplaceFlag, bool IgnoreCase,
                                  bool WholeWord, StringView StringListElement);
  // The same, reading and setting the value of the first entry with the entry's name.
  static void ReplaceInWideStringList(TStrings& StringList, StringView SearchFlag, StringView ReplaceFlag,
                                      bool IgnoreCase, bool WholeWord, StringView StringListElement);

  // Deletes every entry whose selected part matches SearchFlag: equals it as a whole (WholeWord) or
  // contains it (an empty SearchFlag is contained nowhere). This form reads the entry's own value.
  static void DeleteWhenEqualsInStringList(TStrings& StringList, StringView SearchFlag, bool IgnoreCase,
                                           bool WholeWord, StringView StringListElement);
  // The same, reading the value of the first entry with the entry's name.
  static void DeleteWhenEqualsInWideStringList(TStrings& StringList, StringView SearchFlag, bool IgnoreCase,
                                               bool WholeWord, StringView StringListElement);
  // Keeps the entries whose selected part matches one of the comma-separated values and deletes
  // the others.
  static void DeleteWhenNotEqualsInStringList(TStrings& StringList, StringView SearchFlagCommaSeparated,
                                              bool IgnoreCase, bool WholeWord, StringView StringListElement);

  // Entries BeginIndex to EndIndex (from 0, both included; indexes outside the list select nothing)
  // joined, each followed by CR LF with WithCRLF, the last CR LF removed.
  [[nodiscard]] static String AddValues(const TStrings& List, int32_t BeginIndex, int32_t EndIndex, bool WithCRLF);
  // All entries joined with nothing between them.
  [[nodiscard]] static String GetCompleteContentWithoutCRLFAtEnd(const TStrings& StringList);
  // Deletes every entry that is empty after trimming.
  static void RemoveEmptyLines(TStrings& Strings);
};

}  // namespace zo
