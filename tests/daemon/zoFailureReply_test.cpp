// Tests of the failure replies: every command's reaches its client whole, whatever its message holds,
// read back by the client side's parser.
#include "daemon/zoFailureReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/zoComTools.h"

namespace zo::daemon {
namespace {

// A message no plain part can carry whole: a tag's brackets, "=" and a zero byte.
const std::string kAwkward = std::string("invalid query condition customer>4711 <b=c>") + '\0' + " and after";

// Each command's reply read back, for a message a plain part can carry and for one it cannot; QUERYEXT
// keeps its plain form where the message allows it. The request's memory goes back before the last
// piece, which holds the closing token.
TEST(WriteFailureReply, EveryCommandsReplyCarriesItsMessageWhole) {
  struct Case {
    const char* command;
    std::string message;
    const char* part;   // the message part's name
    const char* plain;  // the reply as the Part gives it, or null where it is encoded
  };
  const Case cases[] = {
      {"CREATEDOCEXT", "the daemon is stopping", "Message", nullptr},
      {"CREATEDOCEXT", kAwkward, "Message", nullptr},
      {"GETDOCEXT", kAwkward, "Message", nullptr},
      {"QUERYEXT", "the daemon is stopping", "MESSAGE",
       "<RESULT><Result=ERROR><MESSAGE=the daemon is stopping></RESULT>"},
      {"QUERYEXT", kAwkward, "MESSAGE", nullptr},
      {"QUERYEXT", "a=b", "MESSAGE", "<RESULT><Result=ERROR><MESSAGE=a=b></RESULT>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ": " + c.message);
    std::vector<std::string> pieces;
    size_t piecesBeforeRelease = 0;
    ASSERT_TRUE(WriteFailureReply(
        c.command, c.message,
        [&](AnsiStringView piece) {
          pieces.emplace_back(piece);
          return true;
        },
        [&] { piecesBeforeRelease = pieces.size() + 1; }));
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(piecesBeforeRelease, pieces.size());
    EXPECT_TRUE(pieces.back().ends_with("</RESULT>"));
    std::string reply;
    for (const std::string& piece : pieces) reply += piece;
    if (c.plain != nullptr) {
      EXPECT_EQ(reply, c.plain);
    } else {
      EXPECT_TRUE(reply.starts_with("<RESULT><enc=mime><comp=false><")) << reply;
    }
    AnsiString type;
    TComResExt parts;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(reply, type, parts, true)) << reply;
    EXPECT_EQ(type, "RESULT");
    ASSERT_EQ(parts.size(), 2U);
    EXPECT_EQ(parts[0].OrgParam, "Result");
    EXPECT_EQ(parts[0].Value, "ERROR");
    EXPECT_EQ(parts[1].OrgParam, c.part);
    EXPECT_EQ(parts[1].Value, c.message);
  }
}

}  // namespace
}  // namespace zo::daemon
