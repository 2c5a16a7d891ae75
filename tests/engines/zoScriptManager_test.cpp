// Tests of the common script function library: constants and their variant types, the shared
// HTTPTIMEOUT variable and the internal registry root ids.
#include "engines/zoScriptManager.h"

#include <memory>
#include <thread>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoFormatSettings.h"
#include "tests/engines/zoScriptTestSupport.h"

namespace zo {
namespace {

// Each entry pairs a constant with a value built by a sized factory, so the comparison also pins
// the variant type the library registers: FAANYFILE is expected as UInt16 and FAARCHIVE as UInt8.
TEST(TzoCommonScriptFunctions, ConstantsCarryTheirValuesAndSmallVariantTypes) {
  // A bare scripter with only this library added, so every constant found here comes from
  // TzoCommonScriptFunctions.
  platform::Scripter s;
  s.AddLibrary(std::make_unique<TzoCommonScriptFunctions>());
  const struct {
    const char16_t* name;
    Variant value;
  } cases[] = {
      {u"HKEY_CLASSES_ROOT", Variant::UInt8(1)},
      {u"HKEY_CURRENT_CONFIG", Variant::UInt8(15)},
      {u"LFCR", Variant(String(u"\r\n"))},
      {u"CRLF", Variant(String(u"\r\n"))},
      {u"LF", Variant(String(u"\n"))},
      {u"CR", Variant(String(u"\r"))},
      {u"BR", Variant(String(u"<br>"))},
      {u"SW_SHOW", Variant::UInt8(5)},
      {u"SW_SHOWNORMAL", Variant::UInt8(1)},
      {u"FAARCHIVE", Variant::UInt8(32)},
      {u"FAANYFILE", Variant::UInt16(511)},
      {u"FAOLDER", Variant::UInt8(1)},
      {u"FAYOUNGER", Variant::UInt8(0)},
      {u"MAXPATH", Variant::UInt16(4096)},
      {u"RMTRUNCATE", Variant::Int8(3)},
      {u"zoCOM_HTTPWININET", Variant::Int8(1)},
      {u"zoENC_Internal", Variant::Int8(6)},
      {u"zoQS_Unknown", Variant::Int8(9)},
      {u"zoQT_Move", Variant::Int8(3)},
      {u"zoTM_Move", Variant::Int8(1)},
      {u"zoTM_Copy", Variant::Int8(0)},
      {u"zoLog_Info", Variant::Int8(0)},
      {u"zoLog_Export", Variant::Int8(22)},
      {u"zoHC_Unknown", Variant::Int8(0)},
      {u"zoHC_Head", Variant::Int8(2)},
      {u"zoHC_Option", Variant::Int8(8)},
      {u"zoHTTPEngine_WinInet", Variant::Int8(1)},
      {u"WUFT_CNAME_ANONICAL", Variant::UInt8(7)},
      {u"WUFT_CANONICAL", Variant::UInt8(7)},
      {u"WUFT_DNSDOMAINNAME", Variant::UInt8(12)},
      {u"WCFT_MAX", Variant::UInt8(8)},
      {u"MB_ICONWARNING", Variant::UInt8(48)},
      {u"MB_HELP", Variant::UInt16(16384)},
      {u"crHourGlass", Variant::Int16(-11)},
      {u"crDefault", Variant::Int16(0)},
      {u"varStrArg", Variant::UInt8(72)},
      {u"varString", Variant::UInt16(256)},
      {u"varByRef", Variant::UInt16(16384)},
      {u"vtUnicodeString", Variant::UInt8(17)},
  };
  for (const auto& c : cases) {
    // The lookup goes by the upper-cased name, so zoTM_Move is searched as ZOTM_MOVE; this is how
    // scripts can write the names in any case.
    const Variant* constant = s.FindConstant(UpperCaseText(c.name));
    // ASSERT rather than EXPECT, so a missing constant ends the test before the null pointer is
    // dereferenced. The name is streamed to identify the failing entry.
    ASSERT_NE(constant, nullptr) << StringToUtf8(c.name);
    EXPECT_EQ(*constant, c.value) << StringToUtf8(c.name);
  }
  // The ordinals without a constant of their own.
  for (const char16_t* absent : {u"ZOHC_NONE", u"ZOLOG_UNKNOWN"}) EXPECT_EQ(s.FindConstant(absent), nullptr);
  // Scripts reach them by their bare names in any case, and cannot assign them.
  EXPECT_EQ(test::RunLibraryScript(u"R := mb_yesno + MB_ICONQUESTION;"), Variant::Int32(36));
  // LibraryScriptError returns only the ScriptError's message, so this pins the exact text a
  // script gets when it assigns to a constant.
  EXPECT_EQ(test::LibraryScriptError(u"SW_SHOW := 1;"), "Left side cannot be assigned to");
}

// The format constants are taken from the process format settings at the moment AddLibrary runs.
TEST(TzoCommonScriptFunctions, DateAndTimeFormatsAreFixedWhenTheLibraryIsAdded) {
  TFormatSettings settings = DefaultFormatSettings();
  settings.ShortDateFormat = u"yyyy/mm/dd";
  settings.LongTimeFormat = u"hh.nn.ss";
  // Held in a unique_ptr so the override can be ended early, before the lookups below.
  auto scoped = std::make_unique<ScopedFormatSettings>(settings);
  platform::Scripter s;
  s.AddLibrary(std::make_unique<TzoCommonScriptFunctions>());
  scoped.reset();  // later changes do not reach the scripter

  // The constants are Ansi variants holding the overridden text, for example yyyy/mm/dd, even
  // though the settings were restored before this lookup.
  EXPECT_EQ(*s.FindConstant(u"SHORTDATEFORMAT"), Variant::Ansi("yyyy/mm/dd"));
  EXPECT_EQ(*s.FindConstant(u"LONGTIMEFORMAT"), Variant::Ansi("hh.nn.ss"));
  // This format is not overridden, so it must equal the default long date format narrowed to Ansi.
  EXPECT_EQ(*s.FindConstant(u"LONGDATEFORMAT"),
            Variant::Ansi(StringToAnsi(DefaultFormatSettings().LongDateFormat)));
  // This format is also not overridden. The expected hh:nn is a literal and is not read from
  // DefaultFormatSettings.
  EXPECT_EQ(*s.FindConstant(u"SHORTTIMEFORMAT"), Variant::Ansi("hh:nn"));
}

// HTTPTIMEOUT is one process-wide atomic, so a write from a script reaches C++ code and every
// other scripter.
TEST(TzoCommonScriptFunctions, HttpTimeoutIsOneValueForEveryScripterAndThread) {
  // This relies on earlier tests leaving the default in place, and the Restore guard below does
  // that for this test.
  EXPECT_EQ(HTTPTIMEOUT.load(), kDefaultHttpTimeout);
  EXPECT_EQ(kDefaultHttpTimeout, 1800000);
  // The destructor puts the default back even when an ASSERT returns early, so later tests start
  // from kDefaultHttpTimeout.
  struct Restore {
    ~Restore() { HTTPTIMEOUT = kDefaultHttpTimeout; }
  } restore;

  // Scripts read the value as an Int32 variant.
  EXPECT_EQ(test::RunLibraryScript(u"R := HTTPTIMEOUT;"), Variant::Int32(1800000));
  (void)test::RunLibraryScript(u"HTTPTIMEOUT := 60000;");
  EXPECT_EQ(HTTPTIMEOUT.load(), 60000);
  // Another scripter on another thread sees the value and may change it.
  Variant seen;
  // RunLibraryScript builds a new Scripter, so this is a second scripter running on a second
  // thread.
  std::thread other(
      [&] { seen = test::RunLibraryScript(u"R := HTTPTIMEOUT; HTTPTIMEOUT := HTTPTIMEOUT + 1;"); });
  // The thread is joined before seen is read, so the lambda's write to seen is complete.
  other.join();
  EXPECT_EQ(seen, Variant::Int32(60000));
  // The script read 60000 into R and then stored 60000 + 1 = 60001.
  EXPECT_EQ(HTTPTIMEOUT.load(), 60001);
  // A string cannot convert to Integer, so the run stops with this message. The check below shows
  // the value stays 60001.
  EXPECT_EQ(test::LibraryScriptError(u"HTTPTIMEOUT := 'soon';"),
            "Could not convert variant of type (UnicodeString) into type (Integer)");
  EXPECT_EQ(HTTPTIMEOUT.load(), 60001);
}

// Only ids 1, 2, 4, 8 and 15 map to a registry root. Ids 1 and 15 are also the values of the
// HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG script constants above.
TEST(TzoCommonScriptFunctions, InternalHKeyToRootMapsTheFiveIdsOnly) {
  EXPECT_EQ(TzoCommonScriptFunctions::InternalHKeyToRoot(1), HKEY_CLASSES_ROOT);
  EXPECT_EQ(TzoCommonScriptFunctions::InternalHKeyToRoot(2), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(TzoCommonScriptFunctions::InternalHKeyToRoot(4), HKEY_CURRENT_USER);
  EXPECT_EQ(TzoCommonScriptFunctions::InternalHKeyToRoot(8), HKEY_USERS);
  EXPECT_EQ(TzoCommonScriptFunctions::InternalHKeyToRoot(15), HKEY_CURRENT_CONFIG);
  // Zero, a value between mapped ids, one past the highest id, a negative and a large value all
  // raise an Exception carrying kMsgInvalidInternalHKeyId.
  for (const int32_t id : {0, 3, 16, -1, 0x40000002}) {
    try {
      (void)TzoCommonScriptFunctions::InternalHKeyToRoot(id);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "no error for " << id;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), std::string(kMsgInvalidInternalHKeyId));
    }
  }
}

}  // namespace
}  // namespace zo
