/*
 * Tests DocLogWriter, which writes document log rows and metadata rows through a TzoConsoleTools
 * into an SQLite database. The test checks the results with the sqlite3 program. Each test gets
 * fresh zo_log and zo_meta tables. Settings under kDocLogSettingsNode in zo_configuration control
 * whether rows are written, the level filter, the retention days and metadata logging. Their
 * defaults, sorted by key (DocLogCreate, DocLogLevel, DocLogRetention, DocMetaCreate), are True,
 * 4, 30 and False.
 */
#include "host/zoDocLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/zoConsoleTools.h"
#include "tests/support/zoConfigTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

class DocLogTest : public testing::Test {
 protected:
  // The tables exist before the writer is made, so the META_ columns of zo_log are there when the
  // writer looks for them.
  void SetUp() override {
    Sql("CREATE TABLE zo_log (ID INTEGER PRIMARY KEY, DOCID TEXT, STACKID TEXT, CREATIONDATE TIMESTAMP,"
        " USERNAME TEXT, SERVICE TEXT, APPLICATION TEXT, HOST TEXT, LOGTYPE TEXT, LOGTEXT TEXT,"
        " META_INVOICE TEXT, Meta_Amount REAL);"
        "CREATE TABLE zo_meta (DOCID TEXT, FIELDNAME TEXT, FIELDVALUE TEXT);");
    TzoConsoleToolsSettings settings;
    settings.LogPath = Utf8ToString(dir_.Folder()) + u"log/";
    settings.MutexFolder = Utf8ToString(dir_.Folder()) + u"locks";
    settings.ProgramTechName = u"ZoStowgate";
    settings.ConnectionString = Utf8ToString(conn_);
    tools_ = std::make_unique<TzoConsoleTools>(false, settings);
    writer_ = std::make_unique<DocLogWriter>(*tools_, test::FastSettings());
  }

  // Runs SQL on the database with the sqlite3 program; its output with the last line break cut.
  std::string Sql(const std::string& sql) {
    // -bail makes sqlite3 stop at the first failing statement and exit with a nonzero code.
    const test::ProgramResult r = test::RunProgram({"sqlite3", "-bail", db_, sql});
    EXPECT_EQ(r.exitCode, 0) << sql;
    std::string out = r.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // A separate config manager writes the value into the same database; call it before the log call
  // that should see it.
  void Setting(const char16_t* name, const Variant& value) {
    TzoConfigManager manager(false, Utf8ToString(conn_), u"zo_configuration", test::FastSettings());
    ASSERT_TRUE(manager.SetConfigValue(kDocLogSettingsNode, name, value));
  }

  // LOGTEXT becomes "message: " plus the document id, with stack "STACK" and application "Viewer".
  bool Log(TzoLogInfoType kind, const TIdType& docId, const TzoMetaData& meta = {}) {
    return writer_->DocLog(kind, u"message: " + Utf8ToString(docId), docId, "STACK", u"", u"", u"Viewer",
                           meta);
  }

  test::TempDir dir_;
  // This depends on dir_ being declared first, since members are built in declaration order.
  std::string db_ = dir_.Folder() + "doclog.db";
  std::string conn_ = "Provider=SQLite;Data Source=" + db_;
  std::unique_ptr<TzoConsoleTools> tools_;
  std::unique_ptr<DocLogWriter> writer_;
};

TzoMetaField Field(const char16_t* intName, const char16_t* extName, const char16_t* value,
                   Variant varValue) {
  TzoMetaField f;
  f.IntField = intName;
  f.ExtField = extName;
  f.Value = value;
  f.VarValue = std::move(varValue);
  return f;
}

// Meta columns are matched without regard to case as META_ plus ExtField, so invoice fills
// META_INVOICE and Amount fills Meta_Amount, while NoSuchColumn is skipped.
TEST_F(DocLogTest, WritesOneRowWithDefaultsAndTheMetaColumnsTheTableOffers) {
  const TzoMetaData meta{
      Field(u"inv", u"invoice", u"4711", Variant::Text(u"4711")),
      Field(u"amt", u"Amount", u"12.5", Variant::Double(12.5)),
      Field(u"none", u"NoSuchColumn", u"x", Variant::Text(u"x")),
  };
  EXPECT_TRUE(
      writer_->DocLog(u"Create", u"Created: now", "DOC1", "STK1", u"", u"", u"MyApp", meta, zoLog_Create));
  // An empty user is written as "system", an empty host as "localhost", the service is
  // ProgramTechName lower-cased, and the application and log type are lower-cased.
  EXPECT_EQ(Sql("SELECT DOCID, STACKID, USERNAME, SERVICE, APPLICATION, HOST, LOGTYPE, LOGTEXT, META_INVOICE,"
                " Meta_Amount, CREATIONDATE > '2000' FROM zo_log"),
            "DOC1|STK1|system|zostowgate|myapp|localhost|create|Created: now|4711|12.5|1");
  EXPECT_EQ(tools_->DocLogCount, 1u);
  EXPECT_EQ(tools_->DocLogMetaFields, (std::vector<String>{u"META_INVOICE", u"META_AMOUNT"}));
  // The settings were written with their defaults.
  EXPECT_EQ(
      Sql("SELECT group_concat(KEYVALUE, ',') FROM (SELECT KEYVALUE FROM zo_configuration WHERE KEYNAME IN"
          " ('DocLogCreate', 'DocMetaCreate', 'DocLogRetention', 'DocLogLevel') ORDER BY KEYNAME)"),
      "True,4,30,False");

  // A given user and host are kept, with the user lower-cased.
  EXPECT_TRUE(writer_->DocLog(u"X", u"m", "DOC2", "", u"10.0.0.9", u"Alice", u"", {}, zoLog_Unknown));
  EXPECT_EQ(Sql("SELECT USERNAME || '|' || HOST FROM zo_log WHERE DOCID = 'DOC2'"), "alice|10.0.0.9");
}

TEST_F(DocLogTest, LevelFilterOfTheKindForm) {
  // At the default level 4 a filtered call returns true but writes no row.
  EXPECT_TRUE(Log(zoLog_Trace, "T"));  // level 4 drops trace: true without a row
  EXPECT_TRUE(Log(zoLog_Debug, "D"));
  EXPECT_EQ(Sql("SELECT group_concat(DOCID || ':' || LOGTYPE) FROM zo_log"), "D:debug");
}

// With the default 30 days, the first row (count 0) deletes old rows, the second does not, and
// setting the count to 999 makes the next row trigger the delete again.
TEST_F(DocLogTest, RetentionRunsOnTheFirstAndEveryThousandthRow) {
  const std::string old =
      "INSERT INTO zo_log (DOCID, CREATIONDATE) VALUES ('OLD', '2000-01-01 00:00:00.000');";
  Sql(old);
  ASSERT_TRUE(Log(zoLog_Info, "A"));
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_log WHERE DOCID = 'OLD'"), "0");
  Sql(old);
  ASSERT_TRUE(Log(zoLog_Info, "B"));
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_log WHERE DOCID = 'OLD'"), "1");
  tools_->DocLogCount = 999;
  ASSERT_TRUE(Log(zoLog_Info, "C"));
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_log WHERE DOCID = 'OLD'"), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_log"), "3");
}

TEST_F(DocLogTest, NoRetentionDeleteWithZeroDays) {
  // Zero retention days turn the delete off even on the thousandth row.
  Setting(u"DocLogRetention", Variant::Int32(0));
  Sql("INSERT INTO zo_log (DOCID, CREATIONDATE) VALUES ('OLD', '2000-01-01 00:00:00.000');");
  ASSERT_TRUE(Log(zoLog_Info, "A"));
  tools_->DocLogCount = 999;
  ASSERT_TRUE(Log(zoLog_Info, "B"));
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_log WHERE DOCID = 'OLD'"), "1");
}

// Create adds one zo_meta row per field, Modify replaces the document's whole set (f2 disappears),
// and Delete removes it; rows of other documents stay.
TEST_F(DocLogTest, MetadataRowsFollowCreateModifyAndDelete) {
  Setting(u"DocMetaCreate", Variant::Bool(true));
  const TzoMetaData two{Field(u"f1", u"E1", u"v1", {}), Field(u"f2", u"E2", u"v2", {})};
  const TzoMetaData one{Field(u"f1", u"E1", u"new", {})};
  const std::string rows =
      "SELECT group_concat(FIELDNAME || '=' || FIELDVALUE) FROM zo_meta WHERE DOCID = 'D'";
  ASSERT_TRUE(Log(zoLog_Create, "D", two));
  ASSERT_TRUE(Log(zoLog_Create, "OTHER", one));
  EXPECT_EQ(Sql(rows), "f1=v1,f2=v2");
  ASSERT_TRUE(Log(zoLog_Modify, "D", one));
  EXPECT_EQ(Sql(rows), "f1=new");
  ASSERT_TRUE(Log(zoLog_Delete, "D", two));
  EXPECT_EQ(Sql(rows), "");
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_meta WHERE DOCID = 'OTHER'"), "1");

  // With only the metadata log the rows are written but the result is false.
  Setting(u"DocLogCreate", Variant::Bool(false));
  EXPECT_FALSE(Log(zoLog_Create, "M", one));
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_meta WHERE DOCID = 'M'"), "1");
  EXPECT_EQ(Sql("SELECT count(*) FROM zo_log WHERE DOCID = 'M'"), "0");
}

TEST_F(DocLogTest, FailuresGiveFalse) {
  // Without the table the write fails, returns false and leaves DocLogCount unchanged.
  Sql("DROP TABLE zo_log;");
  EXPECT_FALSE(Log(zoLog_Info, "A"));
  EXPECT_EQ(tools_->DocLogCount, 0u);
  TzoConsoleToolsSettings settings;
  settings.LogPath = Utf8ToString(dir_.Folder()) + u"log2/";
  settings.MutexFolder = Utf8ToString(dir_.Folder()) + u"locks2";
  // The database file lies in a folder that does not exist, so the connection cannot be opened.
  settings.ConnectionString =
      u"Provider=SQLite;Data Source=" + Utf8ToString(dir_.Folder()) + u"no/such/dir/x.db";
  TzoConsoleTools offline(false, settings);
  DocLogWriter writer(offline, test::FastSettings());
  EXPECT_FALSE(writer.DocLog(zoLog_Info, u"m", "A", "", u"", u"", u"", {}));
}

}  // namespace
}  // namespace zo
