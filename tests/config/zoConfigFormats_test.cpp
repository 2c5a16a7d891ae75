// Tests of TzoConfigManager::GetN4FormatSettings on a SQLite configuration file; the sqlite3 client
// reads the written rows as the oracle.
#include <memory>
#include <string>

#include "config/zoConfigManager.h"
#include "foundation/text/zoFormatSettings.h"
#include "tests/config/zoBackendCli.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

constexpr StringView kLocaleKey = u"/norvo/Classes/Behaviour/Local";

// A starting record unlike the fixed defaults, so a value taken from it is told apart.
TFormatSettings StartRecord() {
  TFormatSettings s = DefaultFormatSettings();
  s.ShortDateFormat = u"d/m/yy";
  s.LongDateFormat = u"dddd d mmmm yyyy";
  s.ShortTimeFormat = u"h:nn";
  s.LongTimeFormat = u"h:nn:ss";
  s.DecimalSeparator = u",";
  s.ThousandSeparator = u"\u00A0";
  s.DateSeparator = u"/";
  s.TimeSeparator = u":";
  s.TimePMString = u"pm";
  return s;
}

class TzoConfigManagerFormats : public testing::Test {
 protected:
  std::unique_ptr<TzoConfigManager> Open() {
    ConfigManagerSettings s;
    s.connectTimeoutSeconds = 5;
    s.checkIntervalTicks = 1000000;
    s.openRetryPause = std::chrono::milliseconds(10);
    s.userName = u"tester";
    return std::make_unique<TzoConfigManager>(false, Utf8ToString(conn_), u"zo_configuration", std::move(s));
  }
  // The stored "DATATYPE|KEYVALUE" of a value of the locale node.
  std::string Row(const TIdType& node, const std::string& name) {
    return test::SqliteOutput(dir_.Folder() + "zocfg.db",
                              "SELECT DATATYPE || '|' || KEYVALUE FROM zo_configuration WHERE PARENTID = '" +
                                  node + "' AND KEYNAME = '" + name + "'");
  }

  test::TempDir dir_;
  std::string conn_ = "Provider=SQLite;Data Source=" + dir_.Folder() + "zocfg.db";
  ScopedFormatSettings restore_{StartRecord()};
};

TEST_F(TzoConfigManagerFormats, EmptyNodeIsFilledWithCurrentValues) {
  const auto m = Open();
  const TFormatSettings result = m->GetN4FormatSettings();
  EXPECT_EQ(result, StartRecord());
  EXPECT_EQ(*FormatSettings(), StartRecord());

  const TIdType node = m->KId_ClassesLocale();
  ASSERT_FALSE(node.empty());
  const struct {
    std::string name, row;
  } rows[] = {
      {"ShortDateFormat", "UCS4STR|d/m/yy"},
      {"LongDateFormat", "UCS4STR|dddd d mmmm yyyy"},
      {"ShortTimeFormat", "UCS4STR|h:nn"},
      {"LongTimeFormat", "UCS4STR|h:nn:ss"},
      {"DecimalSeparator", "STRING|,"},
      {"ThousandSeparator", "STRING|\xC2\xA0"},  // the 8-bit no-break space, stored as text
      {"DateSeparator", "STRING|/"},
      {"TimeSeparator", "STRING|:"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Row(node, r.name), r.row);
  }

  // A second instance reads back exactly the eight written values; the other fields stay those of
  // the record current at the call.
  SetFormatSettings(DefaultFormatSettings());
  TFormatSettings expected = StartRecord();
  expected.TimePMString = DefaultFormatSettings().TimePMString;
  EXPECT_EQ(Open()->GetN4FormatSettings(), expected);
}

TEST_F(TzoConfigManagerFormats, StoredValuesReplaceTheirFields) {
  {
    const auto w = Open();
    ASSERT_TRUE(w->SetConfigValue(kLocaleKey, u"ShortDateFormat", Variant::Text(u"yyyy-mm-dd")));
    ASSERT_TRUE(w->SetConfigValue(kLocaleKey, u"LongTimeFormat", Variant::Ansi("hh.nn.ss")));
    ASSERT_TRUE(w->SetConfigValue(kLocaleKey, u"DecimalSeparator", Variant::Text(u".")));
    ASSERT_TRUE(w->SetConfigValue(kLocaleKey, u"DateSeparator", Variant::Ansi(".-")));
    ASSERT_TRUE(w->SetConfigValue(kLocaleKey, u"ThousandSeparator", Variant::Ansi("")));
    ASSERT_TRUE(w->SetConfigValue(kLocaleKey, u"TimeSeparator", Variant::Text(u"\u20AC")));
  }
  TFormatSettings expected = StartRecord();
  expected.ShortDateFormat = u"yyyy-mm-dd";
  expected.LongTimeFormat = u"hh.nn.ss";
  expected.DecimalSeparator = u".";
  expected.DateSeparator = u".";       // the first character only
  expected.TimeSeparator = u"\u20AC";  // a character of the 8-bit code page survives
  // The empty thousands separator keeps the current one.

  const auto m = Open();
  EXPECT_EQ(m->GetN4FormatSettings(), expected);
  EXPECT_EQ(*FormatSettings(), expected);
  // Stored values are left as they are; missing ones were added.
  const TIdType node = m->KId_ClassesLocale();
  EXPECT_EQ(Row(node, "DateSeparator"), "STRING|.-");
  EXPECT_EQ(Row(node, "ThousandSeparator"), "STRING|");
  EXPECT_EQ(Row(node, "LongDateFormat"), "UCS4STR|dddd d mmmm yyyy");
}

TEST_F(TzoConfigManagerFormats, UnreachableDatabaseThrowsAndKeepsTheRecord) {
  conn_ = "Provider=SQLite;Data Source=" + dir_.Folder() + "missing/folder/x.db";
  const auto m = Open();
  EXPECT_THROW((void)m->GetN4FormatSettings(), Exception);
  EXPECT_EQ(*FormatSettings(), StartRecord());
}

}  // namespace
}  // namespace zo
