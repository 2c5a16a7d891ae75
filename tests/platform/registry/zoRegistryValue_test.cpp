/*
 * Tests RegistryValue's byte layouts and readers. Factories write text as UTF-16 little-endian
 * with NUL terminators and write numbers little-endian. Text and MultiText read malformed data
 * without running past its end, and the number getters demand both the right type and the right
 * size. Root handles and names map to RegistryRoot.
 */
#include "platform/registry/zoRegistryValue.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using namespace std::string_literals;

TEST(RegistryValue, FactoriesUseTheRegistryLayouts) {
  struct Case {
    const char* note;
    RegistryValue value;
    RegistryType type;
    std::string data;
  };
  // u"A€" becomes six bytes: two UTF-16 units, low byte first, then a two-byte terminator. Each
  // multi string ends in its own terminator plus one closing terminator, and an empty multi is
  // just that closing one.
  const Case cases[] = {
      {"string", RegistryValue::MakeString(u"A\u20AC"), RegistryType::String, "A\0\xAC\x20\0\0"s},
      {"empty string", RegistryValue::MakeString(u""), RegistryType::String, "\0\0"s},
      {"expand string", RegistryValue::MakeExpandString(u"%T%"), RegistryType::ExpandString, "%\0T\0%\0\0\0"s},
      {"multi", RegistryValue::MakeMultiString({u"a", u"bc"}), RegistryType::MultiString, "a\0\0\0b\0c\0\0\0\0\0"s},
      {"empty multi", RegistryValue::MakeMultiString({}), RegistryType::MultiString, "\0\0"s},
      {"dword", RegistryValue::MakeDword(0x12345678u), RegistryType::Dword, "\x78\x56\x34\x12"s},
      {"qword", RegistryValue::MakeQword(0x8000000000000001ull), RegistryType::Qword, "\x01\0\0\0\0\0\0\x80"s},
      {"binary", RegistryValue::MakeBinary("\0\xFF"s), RegistryType::Binary, "\0\xFF"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(c.value.Type(), c.type);
    EXPECT_EQ(c.value.Data(), c.data);
  }
}

TEST(RegistryValue, ReadersStayInsideTheData) {
  struct Case {
    const char* note;
    std::string data;
    String text;
    std::vector<String> multi;
  };
  // A missing final NUL is tolerated and an odd trailing byte is ignored. MultiText stops at the
  // first empty string even when more data follows.
  const Case cases[] = {
      {"closed strings", "a\0\0\0b\0\0\0\0\0"s, u"a", {u"a", u"b"}},
      {"only the closing empty string", "\0\0"s, u"", {}},
      {"no data", "", u"", {}},
      {"last string without NUL", "a\0\0\0b\0"s, u"a", {u"a", u"b"}},
      {"odd last byte ignored", "a\0b"s, u"a", {u"a"}},
      {"stops at the first empty string", "a\0\0\0\0\0b\0\0\0"s, u"a", {u"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Text reads a MultiString value too and gives its first string.
    const RegistryValue value(RegistryType::MultiString, c.data);
    EXPECT_EQ(value.Text(), c.text);
    EXPECT_EQ(value.MultiText(), c.multi);
  }
}

TEST(RegistryValue, NumbersNeedTheirTypeAndSize) {
  EXPECT_EQ(RegistryValue::MakeDword(7).Dword(), 7u);
  EXPECT_EQ(RegistryValue::MakeQword(7).Qword(), 7u);
  // Three bytes are too short, and four bytes of Binary type are refused.
  EXPECT_FALSE(RegistryValue(RegistryType::Dword, "\x07\0\0"s).Dword());
  EXPECT_FALSE(RegistryValue(RegistryType::Binary, "\x07\0\0\0"s).Dword());
  EXPECT_FALSE(RegistryValue::MakeDword(7).Qword());
}

TEST(RegistryValue, RootsByHandleAndName) {
  EXPECT_EQ(RegistryRootFromHandle(0x80000002u), RegistryRoot::LocalMachine);
  EXPECT_EQ(RegistryRootFromHandle(0x80000005u), RegistryRoot::CurrentConfig);
  EXPECT_FALSE(RegistryRootFromHandle(0x80000004u));  // performance data is no key store
  // Bits above the low 32 make the handle invalid rather than being cut off.
  EXPECT_FALSE(RegistryRootFromHandle(0x180000002ull));
  EXPECT_EQ(RegistryRootName(RegistryRoot::ClassesRoot), "HKEY_CLASSES_ROOT");
  EXPECT_EQ(RegistryRootName(RegistryRoot::CurrentUser), "HKEY_CURRENT_USER");
}

}  // namespace
}  // namespace zo::platform
