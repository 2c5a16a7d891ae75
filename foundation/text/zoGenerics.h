// zoGenerics.h: hash dictionary with a default-value read and key renaming (foundation/text).
// A TzoDictionary is not synchronised: share one between threads only behind the owner's lock.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/text/zoException.h"

namespace zo {

// The dictionary's error texts and the class name they are raised with.
inline constexpr std::string_view kMsgDuplicateKey = "Duplicates not allowed";
inline constexpr std::string_view kMsgItemNotFound = "Item not found";
inline constexpr std::string_view kDictionaryErrorClass = "EListError";

// A hash dictionary: each key occurs at most once, keys are compared by the Hash and KeyEqual the
// dictionary was created with (a case-insensitive pair gives a case-insensitive dictionary), and adding
// a present key throws kMsgDuplicateKey. V must be default-constructible (its "empty value").
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TzoDictionary {
 public:
  using Map = std::unordered_map<K, V, Hash, KeyEqual>;
  using const_iterator = typename Map::const_iterator;
  using iterator = typename Map::iterator;

  explicit TzoDictionary(Hash hash = Hash(), KeyEqual equal = KeyEqual())
      : map_(0, std::move(hash), std::move(equal)) {}

  // Adds key with value. Throws kMsgDuplicateKey when key is present; the dictionary is then unchanged.
  void Add(K key, V value);
  // Stores value under key, replacing any value there.
  void AddOrSetValue(K key, V value) { map_.insert_or_assign(std::move(key), std::move(value)); }
  // Removes key; an absent key is no error.
  void Remove(const K& key) { map_.erase(key); }
  void Clear() noexcept { map_.clear(); }

  [[nodiscard]] bool ContainsKey(const K& key) const { return map_.find(key) != map_.end(); }
  // Copies the value under key into value and returns true; returns false and leaves value alone when absent.
  bool TryGetValue(const K& key, V& value) const;
  // The value under key; throws kMsgItemNotFound when absent. The reference lives until the entry is removed.
  [[nodiscard]] const V& Item(const K& key) const;
  [[nodiscard]] V& Item(const K& key);
  [[nodiscard]] std::size_t Count() const noexcept { return map_.size(); }

  // Returns the value under key, or a copy of defaultValue when key is absent. Never changes the dictionary.
  [[nodiscard]] V GetValue(const K& key, const V& defaultValue) const;

  // Moves the entry under key to newKey, keeping its value; when key is absent, adds newKey with V{}.
  // Renaming a key to itself (or to a key the comparer finds equal) keeps the value and stores newKey's
  // spelling. Throws kMsgDuplicateKey when another entry already holds newKey; the dictionary is then
  // unchanged, so neither entry is lost.
  void RenameKey(const K& key, const K& newKey);

  [[nodiscard]] const_iterator begin() const noexcept { return map_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return map_.end(); }
  [[nodiscard]] iterator begin() noexcept { return map_.begin(); }
  [[nodiscard]] iterator end() noexcept { return map_.end(); }

 private:
  [[noreturn]] static void Fail(std::string_view message) {
    throw Exception(std::string(message), std::string(kDictionaryErrorClass));
  }

  Map map_;
};

template <class K, class V, class Hash, class KeyEqual>
void TzoDictionary<K, V, Hash, KeyEqual>::Add(K key, V value) {
  if (!map_.try_emplace(std::move(key), std::move(value)).second) Fail(kMsgDuplicateKey);
}

template <class K, class V, class Hash, class KeyEqual>
bool TzoDictionary<K, V, Hash, KeyEqual>::TryGetValue(const K& key, V& value) const {
  const auto found = map_.find(key);
  if (found == map_.end()) return false;
  value = found->second;
  return true;
}

template <class K, class V, class Hash, class KeyEqual>
const V& TzoDictionary<K, V, Hash, KeyEqual>::Item(const K& key) const {
  const auto found = map_.find(key);
  if (found == map_.end()) Fail(kMsgItemNotFound);
  return found->second;
}

template <class K, class V, class Hash, class KeyEqual>
V& TzoDictionary<K, V, Hash, KeyEqual>::Item(const K& key) {
  const auto found = map_.find(key);
  if (found == map_.end()) Fail(kMsgItemNotFound);
  return found->second;
}

template <class K, class V, class Hash, class KeyEqual>
V TzoDictionary<K, V, Hash, KeyEqual>::GetValue(const K& key, const V& defaultValue) const {
  const auto found = map_.find(key);
  return found == map_.end() ? defaultValue : found->second;
}

template <class K, class V, class Hash, class KeyEqual>
void TzoDictionary<K, V, Hash, KeyEqual>::RenameKey(const K& key, const K& newKey) {
  // Check the target before touching the source: taking the entry out first and failing on the add
  // would drop its value.
  const auto holder = map_.find(newKey);
  if (holder != map_.end() && !map_.key_eq()(holder->first, key)) Fail(kMsgDuplicateKey);
  K target = newKey;  // copied before anything moves, so a failed copy changes nothing
  auto node = map_.extract(key);
  if (node.empty()) {
    map_.try_emplace(std::move(target), V{});
    return;
  }
  node.key() = std::move(target);
  // The node left this map a moment ago, so its return needs no rehash and cannot collide.
  map_.insert(std::move(node));
}

}  // namespace zo
