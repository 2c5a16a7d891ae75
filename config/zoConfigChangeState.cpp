// zoConfigChangeState.cpp: the node-id cache and the shared change marker of the tree (config).
// Members of TzoConfigManager (zoConfigManager.h). The marker "DatabaseChangeTicks" of node
// "/norvo/Classes/Statuses" moves whenever a writer with n4Init changed the tree; every instance
// reads it at most once per CacheCheckTime and empties its cache when it moved.
#include <algorithm>

#include "config/zoConfigManager.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

constexpr StringView kStatusesKey = u"/norvo/Classes/Statuses";
constexpr StringView kChangeMarker = u"DatabaseChangeTicks";

}  // namespace

bool TzoConfigManager::InitCache() {
  // Only the entries go; the slot count set by Init stays.
  cache_.Clear();
  return true;
}

bool TzoConfigManager::ResetCache() {
  InitCache();
  // The cache is emptied before LoadClassNodeIds(false) runs, so anything stored during that call
  // lands in an empty cache.
  LoadClassNodeIds(false);
  return true;
}

bool TzoConfigManager::GetCacheKeyId(StringView Key, TIdType& KeyId, bool CheckState) {
  if (!CacheEnabled || !cacheReady_) return false;
  // The change check runs before the lookup, so an entry dropped because the marker moved can no
  // longer be returned.
  if (CheckState) (void)CheckDatabaseChangeState();
  // KeyId is emptied first, so a miss hands back an empty id.
  KeyId.clear();
  // Key is compared as given, while SetCacheKeyId stores PrepareKey's form, so a hit needs Key
  // already in that form.
  std::optional<TIdType> hit = cache_.Find(Key, Ticks(), CacheLeaseTime);
  if (!hit) return false;
  KeyId = std::move(*hit);
  return true;
}

bool TzoConfigManager::GetCacheKeyById(const TIdType& KeyId, String& Key) {
  if (!CacheEnabled || !cacheReady_) return false;
  (void)CheckDatabaseChangeState();
  // Unlike GetCacheKeyId, the change check above always runs here; the caller cannot skip it.
  Key.clear();
  std::optional<String> hit = cache_.FindById(KeyId, Ticks(), CacheLeaseTime);
  if (!hit) return false;
  Key = std::move(*hit);
  return true;
}

bool TzoConfigManager::SetCacheKeyId(StringView Key, const TIdType& KeyId) {
  if (!CacheEnabled || !cacheReady_ || Key.empty() || IsTIdStringEmpty(KeyId)) return false;
  const String key = PrepareKey(Key);
  if (key.empty()) return false;  // "/" names no node
  return cache_.Store(key, KeyId, Ticks(), CacheLeaseTime);
}

bool TzoConfigManager::RemoveKeyFromCache(StringView Key) {
  // Removal goes by prefix, so the key and every cached key that begins with it are dropped.
  cache_.RemoveKeyPrefix(PrepareKey(Key));
  return true;
}

bool TzoConfigManager::RemoveKeyIdFromCache(const TIdType& KeyId) {
  cache_.RemoveKeyId(KeyId);
  return true;
}

bool TzoConfigManager::CheckDatabaseChangeState() {
  LoadClassNodeIds(false);
  const uint32_t now = Ticks();
  // Readings are throttled: with CacheCheckTime 1000, a last test at 5000 and now 5800, the age
  // 800 is within the window and nothing is read. An age equal to CacheCheckTime also skips the
  // read.
  if (static_cast<uint32_t>(now - lastDbChangeTicksTest_) <= CacheCheckTime) return true;
  // The test time moves before the read, so a failing read also waits out the window.
  lastDbChangeTicksTest_ = now;
  const Variant marker = GetConfigValue(AnsiToString(KId_ClassesStatus()), kChangeMarker,
                                        Variant::UInt32(lastDbChangeTicks_), true);
  // A failed reading is unassigned and counts as 0, so the next good reading resets once more.
  const uint32_t seen = marker.IsEmpty() || marker.IsNull()
                            ? 0U
                            : static_cast<uint32_t>(TzoTypes::VarToInt64(marker) & 0xFFFFFFFF);
  // True means the marker is unchanged or was not read; false means the cache was just emptied.
  if (seen == lastDbChangeTicks_) return true;
  lastDbChangeTicks_ = seen;
  ResetCache();
  return false;
}

bool TzoConfigManager::SetDatabaseChangeState() {
  if (!n4Mode_) return true;
  const uint32_t t = Ticks();
  const bool written = SetConfigValue(kStatusesKey, kChangeMarker, Variant::UInt32(t));
  // Remembering its own tick makes this instance's next check see an unchanged marker, so its own
  // write does not empty its cache. It is remembered even when the write failed.
  lastDbChangeTicks_ = t;
  return written;
}

bool TzoConfigManager::SetSpecificDatabaseChangeState(StringView Flag) {
  return SetConfigValue(kStatusesKey, Flag, Variant::UInt32(Ticks()));
}

bool TzoConfigManager::CheckSpecificDatabaseChangeState(StringView Flag) {
  uint32_t remembered = 0;
  {
    const std::scoped_lock guard(flagsLock_);
    const auto it = std::find_if(dbChangeFlags_.begin(), dbChangeFlags_.end(),
                                 [&](const TDbChangeFlag& f) { return f.Flag == Flag; });
    if (it != dbChangeFlags_.end()) remembered = it->Ticks;
  }
  // This shares the throttle time of CheckDatabaseChangeState but never advances it, so it reads
  // only once the last general test is older than CacheCheckTime.
  if (static_cast<uint32_t>(Ticks() - lastDbChangeTicksTest_) <= CacheCheckTime) return true;
  LoadClassNodeIds(false);
  const Variant value = GetConfigValue(AnsiToString(KId_ClassesStatus()), Flag, Variant::Int8(-1), true);
  // A flag never remembered counts as 0, so the first reading of any non-zero value reports a
  // change.
  const int64_t seen = value.IsEmpty() || value.IsNull() ? 0 : TzoTypes::VarToInt64(value);
  if (seen == static_cast<int64_t>(remembered)) return true;
  // The flag is rewritten with a fresh tick and that same tick is remembered, so the next reading
  // matches unless another writer moves it again.
  const uint32_t d = Ticks();
  (void)SetConfigValue(kStatusesKey, Flag, Variant::UInt32(d));
  // The lock was released for the config reads, so the entry is looked up again before it is
  // updated or added.
  const std::scoped_lock guard(flagsLock_);
  const auto it = std::find_if(dbChangeFlags_.begin(), dbChangeFlags_.end(),
                               [&](const TDbChangeFlag& f) { return f.Flag == Flag; });
  if (it != dbChangeFlags_.end()) {
    it->Ticks = d;
  } else {
    dbChangeFlags_.push_back({String(Flag), d});
  }
  return false;
}

}  // namespace zo
