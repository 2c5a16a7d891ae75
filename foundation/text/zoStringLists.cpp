// zoStringLists.cpp: finding, replacing, deleting and joining entries of string lists.
#include "foundation/text/zoStringLists.h"

#include <vector>

#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSearch.h"

namespace zo {
namespace {

// Selects which part of an entry a replace or delete reads and writes; kWhole stands for the
// entire entry.
enum class Part { kName, kValue, kWhole };

// The selector is compared exactly and with case, so "names" or kWholeEntry both fall through to
// kWhole.
Part SelectedPart(StringView element) {
  if (element == kNamesPart) return Part::kName;
  if (element == kValuePart) return Part::kValue;
  return Part::kWhole;
}

// The selected part of entry index; firstOfName reads the value of the first entry with its name.
String ReadPart(const TStrings& list, int32_t index, Part part, bool firstOfName) {
  switch (part) {
    case Part::kName:
      return list.Names(index);
    case Part::kValue:
      // With firstOfName, entries "a=1" and "a=2" both read "1", because the lookup goes by name;
      // without it, index 1 reads its own "2".
      return firstOfName ? list.Values(list.Names(index)) : list.ValueFromIndex(index);
    case Part::kWhole:
      break;
  }
  return list.Get(index);
}

void WritePart(TStrings& list, int32_t index, Part part, bool firstOfName, StringView text) {
  switch (part) {
    case Part::kName:
      // The entry is rebuilt from the new name and its old value, so "a=1" renamed to "b" becomes
      // "b=1".
      list.Put(index, String(text) + u"=" + list.ValueFromIndex(index));
      return;
    case Part::kValue:
      if (firstOfName) {
        // The write goes by name and lands on whichever entry the name lookup finds, not
        // necessarily on index.
        list.SetValue(list.Names(index), text);
      } else {
        list.SetValueFromIndex(index, text);
      }
      return;
    case Part::kWhole:
      list.Put(index, String(text));
      return;
  }
}

// WholeWord means the part must equal search as a whole, untrimmed; otherwise containing it
// anywhere is enough, which an empty search never is.
bool Matches(StringView part, StringView search, bool ignoreCase, bool wholeWord) {
  return wholeWord ? StringSearch::EqualsW(part, search, false, ignoreCase)
                   : StringSearch::Contains(part, search, ignoreCase);
}

void Replace(TStrings& list, StringView search, StringView replace, bool ignoreCase, bool wholeWord,
             StringView element, bool firstOfName) {
  const Part part = SelectedPart(element);
  // Count is read again each round because WritePart can remove the entry it sets.
  for (int32_t i = 0; i < list.Count();) {
    const String old = ReadPart(list, i, part, firstOfName);
    String updated;
    if (wholeWord) {
      // In whole-word mode the part is replaced entirely or not at all; "ab" with search "a" stays
      // "ab".
      updated = StringSearch::EqualsW(old, search, false, ignoreCase) ? String(replace) : old;
    } else {
      updated = StringSearch::ReplaceW(old, search, replace, ignoreCase);
    }
    // The count before the write shows whether setting the part removed an entry.
    const int32_t before = list.Count();
    // Unchanged parts are never written back, so entries without a hit are not touched.
    if (updated != old) WritePart(list, i, part, firstOfName, updated);
    // A removed entry stood at or before i, so the next unvisited entry now stands at i.
    if (list.Count() == before) ++i;
  }
}

// Deletes the entries for which doomed(index) holds, from the last to the first.
template <class Doomed>
void DeleteWhere(TStrings& list, Doomed&& doomed) {
  // Indexes are collected first and deleted from the last, so each remaining index still points at
  // its entry; deleting 3 before 1 leaves 1 in place.
  std::vector<int32_t> indexes;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (doomed(i)) indexes.push_back(i);
  }
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) list.Delete(*it);
}

void DeleteEquals(TStrings& list, StringView search, bool ignoreCase, bool wholeWord, StringView element,
                  bool firstOfName) {
  const Part part = SelectedPart(element);
  DeleteWhere(list, [&](int32_t i) { return Matches(ReadPart(list, i, part, firstOfName), search, ignoreCase, wholeWord); });
}

}  // namespace

void* TzoStringLists::GetObjectByNameFromStringList(StringView Key, const TStrings& StringList) {
  // IndexOf uses the list's own comparison; a negative index means no entry.
  const int32_t index = StringList.IndexOf(Key);
  return index < 0 ? nullptr : StringList.Objects(index);
}

int32_t TzoStringLists::FindValueInStringList(StringView SearchString, const TStrings& StringList, bool TrimBefore,
                                              bool IgnoreCase, bool Inverse) {
  const int32_t count = StringList.Count();
  for (int32_t k = 0; k < count; ++k) {
    // With Inverse the walk runs backwards: count 5, k 0 visits i 4, so the last match wins.
    const int32_t i = Inverse ? count - 1 - k : k;
    if (StringSearch::EqualsW(StringList.ValueFromIndex(i), SearchString, TrimBefore, IgnoreCase)) return i;
  }
  return -1;
}

void TzoStringLists::ReplaceInStringList(TStrings& StringList, StringView SearchFlag, StringView ReplaceFlag,
                                         bool IgnoreCase, bool WholeWord, StringView StringListElement) {
  Replace(StringList, SearchFlag, ReplaceFlag, IgnoreCase, WholeWord, StringListElement, false);
}

void TzoStringLists::ReplaceInWideStringList(TStrings& StringList, StringView SearchFlag, StringView ReplaceFlag,
                                             bool IgnoreCase, bool WholeWord, StringView StringListElement) {
  Replace(StringList, SearchFlag, ReplaceFlag, IgnoreCase, WholeWord, StringListElement, true);
}

void TzoStringLists::DeleteWhenEqualsInStringList(TStrings& StringList, StringView SearchFlag, bool IgnoreCase,
                                                  bool WholeWord, StringView StringListElement) {
  DeleteEquals(StringList, SearchFlag, IgnoreCase, WholeWord, StringListElement, false);
}

void TzoStringLists::DeleteWhenEqualsInWideStringList(TStrings& StringList, StringView SearchFlag, bool IgnoreCase,
                                                      bool WholeWord, StringView StringListElement) {
  DeleteEquals(StringList, SearchFlag, IgnoreCase, WholeWord, StringListElement, true);
}

void TzoStringLists::DeleteWhenNotEqualsInStringList(TStrings& StringList, StringView SearchFlagCommaSeparated,
                                                     bool IgnoreCase, bool WholeWord, StringView StringListElement) {
  std::vector<String> values;
  // The comma list is read with quote handling and blank skipping: "a, b" gives "a" and "b". An
  // empty list gives no values, so every entry is deleted.
  strings_detail::ParseDelimited(SearchFlagCommaSeparated, u',', [&](String value) { values.push_back(std::move(value)); });
  const Part part = SelectedPart(StringListElement);
  DeleteWhere(StringList, [&](int32_t i) {
    // This form always reads the entry's own value, never the first one with its name.
    const String text = ReadPart(StringList, i, part, false);
    for (const String& value : values) {
      if (Matches(text, value, IgnoreCase, WholeWord)) return false;
    }
    return true;
  });
}

String TzoStringLists::AddValues(const TStrings& List, int32_t BeginIndex, int32_t EndIndex, bool WithCRLF) {
  String text;
  // BeginIndex below 0 starts at 0: BeginIndex -3 and EndIndex 1 join entries 0 and 1; EndIndex
  // below BeginIndex joins nothing.
  for (int32_t i = BeginIndex < 0 ? 0 : BeginIndex; i <= EndIndex && i < List.Count(); ++i) {
    text += List.Get(i);
    if (WithCRLF) text += u"\r\n";
  }
  // Only the CR LF added after the last entry goes; text is empty when nothing was joined.
  if (WithCRLF && text.ends_with(u"\r\n")) text.resize(text.size() - 2);
  return text;
}

String TzoStringLists::GetCompleteContentWithoutCRLFAtEnd(const TStrings& StringList) {
  String text;
  for (int32_t i = 0; i < StringList.Count(); ++i) text += StringList.Get(i);
  return text;
}

void TzoStringLists::RemoveEmptyLines(TStrings& Strings) {
  for (int32_t i = Strings.Count() - 1; i >= 0; --i) {
    // Walking backwards keeps the unvisited indexes valid after a delete; units 0 to 32 count as
    // blank.
    if (strings_detail::TrimView(StringView(Strings.Get(i))).empty()) Strings.Delete(i);
  }
}

}  // namespace zo
