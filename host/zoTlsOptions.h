// zoTlsOptions.h: configuration words for TLS and address settings of the HTTP components (host).
// TlsOptionWords is a base of TzoIndy and holds class-level operations only: stateless, reentrant,
// callable from any thread. The enumerations are the settings the HTTP stand-ins take.
//
// The words still map to the old protocol versions, so settings keep their meaning, but the layer that
// applies them never allows less than TLS 1.2 (EffectiveMinimumTls): SSL 2/3, TLS 1.0 and 1.1 are not
// offered whatever a word asks for.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "foundation/text/zoText.h"

namespace zo {

// TLS protocol versions a word names; sslvSSLv23 means "negotiate any version".
enum class TIdSSLVersion : uint8_t { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1, sslvTLSv1_1, sslvTLSv1_2 };

// The role of a TLS endpoint.
enum class TIdSSLMode : uint8_t { sslmUnassigned, sslmServer, sslmClient, sslmBoth };

// Peer verification flags.
enum class TIdSSLVerifyMode : uint8_t { sslvrfPeer, sslvrfFailIfNoPeerCert, sslvrfClientOnce };

// The address family of a binding.
enum class TIdIPVersion : uint8_t { Id_IPv4, Id_IPv6 };

// A set of enumeration values (up to 32), one bit each.
template <class E>
class EnumSet {
 public:
  constexpr EnumSet() noexcept = default;
  constexpr EnumSet(std::initializer_list<E> values) noexcept {
    for (const E v : values) Include(v);
  }
  constexpr void Include(E value) noexcept { bits_ |= Bit(value); }
  [[nodiscard]] constexpr bool Contains(E value) const noexcept { return (bits_ & Bit(value)) != 0; }
  [[nodiscard]] constexpr bool Empty() const noexcept { return bits_ == 0; }
  [[nodiscard]] constexpr uint32_t Bits() const noexcept { return bits_; }
  friend constexpr bool operator==(EnumSet, EnumSet) noexcept = default;

 private:
  static constexpr uint32_t Bit(E value) noexcept { return uint32_t{1} << static_cast<unsigned>(value); }
  uint32_t bits_ = 0;
};

using TIdSSLVersions = EnumSet<TIdSSLVersion>;
using TIdSSLVerifyModeSet = EnumSet<TIdSSLVerifyMode>;

// The protocol floors the applying layer can set.
enum class TlsProtocol : uint8_t { kTls1_2, kTls1_3 };

// What the applying layer does with a set of versions: the lowest protocol it allows (no upper bound is
// set, so TLS 1.3 stays available) and whether the words asked for less, which is worth a warning.
struct TlsFloor {
  TlsProtocol minimum = TlsProtocol::kTls1_2;
  bool raised = false;
  friend bool operator==(const TlsFloor&, const TlsFloor&) = default;
};

class TlsOptionWords {
 public:
  // Words compare after UpperCaseText. "SSLV2", "SSLV23", "SSLV3", "TLSV1", "TLSV1_1", "TLSV1_2";
  // anything else (the empty text included) gives sslvTLSv1_1.
  [[nodiscard]] static TIdSSLVersion GetSSLMethod(StringView Method);
  // Empty text: {sslvTLSv1_1}. Otherwise every "[" and "]" is removed, the text is split at every ","
  // (pieces are not trimmed) and GetSSLMethod of each piece joins the set.
  [[nodiscard]] static TIdSSLVersions GetSSLVersions(StringView Versions);
  // "UNASSIGNED", "SERVER", "CLIENT", "BOTH"; anything else gives sslmServer.
  [[nodiscard]] static TIdSSLMode GetSSLMode(StringView Mode);
  // Each of "VRFPEER", "VRFFAILIFNOPEERCERT", "VRFCLIENTONCE" found anywhere in the upper-cased text
  // adds its flag; none gives the empty set.
  [[nodiscard]] static TIdSSLVerifyModeSet GetSSLVerifyMode(StringView Mode);
  // Id_IPv6 when the address holds ":", else Id_IPv4.
  [[nodiscard]] static TIdIPVersion GetIPVersion(AnsiStringView IP) noexcept;
  // Returns true and does nothing: the TLS library is initialised once per process and cannot be
  // unloaded and loaded again, and it needs no reload after an engine library is freed.
  static bool ReInitializeSSL() noexcept;

  // The floor the applying layer sets for the versions a configuration asked for: always TLS 1.2;
  // `raised` is true when the set holds a version below it (sslvSSLv23 included, which would let a peer
  // negotiate one).
  [[nodiscard]] static TlsFloor EffectiveMinimumTls(TIdSSLVersions Versions) noexcept;
  // The same for a single method word's version.
  [[nodiscard]] static TlsFloor EffectiveMinimumTls(TIdSSLVersion Method) noexcept {
    return EffectiveMinimumTls(TIdSSLVersions{Method});
  }
};

}  // namespace zo
