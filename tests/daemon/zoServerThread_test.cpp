// Tests of the request server thread over real loopback connections: reading and framing, dispatch,
// ALIVE, GETSRVSTAT and GETBLOB, checked on the wire and in the in-memory log.
#include "daemon/zoServerThread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "daemon/zoLibraryCodes.h"
#include "tests/daemon/zoPlayedArchive.h"
#include "tests/daemon/zoServerThreadFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

namespace fs = std::filesystem;
using test::ServerThreadFixture;
using namespace std::string_view_literals;

const std::regex kAliveReply(
    "<RESULT><Result=up and running><APPID=QZTSGWRKSRV><APPNAME=NORVO STOWGATE DAEMON><UPTIME=[1-9][0-9]*></"
    "RESULT>");

// The tracker must agree with IsComplete after every appended piece, whatever the pieces; a first tag
// longer than it keeps never completes.
TEST(RequestCompletion, AgreesWithIsCompleteOnEveryPrefixAndSplit) {
  std::mt19937 random(7);
  const std::string alphabet = "<>/Aa";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    if (round % 3 == 0) text = "<A>" + text + "</A>";
    if (round % 100 == 1) text = "<" + std::string(5000, 'T') + ">" + std::string(9000, 'x') + "</" + std::string(5000, 'T') + ">";
    RequestCompletion completion;
    size_t have = 0;
    while (have < text.size()) {
      const size_t piece = std::min(text.size() - have, 1 + random() % (text.size() > 100 ? 3000 : 4));
      const AnsiStringView prefix(text.data(), have + piece);
      SCOPED_TRACE(std::string(prefix.substr(0, 40)));
      const bool complete = completion.Update(AnsiStringView(text.data() + have, piece));
      have += piece;
      ASSERT_EQ(complete, prefix.find('>') > RequestCompletion::kLongestTag + 1 ? false : TzoComTools::IsComplete(prefix));
    }
  }
}

using TServerThreadTest = ServerThreadFixture;

TEST_F(TServerThreadTest, AliveAnswersPlainTextAndLogsTheRequest) {
  EXPECT_TRUE(std::regex_match(Exchange("<ALIVE><></ALIVE>"), kAliveReply));
  EXPECT_EQ(Logged(u"trace", u"incoming request from 127.0.0.1"), 1U);
  EXPECT_EQ(Logged(u"trace", u"clientsocket connected"), 1U);
  EXPECT_EQ(Logged(u"debug", u"<ALIVE><></ALIVE>"), 1U);
  EXPECT_EQ(state_.SocketRequestCount, 1U);
}

TEST_F(TServerThreadTest, GetSrvStatCountsItselfAndTheErrorsBeforeIt) {
  EXPECT_EQ(Exchange("<NOSUCH><></NOSUCH>"), "");
  const std::string reply = Exchange("<GETSRVSTAT></GETSRVSTAT>");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      reply, match,
      std::regex("<RESULT><result=OK><errors=1><warnings=0><uptime=([1-9][0-9]*)><requests=2></RESULT>")))
      << reply;
}

// Framing and failures before dispatch: what the client gets back and the line that says why.
TEST_F(TServerThreadTest, ReadsParsesAndRefusesRequests) {
  const std::string big = "<ALIVE><pad=" + std::string(30000, 'x') + "></ALIVE>";
  std::vector<std::string> pieces;
  for (size_t at = 0; at < big.size(); at += 997) pieces.push_back(big.substr(at, 997));
  // Sent at once: a zero byte is a byte like any other, in any piece, however the stream is split on
  // its way.
  const std::string firstPiece = "<ALIVE><a=" + std::string(9990, 'b');
  const std::string cutPiece = std::string("><x=1>\0", 7) + std::string(9993, 'z');
  const std::string zeroInside = firstPiece + cutPiece + "</ALIVE>";
  struct Case {
    const char* note;
    std::vector<std::string> pieces;
    bool closeWrite;
    bool alive;            // answered with the ALIVE text; otherwise nothing comes back
    const char16_t* type;  // the line that must appear
    String message;        // empty: any internal server error
  };
  const Case cases[] = {
      {"many small pieces over 10000 bytes", pieces, false, true, u"debug",
       Utf8ToString(big.substr(0, 300) + "...")},
      {"closing token in other case: taken after the wait",
       {"<ALIVE><></alive>"},
       false,
       true,
       u"debug",
       u"<ALIVE><></alive>"},
      {"stops after a part: parse error after the wait",
       {"<ALIVE><x=1>"},
       false,
       false,
       u"error",
       u"bad request - parse error (nothing more came within 0.3 s after 12 bytes, which do not end "
       u"with the closing token </ALIVE>)"},
      {"closes after a part, a closing token in other case before its end",
       {"<ALIVE><a=1></alive>garbage>"},
       true,
       false,
       u"error",
       u"bad request - parse error (the client closed the connection after 28 bytes, which do not end "
       u"with the closing token </ALIVE>)"},
      {"client closes before a closing \">\"",
       {"<ALIVE><x=1></ALIVE"},
       true,
       false,
       u"error",
       u"unable to read from socket (the client closed the connection after 19 bytes, which do not end "
       u"with the closing token </ALIVE>)"},
      {"client closes inside the first tag",
       {"<CREATEDOC"},
       true,
       false,
       u"error",
       u"unable to read from socket (the client closed the connection after 10 bytes, which end inside "
       u"their first tag: <CREATEDOC)"},
      {"an HTTP request",
       {"GET / HTTP/1.0\r\n\r\n"},
       true,
       false,
       u"error",
       u"unable to read from socket (the client closed the connection after 18 bytes, which are an HTTP "
       u"request, not a tagged one: GET / HTTP/1.0)"},
      {"an HTTP request left open",
       {"GET /x?y=1 HTTP/1.1\r\nHost: a\r\n\r\n"},
       false,
       false,
       u"error",
       u"unable to read from socket (nothing more came within 0.3 s after 32 bytes, which are an HTTP "
       u"request, not a tagged one: GET /x?y=1 HTTP/1.1)"},
      {"garbage, with what reads like an escape",
       {"garbage\x1b[2J\\x0D" + std::string(100, 'g')},
       true,
       false,
       u"error",
       u"unable to read from socket (the client closed the connection after 115 bytes, which are no "
       u"tagged request: garbage\\x1B[2J\\x5Cx0D" +
           String(49, u'g') + u"...)"},
      {"nothing sent",
       {},
       true,
       false,
       u"error",
       u"unable to read from socket (the client closed the connection without sending anything)"},
      {"nothing sent, connection left open",
       {},
       false,
       false,
       u"error",
       u"unable to read from socket (nothing came within 0.3 s)"},
      {"zero byte in a short request",
       {std::string("<ALIVE><x=1>\0</ALIVE>", 21)},
       true,
       true,
       u"debug",
       u"<ALIVE><x=1>\\x00</ALIVE>"},
      {"zero byte inside a long send",
       {zeroInside},
       false,
       true,
       u"debug",
       Utf8ToString(firstPiece.substr(0, 300) + "...")},
      {"unknown command",
       {"<NOSUCH><a=1></NOSUCH>"},
       true,
       false,
       u"error",
       u"unknown command NOSUCH - the request is not answered"},
      {"broken compressed part", {"<ALIVE><comp=true><enc=mime><eHl6></ALIVE>"}, true, false, u"error", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ASSERT_TRUE(tools_->ClearIntLog());
    const std::string reply = Exchange(c.pieces, c.closeWrite);
    if (c.alive) {
      EXPECT_TRUE(std::regex_match(reply, kAliveReply)) << reply.substr(0, 200);
    } else {
      EXPECT_EQ(reply, "");
    }
    if (!c.message.empty()) {
      EXPECT_EQ(Logged(c.type, c.message), 1U);
    } else {
      const std::vector<String> errors = Messages(u"error");
      ASSERT_EQ(errors.size(), 1U);
      EXPECT_TRUE(errors[0].starts_with(u"internal server error (")) << StringToUtf8(errors[0]);
    }
  }
}

// Python as oracle and client: the sha256 and size of the file before the request, then those of the
// bytes its socket received; the two lines must match.
std::string FetchWithPython(uint16_t port, const std::string& request, const fs::path& file) {
  return zo::test::Python(
      "import hashlib, socket, sys\n"
      "def line(d): return '%s %d' % (hashlib.sha256(d).hexdigest(), len(d))\n"
      "print(line(open('" +
          file.string() +
          "', 'rb').read()))\n"
          "s = socket.create_connection(('127.0.0.1', " +
          std::to_string(port) +
          "))\n"
          "s.sendall(sys.stdin.buffer.read()); s.shutdown(socket.SHUT_WR)\n"
          "data = b''\n"
          "while True:\n"
          "    chunk = s.recv(65536)\n"
          "    if not chunk: break\n"
          "    data += chunk\n"
          "print(line(data))\n",
      request);
}

TEST_F(TServerThreadTest, GetBlobSendsTheRawFileAndDeletesIt) {
  struct Case {
    const char* note;
    const char* name;
    const char* request;
    size_t size;
  };
  const Case cases[] = {
      {"bare name, several file pieces", "scan 1.pdf", "<GETBLOB><scan 1.pdf></GETBLOB>", 100001},
      {"named part, encoded", "b.tif", "<GETBLOB><enc=mime><Rk49Yi50aWY=></GETBLOB>", 32000},
      {"empty file", "empty.txt", "<GETBLOB><file=empty.txt></GETBLOB>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ASSERT_TRUE(tools_->ClearIntLog());
    const std::string content = zo::test::RandomBytes(c.size, 11);
    zo::test::WriteFileBytes(TempFolder() / c.name, content);
    const std::string lines = FetchWithPython(Port(), c.request, TempFolder() / c.name);
    const size_t split = lines.find('\n');
    ASSERT_NE(split, std::string::npos) << lines;
    EXPECT_EQ(lines.substr(0, split + 1), lines.substr(split + 1));
    EXPECT_TRUE(lines.ends_with(" " + std::to_string(c.size) + "\n")) << lines;
    EXPECT_FALSE(fs::exists(TempFolder() / c.name));
    EXPECT_EQ(Logged(u"getblob", u"sending blob (" + Utf8ToString(std::to_string(c.size)) + u" byte)"), 1U);
    EXPECT_TRUE(Messages(u"error").empty());
  }
}

// Under a budget that other requests have all but filled, even a short name goes to the spool file:
// GETBLOB reads it from there and sends the blob. A value far longer than any name is refused unread.
TEST_F(TServerThreadTest, GetBlobReadsANameTheFullBudgetSentToTheSpoolFile) {
  BudgetHold others(&state_.RequestMemory, false);
  ASSERT_TRUE(others.Grow(state_.RequestMemory.Limit() - ComParts::RecordBytesFor(1) - 2048));
  // The names a client has from GETDOCEXT, sent bare.
  for (const std::string name : {"a.pdf", "FF99AE32ED9E9666-0000001-EBBAB1726410435B922F50516D6C5785.txt"}) {
    SCOPED_TRACE(name);
    const std::string content = zo::test::RandomBytes(5000, 12);
    zo::test::WriteFileBytes(TempFolder() / name, content);
    EXPECT_TRUE(Exchange("<GETBLOB><" + name + "></GETBLOB>") == content);
    EXPECT_FALSE(fs::exists(TempFolder() / name));
  }
  for (const String& line : Messages(u"error")) ADD_FAILURE() << StringToUtf8(line);
  EXPECT_EQ(Exchange("<GETBLOB><" + std::string(5000, 'n') + "></GETBLOB>"), "");
  EXPECT_EQ(Logged(u"error", u"internal server error (EFOpenError - Cannot open file \"" + state_.TempPath +
                                 u"(a name of 5000 bytes)\". File name too long)"),
            1U);
}

// Each refusal says why, so an existing file outside is not reported as missing.
TEST_F(TServerThreadTest, GetBlobRefusesNamesOutsideTheTempFolderSayingWhy) {
  const fs::path outside = dir_.Path() / "outside.txt";
  zo::test::WriteFileBytes(outside, "secret");
  fs::create_directories(TempFolder() / "sub");
  zo::test::WriteFileBytes(TempFolder() / "sub" / "inner.txt", "inner");
  fs::create_symlink(outside, TempFolder() / "link.txt");
  fs::create_directory_symlink(dir_.Path(), TempFolder() / "up");
  fs::create_hard_link(outside, TempFolder() / "hard.txt");
  ASSERT_EQ(::mkfifo((TempFolder() / "pipe").c_str(), 0600), 0);
  const std::string temp = StringToUtf8(state_.TempPath);
  const std::string name =
      "A blob is named by one plain file name of the temp folder, without a separator, \"..\" or a control "
      "character";
  const std::string link = "A symbolic link is never served as a blob";
  const std::string plain = "Only a regular file with one name is served as a blob";
  struct Case {
    const char* note;
    const char* request;
    std::string path;  // as the error names it in the log
    std::string reason;
  };
  const Case cases[] = {
      {"parent folder", "<GETBLOB><../outside.txt></GETBLOB>", temp + "../outside.txt", name},
      {"backslash parent", "<GETBLOB><..\\outside.txt></GETBLOB>", temp + "..\\x5Coutside.txt", name},
      {"sub folder", "<GETBLOB><sub/inner.txt></GETBLOB>", temp + "sub/inner.txt", name},
      {"absolute", "<GETBLOB><name=/etc/hostname></GETBLOB>", temp + "/etc/hostname", name},
      {"link to a file", "<GETBLOB><link.txt></GETBLOB>", temp + "link.txt", link},
      {"through a folder link", "<GETBLOB><up/outside.txt></GETBLOB>", temp + "up/outside.txt", name},
      {"hard link to a file outside", "<GETBLOB><hard.txt></GETBLOB>", temp + "hard.txt", plain},
      {"a FIFO", "<GETBLOB><pipe></GETBLOB>", temp + "pipe", plain},
      {"a folder", "<GETBLOB><sub></GETBLOB>", temp + "sub", plain},
      {"missing", "<GETBLOB><nothere.pdf></GETBLOB>", temp + "nothere.pdf", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ASSERT_TRUE(tools_->ClearIntLog());
    EXPECT_EQ(Exchange(c.request), "");
    EXPECT_EQ(Logged(u"error", Utf8ToString("internal server error (EFOpenError - Cannot open file \"" +
                                            c.path + "\". " + c.reason + ")")),
              1U);
    EXPECT_TRUE(Messages(u"getblob").empty());
  }
  EXPECT_EQ(zo::test::ReadFileBytes(outside), "secret");
  EXPECT_TRUE(fs::exists(TempFolder() / "sub" / "inner.txt"));
  EXPECT_TRUE(fs::is_symlink(TempFolder() / "link.txt"));
  EXPECT_EQ(fs::hard_link_count(outside), 2U);
}

// What a client of the tagged port can repeat at will is logged once a minute per address and then
// counted: 400 refused connections of four kinds write three lines (the first, with its request line,
// and the summary that names the kinds), and every refusal is either logged or counted. An accepted
// request still logs its line.
TEST_F(TServerThreadTest, RefusalsOfOneAddressAreLoggedOnceAMinuteAndCounted) {
  state_.TcpRefusals.SetWindow(std::chrono::minutes(1));
  tools_->LogLevel = 4;  // the product's level: no trace lines
  const std::vector<std::string> kinds = {"<NOSUCH><a=1></NOSUCH>", "garbage", "<CREATEDOCEXT><IDX",
                                          "<GETBLOB><missing.pdf></GETBLOB>"};
  for (int i = 0; i < 400; ++i) EXPECT_EQ(Exchange(kinds[static_cast<size_t>(i) % kinds.size()]), "");
  EXPECT_TRUE(std::regex_match(Exchange("<ALIVE><></ALIVE>"), kAliveReply));
  LogRefusalSummaries(*tools_, state_.TcpRefusals, RefusalLog::Clock::time_point::max());
  const std::vector<String> expected = {
      Tail(u"debug", u"<NOSUCH><a=1></NOSUCH>"),
      Tail(u"error", u"unknown command NOSUCH - the request is not answered"),
      Tail(u"debug", u"<ALIVE><></ALIVE>"),
      Tail(u"error",
           u"399 more request(s) from 127.0.0.1 refused within a minute: 200 unreadable tagged "
           u"request(s), 99 tagged request(s) with an unknown command, 100 GETBLOB request(s) for a "
           u"file the temp folder does not hold"),
  };
  std::vector<String> lines;
  for (const String& line : tools_->IntLog()) lines.push_back(line.substr(22));
  EXPECT_EQ(lines, expected);
}

// A name with a zero byte is quoted whole, the zero byte written out, and the reason follows it; a
// GETBLOB without a name says so.
TEST_F(TServerThreadTest, GetBlobQuotesANameWholeAndKeepsTheReason) {
  zo::test::WriteFileBytes(TempFolder() / "report.pdf", "kept");
  EXPECT_EQ(Exchange(std::string("<GETBLOB><report.pdf\0xyz></GETBLOB>"sv)), "");
  EXPECT_EQ(Logged(u"error", u"internal server error (EFOpenError - Cannot open file \"" + state_.TempPath +
                                 u"report.pdf\\x00xyz\". A blob is named by one plain file name of the temp "
                                 u"folder, without a separator, \"..\" or a control character)"),
            1U);
  EXPECT_EQ(zo::test::ReadFileBytes(TempFolder() / "report.pdf"), "kept");
  for (const char* request : {"<GETBLOB></GETBLOB>", "<GETBLOB><name=></GETBLOB>"}) {
    SCOPED_TRACE(request);
    ASSERT_TRUE(tools_->ClearIntLog());
    EXPECT_EQ(Exchange(request), "");
    EXPECT_EQ(Logged(u"error", u"internal server error (EFOpenError - GETBLOB names no file of " +
                                   state_.TempPath + u")"),
              1U);
  }
}

// Requests past their bounds (4 MiB on the wire, 1 MiB decoded): the connection is closed while the
// request is read, or the command answers its failure, with one line naming the client and the bound.
// The test holds DocLock throughout: a refusal never waits for it, and no handler runs.
TEST_F(TServerThreadTest, RequestsPastTheirBoundsAreRefusedWithoutDocLock) {
  auto settings = std::make_shared<TBaseSettings>();
  settings->MaxRequestMB = 4;
  settings->MaxDecodedRequestMB = 1;
  state_.SetSettings(settings);
  const auto message = [](const char* type, std::vector<std::string> parts, bool encode, bool compress) {
    return TzoComTools::BuiltComString(type, encode, compress, parts);
  };
  const String decoded = u"request decodes to more than MaxDecodedRequestMB (1 MB)";
  const std::string decodedUtf8 = StringToUtf8(decoded);
  struct Case {
    const char* note;
    std::string request;
    std::string reply;  // "" for none; "ERROR" for the encoded error result
    const char16_t* type;
    String line;
  };
  const Case cases[] = {
      {"longer than MaxRequestMB on the wire", "<ALIVE><pad=" + std::string(4 << 20, 'p') + "></ALIVE>", "",
       u"error", u"request larger than MaxRequestMB (4 MB) - connection closed"},
      {"Base64 counted as it decodes",
       message("CREATEDOCEXT", {"OBJ(txt)=" + std::string(900'000, 'b'), "IDXA=" + std::string(200'000, 'c')}, true,
               false),
       "ERROR", u"error", u"create document failed (" + decoded + u")"},
      {"a compressed part announcing more", message("GETDOCEXT", {"DOCID=" + std::string(2 << 20, '0')}, true, true),
       "ERROR", u"error", u"error during getdocext (" + decoded + u")"},
      {"QUERYEXT answers its plain failure", message("QUERYEXT", {"ASSQ=" + std::string(2 << 20, 'q')}, true, true),
       "<RESULT><Result=ERROR><MESSAGE=" + decodedUtf8 + "></RESULT>", u"error", u"error during query (" + decoded + u")"},
      {"ALIVE has no failure reply", message("ALIVE", {"A=" + std::string(2 << 20, 'z')}, true, true), "", u"error",
       u"internal server error (Exception - " + decoded + u")"},
  };
  const std::scoped_lock docLock(state_.DocLock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ASSERT_TRUE(tools_->ClearIntLog());
    std::string reply;
    try {
      reply = Exchange(c.request);
    } catch (const Exception&) {
      reply = "";  // the server closed before taking every byte
    }
    if (c.reply == "ERROR") {
      AnsiString type;
      TComResExt parts;
      ASSERT_TRUE(TzoComTools::ParseComAnswer(reply, type, parts, true)) << reply;
      ASSERT_EQ(parts.size(), 2U);
      EXPECT_EQ(parts[0].Value, "ERROR");
      EXPECT_EQ(parts[1].OrgParam, "Message");
      EXPECT_EQ(parts[1].Value, decodedUtf8);
    } else {
      EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(Logged(c.type, c.line), 1U);
    EXPECT_EQ(Messages(u"error").size(), 1U);
  }
  EXPECT_EQ(state_.RequestMemory.Used(), 0U);
}

// The parsed form counts against RequestMemoryMB: 300,000 parts of "<A=1>" need 4.8 MB of records
// alone, more than a 2 MB budget has, so QUERYEXT answers its failure before any memory is taken for
// them, saying what they need: 300,001 records (4,800,512 bytes in whole pages), the names and values
// (600,064 bytes in whole pages), the type and the longest name twice while they are read (26 bytes):
// 5.15 MiB. The budget is whole again afterwards.
TEST_F(TServerThreadTest, ParsedPartsCountAgainstTheRequestMemory) {
  auto settings = std::make_shared<TBaseSettings>();
  settings->RequestMemoryMB = 2;
  state_.SetSettings(settings);
  state_.RequestMemory.SetLimit(MebiBytes(2));
  std::string request = "<QUERYEXT><enc=none><comp=false><ASSQ=>";
  for (int i = 0; i < 300'000; ++i) request += "<A=1>";
  request += "</QUERYEXT>";
  const String never = u"request needs 5.2 MB, more than RequestMemoryMB (2 MB) allows";
  EXPECT_EQ(Exchange(request), "<RESULT><Result=ERROR><MESSAGE=" + StringToUtf8(never) + "></RESULT>");
  EXPECT_EQ(Logged(u"error", u"error during query (" + never + u")"), 1U);
  EXPECT_EQ(state_.RequestMemory.Used(), 0U);
}

// Values the parse left in the spool file count against RequestMemoryMB once a handler brings them back,
// and so does the buffer an index value is handed to the archive library in: with the budget nearly
// taken by other requests, such a request gets its command's failure before any library call.
TEST_F(TServerThreadTest, ValuesBroughtBackCountAgainstTheRequestMemory) {
  BudgetHold others(&state_.RequestMemory, false);
  ASSERT_TRUE(others.Grow(state_.RequestMemory.Limit() - MebiBytes(1)));
  const std::string large(1536 * 1024, 'v');  // spooled: beyond what a value keeps in memory
  const String memory = u"request needs more memory than is free of RequestMemoryMB (256 MB)";
  EXPECT_EQ(Exchange("<QUERYEXT><ASSQ=" + large + "></QUERYEXT>"),
            "<RESULT><Result=ERROR><MESSAGE=" + StringToUtf8(memory) + "></RESULT>");
  EXPECT_EQ(Logged(u"error", u"error during query (" + memory + u")"), 1U);
  AnsiString type;
  TComResExt parts;
  ASSERT_TRUE(TzoComTools::ParseComAnswer(Exchange("<CREATEDOCEXT><IDXBIG=" + large + "></CREATEDOCEXT>"), type,
                                          parts, true));
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[1].Value, StringToUtf8(memory));
  EXPECT_EQ(Logged(u"error", u"create document failed (" + memory + u")"), 1U);
  others.Clear();
  EXPECT_TRUE(zo::test::Eventually([&] { return state_.RequestMemory.Used() == 0; }));
}

// A value that needs more than the whole budget is refused as one that never fits, not as one that
// might once others are done; one past the buffer it goes to is refused naming that buffer.
TEST_F(TServerThreadTest, AValueLargerThanTheBudgetIsRefusedAsNeverFitting) {
  auto settings = std::make_shared<TBaseSettings>();
  settings->RequestMemoryMB = 2;
  state_.SetSettings(settings);
  state_.RequestMemory.SetLimit(MebiBytes(2));
  const String never = u"request needs 3.1 MB, more than RequestMemoryMB (2 MB) allows";
  EXPECT_EQ(Exchange("<QUERYEXT><ASSQ=" + std::string(3 * 1024 * 1024, 'v') + "></QUERYEXT>"),
            "<RESULT><Result=ERROR><MESSAGE=" + StringToUtf8(never) + "></RESULT>");
  EXPECT_EQ(Logged(u"error", u"error during query (" + never + u")"), 1U);
  // A value no budget lets through, since the buffer it goes to cannot hold it, is refused by that bound.
  const String bound =
      u"ASSQ too large for the archive library's buffer (10000005 bytes with its name, at most 9999999)";
  EXPECT_EQ(Exchange("<QUERYEXT><ASSQ=" + std::string(10'000'000, 'v') + "></QUERYEXT>"),
            "<RESULT><Result=ERROR><MESSAGE=" + StringToUtf8(bound) + "></RESULT>");
  EXPECT_EQ(state_.RequestMemory.Used(), 0U);
}

// A request server with the played archive library and its buffers, whose client reads a reply only
// until it is whole, as a client that sends its next request at once does.
class AnsweredRequestTest : public test::DocumentRequestTest {
 protected:
  AnsweredRequestTest() {
    state_.RequestBuffer.emplace(kRequestBufferSize);
    state_.MessageBuffer.emplace(kMessageBufferSize);
  }

  // Sends Request and reads until the reply is whole: RawBytes bytes, or a tagged reply's closing token
  // (or the server closing the connection, for a request that gets no reply).
  std::string UntilWhole(const std::string& Request, size_t RawBytes) const {
    platform::TcpConnection client =
        platform::TcpClient::Connect("127.0.0.1", Port(), std::chrono::seconds(5));
    EXPECT_EQ(client.WriteAll(Request, std::chrono::seconds(5)), Request.size());
    client.ShutdownWrite();
    std::string reply;
    char buffer[65536];
    while (RawBytes > 0 ? reply.size() < RawBytes
                        : reply.empty() || reply.back() != '>' || !TzoComTools::IsComplete(reply)) {
      const size_t n = client.Read(buffer, sizeof buffer, std::chrono::seconds(20));
      if (n == 0) break;
      reply.append(buffer, n);
    }
    return reply;
  }
};

// The memory a request holds is given back before its client can have the whole reply, whatever the
// command and however it ends: a client that sends its next request as soon as it has read one never
// finds the one before still counted against RequestMemoryMB.
TEST_F(AnsweredRequestTest, ItsMemoryIsBackBeforeTheClientHasTheReply) {
  zo::test::WriteFileBytes(TempFolder() / "blob.bin", std::string(100'000, 'b'));
  const std::string filler = "<IDXFILL=" + std::string(5000, 'f') + ">";
  struct Case {
    const char* note;
    std::string request;
    std::function<void()> setUp;
    size_t rawBytes;  // GETBLOB's file; 0 for a tagged reply
    const char* replyStart;
  };
  const Case cases[] = {
      {"CREATEDOCEXT stored", "<CREATEDOCEXT><IDXA=1>" + filler + "</CREATEDOCEXT>", [] {}, 0,
       "<RESULT><enc=mime>"},
      {"CREATEDOCEXT refused", "<CREATEDOCEXT><IDXA=1>" + filler + "</CREATEDOCEXT>",
       [] { test::Played().failCreate = true; }, 0, "<RESULT><enc=mime>"},
      {"GETDOCEXT", "<GETDOCEXT><DOCID=1>" + filler + "</GETDOCEXT>",
       [] {
         test::Played().entries = {"IDXA=1", "IDXBIG=" + std::string(300'000, 'v')};
       },
       0, "<RESULT><enc=mime>"},
      {"QUERYEXT", "<QUERYEXT><ASSQ=a=b>" + filler + "</QUERYEXT>", [] {}, 0, "<RESULT><enc=mime>"},
      {"QUERYEXT refused", "<QUERYEXT><ASSQ=a=b>" + filler + "</QUERYEXT>",
       [this] { state_.Stopping = true; }, 0, "<RESULT><Result=ERROR><MESSAGE=the daemon is stopping>"},
      {"ALIVE", "<ALIVE>" + filler + "</ALIVE>", [] {}, 0, "<RESULT><Result=up and running>"},
      {"GETSRVSTAT", "<GETSRVSTAT>" + filler + "</GETSRVSTAT>", [] {}, 0, "<RESULT><result=OK>"},
      {"GETBLOB", "<GETBLOB><blob.bin>" + filler + "</GETBLOB>", [] {}, 100'000, "bbbb"},
      {"an unknown command", "<NOSUCH>" + filler + "</NOSUCH>", [] {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    test::Played().Reset();
    state_.Stopping = false;
    {
      const std::scoped_lock lock(test::Played().mutex);
      c.setUp();
    }
    const std::string reply = UntilWhole(c.request, c.rawBytes);
    EXPECT_EQ(state_.RequestMemory.Used(), 0U);
    EXPECT_TRUE(reply.starts_with(c.replyStart)) << reply.substr(0, 80);
  }
  state_.Stopping = false;
}

}  // namespace
}  // namespace zo::daemon
