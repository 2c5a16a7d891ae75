// zoStringCore.h: the shared rules under the string utilities (foundation/text).
// Internal to the string units: 1-based search, the cut rule, trimming, case folding per code unit,
// splitting and reading caller string lists. Stateless; safe on any thread.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo::strings_detail {

inline constexpr size_t npos = std::string_view::npos;

// Code units up to the blank (codes 0 to 32) are trimmed; bytes compare unsigned.
template <class Ch>
[[nodiscard]] constexpr bool IsTrimmed(Ch c) noexcept {
  return static_cast<std::make_unsigned_t<Ch>>(c) <= 32;
}

template <class Ch>
[[nodiscard]] constexpr std::basic_string_view<Ch> TrimView(std::basic_string_view<Ch> text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}
// The same for owned strings and literals, which a template cannot deduce a view from.
[[nodiscard]] constexpr StringView TrimView(StringView text) noexcept { return TrimView<char16_t>(text); }
[[nodiscard]] constexpr AnsiStringView TrimView(AnsiStringView text) noexcept { return TrimView<char>(text); }

// The cut rule: a position below 1 counts as 1, a position past the end or a count below 1 gives
// the empty piece, a count running past the end stops there. The piece is a view into text.
template <class Ch>
[[nodiscard]] constexpr std::basic_string_view<Ch> Cut(std::basic_string_view<Ch> text, int64_t pos,
                                                       int64_t count) noexcept {
  if (pos < 1) pos = 1;
  if (count < 1 || pos > static_cast<int64_t>(text.size())) return {};
  const size_t start = static_cast<size_t>(pos - 1);
  const size_t available = text.size() - start;
  return text.substr(start, count >= static_cast<int64_t>(available) ? available : static_cast<size_t>(count));
}

// The search: 1-based position of the first occurrence of needle at or after from, exact; 0 when
// the needle or the text is empty, from is below 1, or the needle no longer fits.
template <class Ch>
[[nodiscard]] constexpr int64_t Search(std::basic_string_view<Ch> text, std::basic_string_view<Ch> needle,
                                       int64_t from) noexcept {
  if (needle.empty() || text.empty() || from < 1) return 0;
  const size_t start = static_cast<size_t>(from - 1);
  if (start > text.size() || needle.size() > text.size() - start) return 0;
  const size_t found = text.find(needle, start);
  return found == npos ? 0 : static_cast<int64_t>(found) + 1;
}

// 0-based index of the first occurrence of folded (already mapped by fold) in text at or after
// start, comparing fold(text unit) with the needle unit; npos when none. Needle must not be empty.
template <class Ch, class Fold>
[[nodiscard]] size_t FindFolded(std::basic_string_view<Ch> text, std::basic_string_view<Ch> folded,
                                size_t start, Fold fold) {
  if (folded.empty() || start > text.size() || folded.size() > text.size() - start) return npos;
  const size_t last = text.size() - folded.size();
  const Ch first = folded.front();
  for (size_t i = start; i <= last; ++i) {
    if (fold(text[i]) != first) continue;
    size_t j = 1;
    while (j < folded.size() && fold(text[i + j]) == folded[j]) ++j;
    if (j == folded.size()) return i;
  }
  return npos;
}

// 0-based index of the last occurrence of folded in text; npos when none.
template <class Ch, class Fold>
[[nodiscard]] size_t FindLastFolded(std::basic_string_view<Ch> text, std::basic_string_view<Ch> folded,
                                    Fold fold) {
  if (folded.empty() || folded.size() > text.size()) return npos;
  for (size_t i = text.size() - folded.size() + 1; i-- > 0;) {
    size_t j = 0;
    while (j < folded.size() && fold(text[i + j]) == folded[j]) ++j;
    if (j == folded.size()) return i;
  }
  return npos;
}

// Every occurrence replaced, left to right without overlap, exact. Requires: !search.empty().
template <class Ch>
[[nodiscard]] std::basic_string<Ch> ReplaceAllExact(std::basic_string_view<Ch> content,
                                                    std::basic_string_view<Ch> search,
                                                    std::basic_string_view<Ch> replace) {
  std::basic_string<Ch> out;
  size_t from = 0;
  size_t found = content.find(search);
  if (found == npos) return std::basic_string<Ch>(content);
  out.reserve(content.size() + (replace.size() > search.size() ? replace.size() - search.size() : 0) * 4);
  while (found != npos) {
    out.append(content.substr(from, found - from)).append(replace);
    from = found + search.size();
    found = content.find(search, from);
  }
  out.append(content.substr(from));
  return out;
}

// Number of occurrences, overlapping ones included (each search starts one unit behind the last
// hit); 0 for an empty needle.
template <class Ch>
[[nodiscard]] int CountOverlapping(std::basic_string_view<Ch> text, std::basic_string_view<Ch> needle) noexcept {
  if (needle.empty()) return 0;
  int count = 0;
  for (size_t found = text.find(needle); found != npos; found = text.find(needle, found + 1)) ++count;
  return count;
}

// Calls add(field) for the fields of source between the occurrences of splitAt (left to right,
// without overlap), then for the rest behind the last one; empty fields included. Adds nothing
// for an empty source or an empty splitAt. Returns false when add throws: the loop stops there.
template <class Ch, class Add>
bool SplitFields(std::basic_string_view<Ch> source, std::basic_string_view<Ch> splitAt, Add&& add) {
  if (source.empty() || splitAt.empty()) return true;
  try {
    size_t from = 0;
    for (size_t found = source.find(splitAt); found != npos; found = source.find(splitAt, from)) {
      add(source.substr(from, found - from));
      from = found + splitAt.size();
    }
    add(source.substr(from));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The runtime's delimited-text rule with the double quote as quote character: leading units up to
// the blank are skipped; a quoted entry runs to its closing quote (a doubled quote stands for one);
// any other entry runs to the next unit up to the blank or the delimiter; units up to the blank
// behind an entry are skipped, then one delimiter; a delimiter at the very end adds an empty entry.
template <class Ch, class Add>
void ParseDelimited(std::basic_string_view<Ch> text, Ch delimiter, Add&& add) {
  constexpr Ch kQuote = static_cast<Ch>('"');
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && IsTrimmed(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::basic_string<Ch> entry;
    if (text[i] == kQuote) {
      ++i;
      while (i < n) {
        if (text[i] == kQuote) {
          if (i + 1 < n && text[i + 1] == kQuote) {
            entry.push_back(kQuote);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        entry.push_back(text[i++]);
      }
    } else {
      const size_t begin = i;
      while (i < n && !IsTrimmed(text[i]) && text[i] != delimiter) ++i;
      entry.assign(text.substr(begin, i - begin));
    }
    add(std::move(entry));
    skipBlanks();
    if (i < n && text[i] == delimiter) {
      if (i + 1 == n) add(std::basic_string<Ch>());
      ++i;
      skipBlanks();
    }
  }
}

// A caller's string list read entry by entry: iterable with entries convertible to the view, or
// indexed with Count() and Strings(i) (the string lists) or operator[].
template <class L, class View>
concept IterableTexts = requires(const L& list) {
  { *std::begin(list) } -> std::convertible_to<View>;
  std::end(list);
};
template <class L, class View>
concept NamedIndexTexts = requires(const L& list, int i) {
  { list.Count() } -> std::convertible_to<int>;
  { list.Strings(i) } -> std::convertible_to<View>;
};
template <class L, class View>
concept SubscriptTexts = requires(const L& list, int i) {
  { list.Count() } -> std::convertible_to<int>;
  { list[i] } -> std::convertible_to<View>;
};
template <class L>
concept TextList = IterableTexts<L, StringView> || NamedIndexTexts<L, StringView> || SubscriptTexts<L, StringView>;

// Calls visit(entry) for each entry in list order until visit returns false.
template <TextList L, class Visit>
void ForEachText(const L& list, Visit&& visit) {
  if constexpr (IterableTexts<L, StringView>) {
    for (const auto& entry : list) {
      if (!visit(StringView(entry))) return;
    }
  } else {
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
      if constexpr (NamedIndexTexts<L, StringView>) {
        if (!visit(StringView(list.Strings(i)))) return;
      } else {
        if (!visit(StringView(list[i]))) return;
      }
    }
  }
}

}  // namespace zo::strings_detail
