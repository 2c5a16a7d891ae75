// zoConfigCache.h: the node-id cache of a configuration tree object (config).
// A fixed number of slots, each holding one key (internal form) and its node id with the tick count
// of its storing; an entry is valid until its lease runs out. Thread-safe: every scan and every
// insertion runs under the cache's own lock (the tree's CacheLock), never across a statement.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

// One slot of the cache.
struct TConfigCacheRecord {
  String Key;          // internal form, e.g. "norvo/Software/Basics/"
  TIdType KeyId;       // the node's id
  uint32_t Ticks = 0;  // tick count (ms) when stored
  bool Active = false;
};

class ConfigCache {
 public:
  // Makes the cache `slots` inactive slots; the count never changes afterwards but by another Init.
  void Init(size_t slots);
  // Makes every slot inactive and empty.
  void Clear();
  [[nodiscard]] size_t Size() const;

  // The id of the first valid slot whose key equals Key exactly. A slot met with an age (now - Ticks,
  // unsigned) not below lease is made inactive and the scan goes on.
  [[nodiscard]] std::optional<TIdType> Find(StringView Key, uint32_t now, uint32_t lease);
  // The key of the first valid slot whose id equals KeyId exactly; expiry as Find.
  [[nodiscard]] std::optional<String> FindById(AnsiStringView KeyId, uint32_t now, uint32_t lease);
  // Stores the pair in the first inactive slot unless a valid slot already holds Key. False when the
  // key is present or no slot is free; nothing is evicted.
  bool Store(StringView Key, AnsiStringView KeyId, uint32_t now, uint32_t lease);
  // Makes every slot (active or not) whose key begins with Key inactive.
  void RemoveKeyPrefix(StringView Key);
  // Makes the first slot (active or not) whose id equals KeyId inactive.
  void RemoveKeyId(AnsiStringView KeyId);

 private:
  static void Deactivate(TConfigCacheRecord& slot);
  // Requires: lock_ held.
  std::optional<size_t> FindLocked(StringView Key, uint32_t now, uint32_t lease);

  mutable std::mutex lock_;
  std::vector<TConfigCacheRecord> slots_;
};

}  // namespace zo
