/*
 * Checks how TlsOptionWords turns configuration words into TLS settings: single method names,
 * bracketed or comma-separated version lists, mode and verify-mode words, and the IP version of an
 * address text. Each table case runs under SCOPED_TRACE so that a failure names its input. The
 * last test passes the parsed version sets to EffectiveMinimumTls. It expects the floor to stay at
 * TLS 1.2 every time, with the raised flag showing whether the input asked for anything older.
 */
#include "host/zoTlsOptions.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using V = TIdSSLVersion;

// Case is ignored but the match is otherwise exact. An empty word, a leading blank, the unknown
// TLSv1_3 and a dotted spelling all fall back to TLSv1_1.
TEST(TlsOptionWords, MethodWords) {
  struct Case {
    const char16_t* word;
    V expected;
  };
  for (const Case& c : {Case{u"SSLv2", V::sslvSSLv2},
                        {u"sslv23", V::sslvSSLv23},
                        {u"SSLV3", V::sslvSSLv3},
                        {u"TLSv1", V::sslvTLSv1},
                        {u"tlsv1_1", V::sslvTLSv1_1},
                        {u"TLSv1_2", V::sslvTLSv1_2},
                        {u"", V::sslvTLSv1_1},
                        {u" TLSv1_2", V::sslvTLSv1_1},
                        {u"TLSv1_3", V::sslvTLSv1_1},
                        {u"TLSv1.2", V::sslvTLSv1_1}}) {
    SCOPED_TRACE(StringToUtf8(c.word));
    EXPECT_EQ(TlsOptionWords::GetSSLMethod(c.word), c.expected);
  }
}

// Brackets are dropped wherever they stand, as "[TLS[v1]_2]" shows, and the text is split on
// commas. Any entry that fails to match adds the TLSv1_1 fallback: an entry with a leading blank,
// a duplicate after ", ", or the empty tail after a trailing comma. Empty text and "[]" give the
// fallback alone.
TEST(TlsOptionWords, VersionLists) {
  struct Case {
    const char16_t* text;
    TIdSSLVersions expected;
  };
  for (const Case& c : {Case{u"[TLSv1_1,TLSv1_2]", {V::sslvTLSv1_1, V::sslvTLSv1_2}},
                        {u"TLSv1_2, TLSv1_1", {V::sslvTLSv1_2, V::sslvTLSv1_1}},  // " TLSv1_1" falls back
                        {u"TLSv1_2, TLSv1_2", {V::sslvTLSv1_2, V::sslvTLSv1_1}},
                        {u"[TLSv1_2]", {V::sslvTLSv1_2}},
                        {u"[TLS[v1]_2]", {V::sslvTLSv1_2}},
                        {u"", {V::sslvTLSv1_1}},
                        {u"[]", {V::sslvTLSv1_1}},
                        {u"TLSv1_2,", {V::sslvTLSv1_2, V::sslvTLSv1_1}},
                        {u"sslv3,SSLV2,tlsv1", {V::sslvSSLv3, V::sslvSSLv2, V::sslvTLSv1}}}) {
    SCOPED_TRACE(StringToUtf8(c.text));
    // Comparing Bits() checks only membership, so the order and duplicates in the input text
    // cannot show in the result.
    EXPECT_EQ(TlsOptionWords::GetSSLVersions(c.text).Bits(), c.expected.Bits());
  }
}

// Mode words ignore case, and an unknown or empty word falls back to server rather than
// Unassigned.
TEST(TlsOptionWords, ModeVerifyAndAddressWords) {
  using M = TIdSSLMode;
  struct ModeCase {
    const char16_t* word;
    M expected;
  };
  for (const ModeCase& c : {ModeCase{u"server", M::sslmServer},
                            {u"unknown", M::sslmServer},
                            {u"", M::sslmServer},
                            {u"Unassigned", M::sslmUnassigned},
                            {u"CLIENT", M::sslmClient},
                            {u"both", M::sslmBoth}}) {
    SCOPED_TRACE(StringToUtf8(c.word));
    EXPECT_EQ(TlsOptionWords::GetSSLMode(c.word), c.expected);
  }

  using F = TIdSSLVerifyMode;
  struct VerifyCase {
    const char16_t* text;
    TIdSSLVerifyModeSet expected;
  };
  // Verify words ignore case and may carry the full sslvrf prefix or just vrf, inside brackets or
  // separated by blanks. The bare word peer matches nothing, and empty text gives the empty set.
  for (const VerifyCase& c :
       {VerifyCase{u"", {}},
        {u"[sslvrfPeer,sslvrfFailIfNoPeerCert]", {F::sslvrfPeer, F::sslvrfFailIfNoPeerCert}},
        {u"vrfclientonce", {F::sslvrfClientOnce}},
        {u"VRFPEER VRFCLIENTONCE VRFFAILIFNOPEERCERT",
         {F::sslvrfPeer, F::sslvrfClientOnce, F::sslvrfFailIfNoPeerCert}},
        {u"peer", {}}}) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TlsOptionWords::GetSSLVerifyMode(c.text).Bits(), c.expected.Bits());
  }

  // Both the loopback form and a link-local form with a zone suffix count as IPv6; a dotted
  // address and empty text count as IPv4.
  EXPECT_EQ(TlsOptionWords::GetIPVersion("::1"), TIdIPVersion::Id_IPv6);
  EXPECT_EQ(TlsOptionWords::GetIPVersion("fe80::1%eth0"), TIdIPVersion::Id_IPv6);
  EXPECT_EQ(TlsOptionWords::GetIPVersion("127.0.0.1"), TIdIPVersion::Id_IPv4);
  EXPECT_EQ(TlsOptionWords::GetIPVersion(""), TIdIPVersion::Id_IPv4);
  EXPECT_TRUE(TlsOptionWords::ReInitializeSSL());
}

// Only the exact set {TLSv1_2} leaves the flag clear. Every older protocol, alone or beside
// TLSv1_2, still yields a TLS 1.2 floor but with raised set.
TEST(TlsOptionWords, NothingBelowTls12InEffect) {
  struct Case {
    const char16_t* versions;
    bool raised;
  };
  // The configured default, the words' own fallback, and each old protocol.
  for (const Case& c : {Case{u"[TLSv1_2]", false},
                        {u"", true},
                        {u"[TLSv1_1,TLSv1_2]", true},
                        {u"SSLv23", true},
                        {u"SSLv2", true},
                        {u"SSLv3", true},
                        {u"TLSv1", true}}) {
    SCOPED_TRACE(StringToUtf8(c.versions));
    const TlsFloor floor = TlsOptionWords::EffectiveMinimumTls(TlsOptionWords::GetSSLVersions(c.versions));
    EXPECT_EQ(floor, (TlsFloor{TlsProtocol::kTls1_2, c.raised}));
  }
  // An empty set counts as not raised, unlike empty text, which parses to the TLSv1_1 fallback
  // first and so does raise.
  EXPECT_EQ(TlsOptionWords::EffectiveMinimumTls(TIdSSLVersions{}), (TlsFloor{TlsProtocol::kTls1_2, false}));
  // A single method from GetSSLMethod is accepted too; its empty-word fallback TLSv1_1 raises the
  // floor.
  EXPECT_EQ(TlsOptionWords::EffectiveMinimumTls(TlsOptionWords::GetSSLMethod(u"")),
            (TlsFloor{TlsProtocol::kTls1_2, true}));
}

}  // namespace
}  // namespace zo
