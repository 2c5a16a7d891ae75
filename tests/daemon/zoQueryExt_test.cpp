// Tests of QUERYEXT over a real connection, with a tiny archive library played by a C function.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "daemon/zoLibraryBridge.h"
#include "daemon/zoServerThread.h"
#include "host/zoComTools.h"
#include "tests/daemon/zoServerThreadFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

// What the played archive answers and what it was asked. The entry point has no context argument,
// so the one archive of the test binary lives here; tests set it up before each request.
struct PlayedArchive {
  // The archive is called while a request is served and read by the test, so every access to these
  // fields takes this lock.
  std::mutex mutex;
  // Copied verbatim as the hit count. Non-numeric text ("many") or a number too large
  // ("99999999999") makes the daemon log -1 hits and send no rows.
  std::string hitCount;
  bool failQuery = false;
  // None of the expected lists carries ":length", so the daemon passes a length of 0 on every call
  // of a query.
  std::vector<std::string> calls;  // code ":" data text, in call order
};
PlayedArchive archive;

extern "C" int32_t PlayArchive(int32_t code, char* data, int32_t length, char* message) {
  const std::scoped_lock lock(archive.mutex);
  // Recorded before the switch, so a refused call still appears as the last entry.
  archive.calls.push_back(std::to_string(code) + ":" + data + (length != 0 ? ":length" : ""));
  switch (code) {
    case zoRQ_ExecuteQuery:
      if (!archive.failQuery) return 0;
      std::strcpy(message, "no such view");
      // The daemon wraps this message, giving "query exception (no such view)".
      return 1;
    case zoRQ_GetHitCount:
      std::strcpy(data, archive.hitCount.c_str());
      return 0;
    case zoRQ_GetQueryHeader:
      std::strcpy(data, "DOCID;TITLE");
      return 0;
    case zoRQ_GetQueryRow: {
      // The daemon passes the row index in data; index "2", for example, is answered with
      // "D2;title <2>".
      const std::string row = std::string("D") + data + ";title <" + data + ">";
      std::strcpy(data, row.c_str());
      return 0;
    }
    default:
      return 7;  // ignored for every other code of a query
  }
}

class QueryExtTest : public test::ServerThreadFixture {
 protected:
  QueryExtTest() {
    // Buffers are sized as the program's own, so only the case that shrinks RequestBuffer meets a
    // buffer bound.
    state_.ArchiveRequestFunc = &PlayArchive;
    state_.RequestBuffer.emplace(kRequestBufferSize);
    state_.MessageBuffer.emplace(kMessageBufferSize);
    const std::scoped_lock lock(archive.mutex);
    archive.calls.clear();
    // hitCount is not reset here; each test sets it before asking.
    archive.failQuery = false;
  }

  // The request a client builds: encoded parts, so a query may hold "<", ">" and "=".
  static std::string Request(const std::string& assq, const std::string& maxHits) {
    TComRes parts;
    TzoComTools::AddComParam("ASSQ", assq, parts);
    TzoComTools::AddComParam("FullText", "contract", parts);
    TzoComTools::AddComParam("MAXHITS", maxHits, parts);
    TzoComTools::AddComParam("viewalias", "V1", parts);
    return TzoComTools::BuiltComString("QUERYEXT", true, false, parts);
  }
  static std::vector<std::string> Calls() {
    const std::scoped_lock lock(archive.mutex);
    return archive.calls;
  }
};

TEST_F(QueryExtTest, AnswersHeaderAndOneRowPerHit) {
  struct Case {
    const char* hitCount;
    std::vector<std::string> rows;
    const char16_t* logged;
  };
  // MAXHITS is only passed on: the daemon sends every row the count names.
  const Case cases[] = {
      {"3", {"D0;title <0>", "D1;title <1>", "D2;title <2>"}, u"3 hits found"},
      {"1", {"D0;title <0>"}, u"1 hit found"},
      {"0", {}, u"0 hits found"},
      {"many", {}, u"-1 hits found"},
      {"99999999999", {}, u"-1 hits found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hitCount);
    ASSERT_TRUE(tools_->ClearIntLog());
    {
      const std::scoped_lock lock(archive.mutex);
      archive.calls.clear();
      archive.hitCount = c.hitCount;
    }
    const std::string reply = Exchange(Request("title = 'a<b'", "1"));

    AnsiString type;
    TComResExt parts;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(reply, type, parts, true)) << reply;
    EXPECT_EQ(type, "RESULT");
    EXPECT_TRUE(reply.starts_with("<RESULT><enc=mime><comp=false>")) << reply;
    ASSERT_EQ(parts.size(), 2 + c.rows.size());
    EXPECT_EQ(parts[0].OrgParam, "Result");
    EXPECT_EQ(parts[0].Value, "TRUE");
    EXPECT_EQ(parts[1].OrgParam, "HEADER");
    EXPECT_EQ(parts[1].Value, "DOCID;TITLE");
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(parts[2 + i].OrgParam, "ROW");
      EXPECT_EQ(parts[2 + i].Value, c.rows[i]);
    }

    // The four parts come back with their names upper-cased and in the reverse of the order
    // Request adds them, before the query calls.
    std::vector<std::string> expected = {"150:",
                                         "200:VIEWALIAS=V1",
                                         "200:MAXHITS=1",
                                         "200:FULLTEXT=contract",
                                         "200:ASSQ=title = 'a<b'",
                                         "510:ASSQ=title = 'a<b'",
                                         "530:ASSQ=title = 'a<b'",
                                         "520:"};
    // One row call per hit, numbered 0 to count-1.
    for (size_t i = 0; i < c.rows.size(); ++i) expected.push_back("540:" + std::to_string(i));
    EXPECT_EQ(Calls(), expected);

    EXPECT_EQ(Messages(u"queryext"),
              (std::vector<String>{u"assq = title = 'a<b', fulltext = contract (hitlimit = 1)", c.logged}));
    const std::vector<String> success = Messages(u"success");
    ASSERT_EQ(success.size(), 1U);
    // The success line carries the elapsed time in milliseconds, which varies, so it is matched by
    // pattern.
    EXPECT_TRUE(
        std::regex_match(StringToUtf8(success[0]), std::regex(R"(query successfully processed \(\d+ms\))")));
  }
}

TEST_F(QueryExtTest, FailuresAnswerPlainText) {
  struct Case {
    const char* note;
    void (*arrange)(DaemonState&);
    std::string message;
    std::vector<std::string> lastCalls;  // the archive's calls from the refused step on
  };
  // The last case leaves no archive behind.
  const Case cases[] = {
      {"query refused",
       [](DaemonState&) { archive.failQuery = true; },
       "query exception (no such view)",
       {"510:ASSQ=title = 'x'"}},
      {"parameter longer than the buffer",
       [](DaemonState& state) { state.RequestBuffer.emplace(16); },
       std::string(kMsgTextTooLong),
       {"200:MAXHITS=10"}},
      {"no archive library",
       [](DaemonState& state) { state.ArchiveRequestFunc = nullptr; },
       "archive library not loaded",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ASSERT_TRUE(tools_->ClearIntLog());
    {
      const std::scoped_lock lock(archive.mutex);
      archive.calls.clear();
    }
    // Changes accumulate across cases. failQuery, set by the first case, stays on, but the second
    // case never reaches the query because its refusal comes earlier.
    c.arrange(state_);
    const std::string reply = Exchange(Request("title = 'x'", "10"));
    // Failures come back as plain, unencoded parts rather than the mime-encoded form of a success.
    EXPECT_EQ(reply, "<RESULT><Result=ERROR><MESSAGE=" + c.message + "></RESULT>");
    AnsiString type;
    TComResExt parts;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(reply, type, parts, true));
    EXPECT_EQ(type, "RESULT");
    ASSERT_EQ(parts.size(), 2U);
    EXPECT_EQ(TzoComTools::GetComParam(parts, "RESULT"), "ERROR");
    EXPECT_EQ(TzoComTools::GetComParam(parts, "MESSAGE"), c.message);
    EXPECT_EQ(Logged(u"error", Utf8ToString("error during query (" + c.message + ")")), 1U);
    EXPECT_TRUE(Messages(u"success").empty());
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), c.lastCalls.size());
    EXPECT_EQ(
        std::vector<std::string>(calls.end() - static_cast<std::ptrdiff_t>(c.lastCalls.size()), calls.end()),
        c.lastCalls);
    if (c.lastCalls.empty()) {
      // An empty tail matches trivially, so the unloaded-library case also checks that the archive
      // was never called.
      EXPECT_TRUE(calls.empty());
    }
  }
}

}  // namespace
}  // namespace zo::daemon
