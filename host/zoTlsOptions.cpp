/*
 * Maps configuration words to the TLS, role, verification and address enumerations by upper-cased
 * comparison, falling back to a fixed value for unknown words. It also computes the protocol floor
 * the applying layer enforces for a chosen set of versions.
 */
#include "host/zoTlsOptions.h"

#include "foundation/text/zoCase.h"

namespace zo {

TIdSSLVersion TlsOptionWords::GetSSLMethod(StringView Method) {
  const String word = UpperCaseText(Method);
  if (word == u"SSLV2") return TIdSSLVersion::sslvSSLv2;
  if (word == u"SSLV23") return TIdSSLVersion::sslvSSLv23;
  if (word == u"SSLV3") return TIdSSLVersion::sslvSSLv3;
  if (word == u"TLSV1") return TIdSSLVersion::sslvTLSv1;
  if (word == u"TLSV1_1") return TIdSSLVersion::sslvTLSv1_1;
  if (word == u"TLSV1_2") return TIdSSLVersion::sslvTLSv1_2;
  // Words are compared after upper-casing, so "tlsv1_2" matches; surrounding blanks are not
  // trimmed and lead to this fallback.
  return TIdSSLVersion::sslvTLSv1_1;
}

TIdSSLVersions TlsOptionWords::GetSSLVersions(StringView Versions) {
  if (Versions.empty()) return {TIdSSLVersion::sslvTLSv1_1};
  String list;
  list.reserve(Versions.size());
  for (const char16_t c : Versions) {
    // Brackets are dropped wherever they stand, so "[TLSv1_2,SSLv3]" becomes "TLSv1_2,SSLv3" and
    // yields {sslvTLSv1_2, sslvSSLv3}.
    if (c != u'[' && c != u']') list += c;
  }
  TIdSSLVersions result;
  const StringView rest = list;
  size_t start = 0;
  while (true) {
    const size_t comma = rest.find(u',', start);
    result.Include(
        GetSSLMethod(rest.substr(start, comma == StringView::npos ? StringView::npos : comma - start)));
    if (comma == StringView::npos) return result;
    start = comma + 1;
  }
}

TIdSSLMode TlsOptionWords::GetSSLMode(StringView Mode) {
  const String word = UpperCaseText(Mode);
  if (word == u"UNASSIGNED") return TIdSSLMode::sslmUnassigned;
  if (word == u"CLIENT") return TIdSSLMode::sslmClient;
  if (word == u"BOTH") return TIdSSLMode::sslmBoth;
  return TIdSSLMode::sslmServer;
}

TIdSSLVerifyModeSet TlsOptionWords::GetSSLVerifyMode(StringView Mode) {
  const String text = UpperCaseText(Mode);
  TIdSSLVerifyModeSet result;
  // Flags are found by substring, so one text can set several: "vrfPeer+vrfClientOnce" sets two.
  if (text.find(u"VRFPEER") != String::npos) result.Include(TIdSSLVerifyMode::sslvrfPeer);
  if (text.find(u"VRFFAILIFNOPEERCERT") != String::npos)
    result.Include(TIdSSLVerifyMode::sslvrfFailIfNoPeerCert);
  if (text.find(u"VRFCLIENTONCE") != String::npos) result.Include(TIdSSLVerifyMode::sslvrfClientOnce);
  return result;
}

TIdIPVersion TlsOptionWords::GetIPVersion(AnsiStringView IP) noexcept {
  return IP.find(':') != AnsiStringView::npos ? TIdIPVersion::Id_IPv6 : TIdIPVersion::Id_IPv4;
}

bool TlsOptionWords::ReInitializeSSL() noexcept { return true; }

TlsFloor TlsOptionWords::EffectiveMinimumTls(TIdSSLVersions Versions) noexcept {
  const bool belowFloor =
      Versions.Contains(TIdSSLVersion::sslvSSLv2) || Versions.Contains(TIdSSLVersion::sslvSSLv23) ||
      Versions.Contains(TIdSSLVersion::sslvSSLv3) || Versions.Contains(TIdSSLVersion::sslvTLSv1) ||
      Versions.Contains(TIdSSLVersion::sslvTLSv1_1);
  // The floor is TLS 1.2 in every case and only raised varies; an empty set, or one holding just
  // sslvTLSv1_2, leaves it false.
  return TlsFloor{TlsProtocol::kTls1_2, belowFloor};
}

}  // namespace zo
