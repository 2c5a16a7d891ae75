// zoSortableStringLists.h: the hashed object list, a dictionary from text keys to objects
// (foundation/text).
// A list belongs to one thread at a time; it keeps no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoText.h"

namespace zo {

// The orders of TzoObjectHashList::SortW.
enum class TSORT_TYPE : uint8_t {
  NUMBER,
  ALPHA_NUM,
  ALPHA_NUM_TRIM,
  ALPHA_NUM_UPPER,
  ALPHA_NUM_DESC,
  ALPHA_NUM_TRIM_UPPER_DESC,
  DATE,
};

namespace object_hash_list_detail {

// Key of the search and of the fuzzy lookup: trimmed (codes up to 32) and upper-cased in a-z only.
[[nodiscard]] String PrepareKey(StringView key, bool trim, bool upperAscii);
// The similarity in per cent of two prepared keys (100 = equal).
[[nodiscard]] double Similarity(StringView a, StringView b);
// The new order of keys (indexes into keys) for a valid sort type; empty optional for a value
// outside the enumeration. Throws EConvertError for a key that is no date under DATE.
[[nodiscard]] std::optional<std::vector<size_t>> SortOrder(const std::vector<const String*>& keys,
                                                          TSORT_TYPE sortType);

}  // namespace object_hash_list_detail

// An insertion-ordered list of (key, object) entries with a hash index over the keys. Keys are
// found without regard to case (both sides upper-cased with UpperCaseText); duplicates are allowed
// and the first entry of a key wins. Objects are held by pointer; while OwnObjects() is true every
// non-null object whose last entry leaves the list (Remove, Put with DestroyInstance, Clear,
// destruction) is deleted, once. T must be a complete type where objects are deleted.
template <class T>
class TzoObjectHashList {
 public:
  TzoObjectHashList() = default;
  explicit TzoObjectHashList(bool AOwnObjects) : ownObjects_(AOwnObjects) {}
  ~TzoObjectHashList() { Clear(); }
  TzoObjectHashList(const TzoObjectHashList&) = delete;
  TzoObjectHashList& operator=(const TzoObjectHashList&) = delete;

  [[nodiscard]] bool OwnObjects() const noexcept { return ownObjects_; }
  // Decides for every later removal whether its object is deleted.
  void SetOwnObjects(bool value) noexcept { ownObjects_ = value; }

  [[nodiscard]] int32_t Count() const noexcept { return static_cast<int32_t>(entries_.size()); }
  // Key and object of the entry at index, in list order. Requires: 0 <= index < Count().
  [[nodiscard]] const String& Keys(int32_t index) const { return entries_.at(static_cast<size_t>(index)).key; }
  [[nodiscard]] T* Objects(int32_t index) const { return entries_.at(static_cast<size_t>(index)).object; }

  // Appends (Key, Value); with DestroyInstance the first entry of Key is removed first, otherwise an
  // entry with the same key stays in front of the new one. When the list owns its objects it takes
  // Value over; putting the object that entry holds again keeps it alive.
  void Put(StringView Key, T* Value, bool DestroyInstance) {
    if (DestroyInstance) RemoveFirst(Key, Value);
    // The index stays marked stale until both the entry and its index slot are in, so a failed
    // allocation leaves a consistent list.
    const bool indexWasValid = indexValid_;
    indexValid_ = false;
    entries_.push_back(Entry{String(Key), UpperCaseText(Key), Value});
    if (indexWasValid) {
      index_.try_emplace(entries_.back().upperKey, entries_.size() - 1);
      indexValid_ = true;
    }
  }

  // The object of the first entry with Key, or nullptr when none has it.
  [[nodiscard]] T* Get(StringView Key) const {
    const size_t found = Find(Key);
    return found == kNone ? nullptr : entries_[found].object;
  }

  // Takes the first entry with Key out; nullptr when there is none. Otherwise the entry's object,
  // which is already deleted when the list owns its objects: then the result only tells that an
  // entry was removed and must not be used.
  T* Remove(StringView Key) { return RemoveFirst(Key, nullptr); }

  [[nodiscard]] bool Contains(StringView Key) const { return Find(Key) != kNone; }
  [[nodiscard]] bool IsValueNotNil(StringView Key) const { return Get(Key) != nullptr; }

  // Removes every entry from the last to the first (deleting owned objects) and returns how many
  // there were.
  int32_t Clear() {
    const int32_t count = Count();
    std::unordered_set<const T*> released;
    while (!entries_.empty()) {
      T* const object = entries_.back().object;
      entries_.pop_back();
      if (released.insert(object).second) Release(object);
    }
    Invalidate();
    return count;
  }

  // The object of the first entry, in list order, whose key is at least MaxDistance per cent similar
  // to Key (Damerau-Levenshtein accuracy; both keys trimmed and upper-cased in a-z when asked).
  // RealDistance receives each similarity computed, so with no hit it holds the last entry's (and is
  // untouched for an empty list). Both numbers are similarities: 100 means equal.
  T* GetFirstAboutDistance(StringView Key, bool TrimBefore, bool IgnoreCase, const double& MaxDistance,
                           double& RealDistance) const {
    const String key = object_hash_list_detail::PrepareKey(Key, TrimBefore, IgnoreCase);
    for (const Entry& entry : entries_) {
      RealDistance = object_hash_list_detail::Similarity(
          key, object_hash_list_detail::PrepareKey(entry.key, TrimBefore, IgnoreCase));
      if (RealDistance >= MaxDistance) return entry.object;
    }
    return nullptr;
  }

  // Reorders the entries by SortType; false (and no change) for a value outside the enumeration.
  // Under DATE a key that is no date throws EConvertError and leaves the list unchanged.
  bool SortW(TSORT_TYPE SortType) {
    std::vector<const String*> keys;
    keys.reserve(entries_.size());
    for (const Entry& entry : entries_) keys.push_back(&entry.key);
    const auto order = object_hash_list_detail::SortOrder(keys, SortType);
    if (!order) return false;
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    for (const size_t i : *order) sorted.push_back(std::move(entries_[i]));
    entries_ = std::move(sorted);
    Invalidate();
    return true;
  }

 private:
  struct Entry {
    String key;
    String upperKey;
    T* object;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The index maps each upper-cased key to its first entry; it is rebuilt on the first lookup after
  // a change that moved entries, so a run of removals costs one rebuild.
  size_t Find(StringView key) const {
    if (!indexValid_) {
      index_.clear();
      for (size_t i = 0; i < entries_.size(); ++i) index_.try_emplace(entries_[i].upperKey, i);
      indexValid_ = true;
    }
    const auto found = index_.find(UpperCaseText(key));
    return found == index_.end() ? kNone : found->second;
  }

  void Invalidate() noexcept { indexValid_ = false; }

  // Takes the first entry of key out and releases its object unless it is kept (about to be put
  // again) or another entry still holds it.
  T* RemoveFirst(StringView key, const T* kept) {
    const size_t found = Find(key);
    if (found == kNone) return nullptr;
    T* const object = entries_[found].object;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found));
    Invalidate();
    if (object != kept && !Holds(object)) Release(object);
    return object;
  }

  [[nodiscard]] bool Holds(const T* object) const noexcept {
    for (const Entry& entry : entries_) {
      if (entry.object == object) return true;
    }
    return false;
  }

  void Release(T* object) const {
    if (ownObjects_ && object != nullptr) std::default_delete<T>()(object);
  }

  std::vector<Entry> entries_;
  mutable std::unordered_map<String, size_t> index_;
  mutable bool indexValid_ = true;
  bool ownObjects_ = false;
};

}  // namespace zo
