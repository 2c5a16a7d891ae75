// zoConfigCache.cpp: the node-id cache of a configuration tree object (config).
// A plain array scanned in order: lookups cost at most one comparison per slot, inserting costs no
// allocation beyond the key text, and the bound on memory is the slot count.
#include "config/zoConfigCache.h"

namespace zo {

void ConfigCache::Init(size_t slots) {
  const std::scoped_lock guard(lock_);
  // assign replaces every slot with a default record, so entries from an earlier Init are dropped
  // and the slot count becomes exactly slots.
  slots_.assign(slots, TConfigCacheRecord{});
}

void ConfigCache::Clear() {
  const std::scoped_lock guard(lock_);
  for (TConfigCacheRecord& slot : slots_) {
    Deactivate(slot);
    // Ticks is zeroed along with key and id, so a cleared slot looks exactly like one fresh from
    // Init.
    slot.Ticks = 0;
  }
}

size_t ConfigCache::Size() const {
  const std::scoped_lock guard(lock_);
  return slots_.size();
}

void ConfigCache::Deactivate(TConfigCacheRecord& slot) {
  slot.Active = false;
  slot.Key.clear();
  slot.KeyId.clear();
}

std::optional<size_t> ConfigCache::FindLocked(StringView Key, uint32_t now, uint32_t lease) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    TConfigCacheRecord& slot = slots_[i];
    if (!slot.Active || slot.Key != Key) continue;
    // The age is taken in unsigned 32-bit arithmetic, so a tick counter that wrapped still gives
    // the true distance: Ticks 0xFFFFFF00 and now 0x100 give an age of 512. An age equal to lease
    // already counts as expired.
    if (static_cast<uint32_t>(now - slot.Ticks) < lease) return i;
    // An expired match is freed on the spot and the scan goes on, so a later valid slot with the
    // same key can still be found.
    Deactivate(slot);
  }
  return std::nullopt;
}

std::optional<TIdType> ConfigCache::Find(StringView Key, uint32_t now, uint32_t lease) {
  const std::scoped_lock guard(lock_);
  const std::optional<size_t> hit = FindLocked(Key, now, lease);
  if (!hit) return std::nullopt;
  return slots_[*hit].KeyId;
}

std::optional<String> ConfigCache::FindById(AnsiStringView KeyId, uint32_t now, uint32_t lease) {
  const std::scoped_lock guard(lock_);
  for (TConfigCacheRecord& slot : slots_) {
    if (!slot.Active || slot.KeyId != KeyId) continue;
    if (static_cast<uint32_t>(now - slot.Ticks) < lease) return slot.Key;
    Deactivate(slot);
  }
  return std::nullopt;
}

bool ConfigCache::Store(StringView Key, AnsiStringView KeyId, uint32_t now, uint32_t lease) {
  const std::scoped_lock guard(lock_);
  // The check through FindLocked also frees an expired copy of Key, so a stale entry never blocks
  // storing a fresh one.
  if (FindLocked(Key, now, lease)) return false;
  for (TConfigCacheRecord& slot : slots_) {
    if (slot.Active) continue;
    slot.Key.assign(Key);
    slot.KeyId.assign(KeyId);
    slot.Ticks = now;
    slot.Active = true;
    return true;
  }
  return false;
}

void ConfigCache::RemoveKeyPrefix(StringView Key) {
  const std::scoped_lock guard(lock_);
  for (TConfigCacheRecord& slot : slots_) {
    // An empty Key matches every slot; otherwise the key itself and every key that extends it are
    // dropped.
    if (StringView(slot.Key).starts_with(Key)) Deactivate(slot);
  }
}

void ConfigCache::RemoveKeyId(AnsiStringView KeyId) {
  const std::scoped_lock guard(lock_);
  for (TConfigCacheRecord& slot : slots_) {
    if (slot.KeyId == KeyId) {
      Deactivate(slot);
      // Only the first match is freed; a second slot with the same id stays active.
      return;
    }
  }
}

}  // namespace zo
