// zoSanitizer.h: whether this build runs under AddressSanitizer (platform/posix).
#pragma once

namespace zo::platform {

// AddressSanitizer reserves terabytes of address space for its shadow memory, so such builds set no
// address-space limit on the processes they start.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace zo::platform
