// Tests of connection string parsing and formatting.
#include "platform/db/zoDbConnectionString.h"

#include "platform/db/zoDbError.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(ParseConnectionString, ReadsKeysQuotesAndAliases) {
  // Keys and provider names ignore case, and spaces around keys and values are trimmed. HOST,
  // Initial Catalog and uid are aliases. A double-quoted value may hold ";" and "=". An unknown
  // key is accepted, and the empty segment ";;" is skipped.
  const DbConnectionSettings pg = ParseConnectionString(
      " provider = postgresql ; HOST=db.example;port=5433;Initial Catalog=cfg;"
      "uid=\"me\";Password=\"p;a\"\"ss=\"; Persist Security Info=False;;");
  EXPECT_EQ(pg.provider, DbProvider::PostgreSQL);
  EXPECT_EQ(pg.host, "db.example");
  EXPECT_EQ(pg.port, "5433");
  EXPECT_EQ(pg.database, "cfg");
  EXPECT_EQ(pg.user, "me");
  // Inside double quotes a doubled quote stands for one: "p;a""ss=" becomes p;a"ss=.
  EXPECT_EQ(pg.password, "p;a\"ss=");

  const DbConnectionSettings lite =
      ParseConnectionString("Provider=SQLite;Data Source='/var/lib/x; y/cfg.db';Data Source=/b.db");
  EXPECT_EQ(lite.provider, DbProvider::SQLite);
  EXPECT_EQ(lite.dataSource, "/b.db") << "a later key replaces an earlier one";
  EXPECT_EQ(ParseConnectionString("Provider=SQLite;Data Source='/x; y.db'").dataSource, "/x; y.db");
  // An unquoted value is split only at its first "=", so "a=b" stays whole.
  EXPECT_EQ(ParseConnectionString("Provider=SQLite;Password=a=b").password, "a=b");
}

TEST(ParseConnectionString, RejectsMalformedTextWithoutShowingIt) {
  struct Case {
    const char* text;
    std::string_view message;
  };
  // The first four cases are syntax faults (a segment without "=", an unclosed quote, text after a
  // closing quote, an empty key); the last two have no provider or an unknown one.
  const Case cases[] = {
      {"Provider=PostgreSQL;Password=secretpw;junk", kMsgDbConnectionString},
      {"Provider=PostgreSQL;Password=\"secretpw", kMsgDbConnectionString},
      {"Provider=PostgreSQL;Password=\"secretpw\"x", kMsgDbConnectionString},
      {"Provider=PostgreSQL;=secretpw", kMsgDbConnectionString},
      {"Password=secretpw", kMsgDbUnknownProvider},
      {"Provider=MSDASQL;Password=secretpw", kMsgDbUnknownProvider},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)ParseConnectionString(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const DbUsageError& e) {
      EXPECT_EQ(e.what(), c.message);
      // Neither the message nor the description may contain the password.
      EXPECT_EQ(e.Describe().find("secretpw"), std::string::npos) << e.Describe();
    }
  }
}

TEST(FormatConnectionString, RoundTripsAndMasksPassword) {
  DbConnectionSettings s;
  s.provider = DbProvider::PostgreSQL;
  s.host = "127.0.0.1";
  s.port = "5432";
  s.database = "zo;db";
  s.user = " \"me\" ";
  s.password = "p'w";
  // Values with ";", quotes or leading spaces must come out quoted, so that parsing the text gives
  // the fields back unchanged.
  const std::string text = FormatConnectionString(s);
  const DbConnectionSettings back = ParseConnectionString(text);
  EXPECT_EQ(back.database, s.database);
  EXPECT_EQ(back.user, s.user);
  EXPECT_EQ(back.password, s.password);
  // Trace of the user field: " "me" " is quoted and its inner quotes are doubled. The password is
  // shown only as ***.
  EXPECT_EQ(s.Describe(),
            "Provider=PostgreSQL;Host=127.0.0.1;Port=5432;Database=\"zo;db\";"
            "User ID=\" \"\"me\"\" \";Password=***");
}

}  // namespace
}  // namespace zo::platform
