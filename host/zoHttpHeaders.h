// zoHttpHeaders.h: the header record and the header dictionary of the HTTP model (host).
// OrderedTextDictionary keeps text keys in the order they were first stored; HttpHeaderDictionary
// adds the header case rule on top. Neither is synchronised: one owner thread at a time.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

// One header: the name as the caller spelled it and its value (both 8-bit text).
struct HttpHeader {
  AnsiString Name;
  AnsiString Value;
};

// A dictionary with text keys that iterates in first-insertion order, so rendered header blocks and
// listings are stable. Storing under a present key replaces the value in place. Lookups and stores
// are O(1) on average; the caller normalises keys.
template <class V>
class OrderedTextDictionary {
 public:
  struct Entry {
    String Key;
    V Value;
  };

  // Stores value under key, replacing the value of a present key (its position stays).
  void AddOrSetValue(String key, V value);
  // The value under key, or nullptr; the pointer lives until the next store or Clear.
  [[nodiscard]] const V* Find(const String& key) const;
  void Clear() noexcept {
    entries_.clear();
    index_.clear();
  }
  [[nodiscard]] std::size_t Count() const noexcept { return entries_.size(); }
  // The entries in first-insertion order.
  [[nodiscard]] const std::vector<Entry>& Entries() const noexcept { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<String, std::size_t> index_;
};

// Headers keyed by the upper-cased name (UpperCaseText), so lookups ignore case and the last
// spelling stored for a name wins.
class HttpHeaderDictionary {
 public:
  // Stores {Item as Windows-1252, Value} under the upper-cased Item, replacing an earlier entry.
  void SetHeader(StringView Item, AnsiString Value);
  // The value stored under the upper-cased Item, or empty text.
  [[nodiscard]] AnsiString GetHeader(StringView Item) const;
  // Empties List and adds the Name of every header, in storage order.
  void GetHeaderList(TStrings& List) const;
  void Clear() noexcept { headers_.Clear(); }
  [[nodiscard]] std::size_t Count() const noexcept { return headers_.Count(); }
  // Key (the upper-cased name) and header of every entry, in storage order.
  [[nodiscard]] const std::vector<OrderedTextDictionary<HttpHeader>::Entry>& Entries() const noexcept {
    return headers_.Entries();
  }

 private:
  OrderedTextDictionary<HttpHeader> headers_;
};

// True when text can stand in a header line: no CR, LF or NUL, which would end the line early or
// smuggle a second header into it.
[[nodiscard]] bool IsSafeHeaderText(AnsiStringView text) noexcept;

// ---- inline bodies ----

template <class V>
void OrderedTextDictionary<V>::AddOrSetValue(String key, V value) {
  const auto [at, added] = index_.try_emplace(key, entries_.size());
  if (!added) {
    entries_[at->second].Value = std::move(value);
    return;
  }
  try {
    entries_.push_back(Entry{std::move(key), std::move(value)});
  } catch (...) {
    index_.erase(at);
    throw;
  }
}

template <class V>
const V* OrderedTextDictionary<V>::Find(const String& key) const {
  const auto at = index_.find(key);
  return at == index_.end() ? nullptr : &entries_[at->second].Value;
}

}  // namespace zo
