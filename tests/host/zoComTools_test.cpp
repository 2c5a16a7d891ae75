/*
 * Tests how TzoComTools builds, writes, parses and reads wire messages of the form
 * <TYPE><enc=..><comp=..><part>...</TYPE>. Messages are built whole from entry lists in each flag
 * combination and written a piece at a time through a sink. They are parsed back into parts with
 * upper-cased names and kept original names, checked for completeness and type, and read through
 * the lookup helpers. A Python script run through test::Python serves as an independent encoder
 * and decoder, so both directions are checked against a second implementation. The Part helpers
 * turn parsed lists into plain string triples that gtest can compare and print.
 */
#include "host/zoComTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/system/zoSpool.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::AllBytes;

// Plain copy of a parsed part's three strings, so whole lists compare with EXPECT_EQ and failures
// print readable values.
struct Part {
  std::string param;
  std::string orgParam;
  std::string value;
};

// Copies Param, OrgParam and Value of each part in list order, so comparisons also check the order
// the parser produced.
std::vector<Part> Parts(const TComResExt& list) {
  std::vector<Part> out;
  for (const TComPart& p : list) out.push_back({p.Param, p.OrgParam, p.Value});
  return out;
}

// Field-wise equality; it lives beside Part so gtest's comparisons find it by argument-dependent
// lookup.
bool operator==(const Part& a, const Part& b) {
  return a.param == b.param && a.orgParam == b.orgParam && a.value == b.value;
}

// gtest calls this to print a Part in failure messages instead of dumping its raw bytes.
void PrintTo(const Part& p, std::ostream* os) {
  *os << "{" << p.param << ", " << p.orgParam << ", " << p.value << "}";
}

// Python helpers: the script gets base64, zlib, struct, re and sys, reads stdin as d and writes w.
std::string Py(const std::string& body, const std::string& input = {}) {
  // The prelude reads all of stdin into d, the body must assign the bytes w, and the epilogue
  // writes w raw to stdout; input goes in as stdin.
  return test::Python(
      "import sys,base64,zlib,struct,re\n"
      "d=sys.stdin.buffer.read()\n" +
          body + "\nsys.stdout.buffer.write(w)\n",
      input);
}

// Python's form of one compressed part: zlib level 9 of the 4-byte little-endian length and the bytes.
constexpr const char* kPyPack = "def pack(p): return zlib.compress(struct.pack('<I',len(p))+p,9)\n";

// ---------------------------------------------------------------------------------------------
// Building

TEST(TzoComTools, BuildsTheWireTextOfEachFlagCombination) {
  // One flag combination with the start its message must have.
  struct Case {
    const char* note;
    bool encode;
    bool compress;
    std::string head;
  };
  // The compress-only case shows that compressing switches on encoding: enc=mime appears although
  // encode is false.
  const Case cases[] = {
      {"plain", false, false, "<RESULT><enc=none><comp=false>"},
      {"encoded", true, false, "<RESULT><enc=mime><comp=false>"},
      {"compress implies encode", false, true, "<RESULT><enc=mime><comp=true>"},
      {"both", true, true, "<RESULT><enc=mime><comp=true>"},
  };
  // Each case builds from a fresh list, because building rewrites the list it is given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TComRes list;
    // AddComParam stores the entry as "name=value", as the plain case below shows.
    ASSERT_TRUE(TzoComTools::AddComParam("Result", "OK", list));
    ASSERT_TRUE(TzoComTools::AddComParam("DocId", "a=b", list));
    // The type is passed as given and forms the opening and the closing token.
    const AnsiString message = TzoComTools::BuiltComString("RESULT", c.encode, c.compress, list);
    EXPECT_TRUE(message.starts_with(c.head));
    EXPECT_TRUE(message.ends_with("></RESULT>"));
    // Only the uncompressed forms are compared byte for byte here; compressed content is checked
    // by decoding it in PythonDecodesWhatWeBuild.
    if (!c.encode && !c.compress) {
      EXPECT_EQ(message, "<RESULT><enc=none><comp=false><Result=OK><DocId=a=b></RESULT>");
      // A plain build leaves the list as "name=value" text.
      EXPECT_EQ(list, (TComRes{"Result=OK", "DocId=a=b"}));
    } else if (!c.compress) {
      EXPECT_EQ(message, "<RESULT><enc=mime><comp=false><UmVzdWx0PU9L><RG9jSWQ9YT1i></RESULT>");
      EXPECT_EQ(list, (TComRes{"UmVzdWx0PU9L", "RG9jSWQ9YT1i"}));  // the list holds the wire form
    }
  }
  // With no entries, the message is just the opening token, the two flags and the closing token.
  TComRes empty;
  EXPECT_EQ(TzoComTools::BuiltComString("ALIVE", false, false, empty),
            "<ALIVE><enc=none><comp=false></ALIVE>");
}

// Round trip against an independent decoder: encode is always on, and compression is toggled.
TEST(TzoComTools, PythonDecodesWhatWeBuild) {
  // The entries cover binary bytes, an empty value, a value with further '=', and an entry that is
  // entirely empty and must come back as an empty line.
  const std::vector<std::string> entries = {"Result=OK", "Empty=", "obj(pdf)=" + AllBytes() + AllBytes(),
                                            "Eq=a=b=c", ""};
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "encoded");
    TComRes list(entries);
    // The script splits tokens by regex and checks the type and the enc flag. It decodes each part
    // strictly from Base64. When compressed, it also checks the two header bytes, inflates, and
    // checks that the 4-byte little-endian length equals the remaining bytes.
    const AnsiString message = TzoComTools::BuiltComString("RESULT", true, compress, list);
    // Python takes the tokens apart itself and prints each part in hex, one per line.
    const std::string decoded = Py(std::string(kPyPack) +
                                       "t=re.findall(rb'<([^<>]*)>',d)\n"
                                       "assert t[0]==b'RESULT' and t[-1]==b'/RESULT' and t[1]==b'enc=mime'\n"
                                       "comp=t[2]==b'comp=true'\n"
                                       "out=[]\n"
                                       "for p in t[3:-1]:\n"
                                       "  b=base64.b64decode(p,validate=True)\n"
                                       "  if comp:\n"
                                       "    assert b[:2]==b'\\x78\\xda'\n"
                                       "    z=zlib.decompress(b)\n"
                                       "    n=struct.unpack('<I',z[:4])[0]\n"
                                       "    assert n==len(z)-4\n"
                                       "    b=z[4:]\n"
                                       "  out.append(b.hex().encode())\n"
                                       "w=b'\\n'.join(out)",
                                   message);
    std::string expected;
    // The same per-entry hex lines, joined by newlines as the script joins them, so an empty entry
    // adds an empty line.
    for (std::size_t i = 0; i < entries.size(); ++i) expected += (i ? "\n" : "") + test::Hex(entries[i], true);
    EXPECT_EQ(decoded, expected);
  }
}

// The message written a piece at a time is the one built whole, in every flag combination, for entries
// larger than a piece and across the Base64 runs; the entries stay as they were, a plain entry that
// would break the framing is refused before anything is written, and a sink that refuses stops it.
TEST(TzoComTools, WritesInPiecesTheMessageItBuildsWhole) {
  // Long enough to span more than three pieces with 7 bytes over, so the last piece of that entry
  // is partial.
  const std::string large = AllBytes() + std::string(3 * TzoComTools::kComPieceBytes + 7, 'x') + AllBytes();
  const std::vector<std::string> entries = {"Result=OK", "Empty=", "IDXBIG=" + large, "Eq=a=b=c", ""};
  // The views point into entries, which must outlive every write below.
  const std::vector<AnsiStringView> views(entries.begin(), entries.end());
  // The plain combination is checked separately below, with entries that keep the plain framing
  // intact.
  for (const auto& [encode, compress] : {std::pair{true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::to_string(encode) + std::to_string(compress));
    std::string written;
    size_t largestPiece = 0;
    // The sink accepts every piece and records the largest one seen.
    ASSERT_TRUE(TzoComTools::WriteComString("RESULT", encode, compress, views, [&](AnsiStringView piece) {
      written.append(piece);
      largestPiece = std::max(largestPiece, piece.size());
      return true;
    }));
    TComRes list(entries.begin(), entries.end());
    // Writing in pieces must give exactly the bytes of the whole build for the same entries.
    EXPECT_TRUE(written == TzoComTools::BuiltComString("RESULT", encode, compress, list));
    // Uncompressed, at least one piece reaches kComPieceBytes exactly and none exceeds it;
    // compressed pieces are not bounded by this test.
    if (!compress) {
      EXPECT_EQ(largestPiece, TzoComTools::kComPieceBytes);
    }
  }
  std::string plain;
  // These plain entries hold no '<', '>' or zero byte, so the plain write succeeds.
  const std::vector<AnsiStringView> fine = {"Result=OK", "Eq=a=b"};
  ASSERT_TRUE(TzoComTools::WriteComString("RESULT", false, false, fine, [&](AnsiStringView piece) {
    plain.append(piece);
    return true;
  }));
  EXPECT_EQ(plain, "<RESULT><enc=none><comp=false><Result=OK><Eq=a=b></RESULT>");
  // '<' inside a plain value would end the part token early on the receiving side.
  const std::vector<AnsiStringView> breaking = {"ok=1", "a=<b"};
  size_t calls = 0;
  // The sink would accept anything; the throw must come from checking the entries before the first
  // piece.
  EXPECT_THROW((void)TzoComTools::WriteComString("RESULT", false, false, breaking,
                                                 [&](AnsiStringView) { return ++calls > 0; }),
               Exception);
  // Zero calls show that nothing at all was written before the refusal.
  EXPECT_EQ(calls, 0u);
  // calls is 0 here; the first piece makes it 1 (accepted), and the second makes it 2 (refused),
  // so the write stops with false after exactly two calls.
  EXPECT_FALSE(TzoComTools::WriteComString("RESULT", true, false, views, [&](AnsiStringView) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2u);
}

// Entries that are parts are written from where their values lie, a spooled one a piece at a time
// (its Base64 runs across the pieces of the file), into the message built whole from their texts.
TEST(TzoComTools, WritesPartsFromWhereTheirValuesLie) {
  // Holds the spool file for the slices below.
  const test::TempDir dir;
  const std::string large = AllBytes() + std::string(2 * TzoComTools::kComPieceBytes + 1, 'y') + AllBytes();
  auto file = std::make_shared<SpoolFile>(dir.Folder());
  // The slice begins at offset 4, so the writer must read from the slice's own offset and not from
  // the file start.
  file->Append("head", 4);  // the slice starts inside the file
  file->Append(large.data(), large.size());
  ComParts parts;
  parts.Add("IDXSmall", "small value");
  // The spooled part's text uses its original name IDXLarge, not the upper-cased IDXLARGE.
  parts.AddSpooled("IDXLARGE", "IDXLarge", SpoolSlice(file, 4, large.size()));
  // A zero-length slice yields an entry with an empty value, "IDXe=".
  parts.AddSpooled("IDXE", "IDXe", SpoolSlice(file, 4, 0));
  // Plain views and part views mix in one entry list, so the writer takes either form of entry.
  const std::vector<ComEntry> entries = {AnsiStringView("Result=OK"), parts[0], parts[1],
                                         AnsiStringView("x=1"), parts[2]};
  // Only encoded combinations, because the plain one is refused further down.
  for (const auto& [encode, compress] : {std::pair{true, false}, {true, true}}) {
    SCOPED_TRACE(std::to_string(encode) + std::to_string(compress));
    std::string written;
    ASSERT_TRUE(TzoComTools::WriteComString("RESULT", encode, compress, entries, [&](AnsiStringView piece) {
      written.append(piece);
      return true;
    }));
    // The expected message is built from the same texts held in memory.
    TComRes list = {"Result=OK", "IDXSmall=small value", "IDXLarge=" + large, "x=1", "IDXe="};
    EXPECT_TRUE(written == TzoComTools::BuiltComString("RESULT", encode, compress, list));
  }
  // A plain message is refused before anything is written when a spooled value would break it.
  size_t calls = 0;
  EXPECT_THROW((void)TzoComTools::WriteComString("RESULT", false, false, entries,
                                                 [&](AnsiStringView) { return ++calls > 0; }),
               Exception);
  EXPECT_EQ(calls, 0u);
}

// Each byte that a plain message cannot carry ('<', '>' and zero) is refused, and the same entry
// succeeds once encoded.
TEST(TzoComTools, RefusesPlainPartsThatWouldBreakTheFraming) {
  // The explicit length keeps the zero byte, which a C string literal would otherwise cut off.
  for (const std::string& bad : {std::string("a=<b"), std::string("a=b>"), std::string("a=b\0c", 5)}) {
    SCOPED_TRACE(test::Hex(bad, true));
    TComRes list{"ok=1", bad};
    try {
      (void)TzoComTools::BuiltComString("RESULT", false, false, list);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // The refusal carries the fixed kMsgPlainPartFraming text.
      EXPECT_STREQ(e.what(), kMsgPlainPartFraming.data());
    }
    // A failed build leaves the list as it was, unlike a successful encoded build, which rewrites
    // it.
    EXPECT_EQ(list, (TComRes{"ok=1", bad}));
    // Encoded, the same bytes travel safely.
    TComRes encoded{bad};
    AnsiString type;
    TComResExt parsed;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(TzoComTools::BuiltComString("RESULT", true, false, encoded), type,
                                            parsed, true));
    ASSERT_EQ(parsed.size(), 1u);
    // substr(2) drops the "a=" name, leaving only the value.
    EXPECT_EQ(parsed[0].Value, bad.substr(2));
  }
}

// Every encoding combination parses back to the same names and values, binary and non-ASCII ones
// included.
TEST(TzoComTools, BuildThenParseGivesBackEveryPart) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Result", "OK"}, {"DocId", "a=b=c"}, {"obj(tif)", AllBytes()}, {"Empty", ""}, {"\xE4nderung", "\xFC"}};
  struct Case {
    const char* note;
    bool encode;
    bool compress;
  };
  // The combination with both flags off is not used, because a binary value would be refused in
  // plain form.
  for (const Case c : {Case{"encoded", true, false}, Case{"compressed, encode false", false, true},
                       Case{"compressed and encoded", true, true}}) {
    SCOPED_TRACE(c.note);
    TComRes list;
    for (const auto& [name, value] : pairs) ASSERT_TRUE(TzoComTools::AddComParam(name, value, list));
    // The type is passed mixed-case; the parser reports it upper-cased.
    const AnsiString message = TzoComTools::BuiltComString("Result", c.encode, c.compress, list);
    AnsiString type;
    TComResExt parsed;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(message, type, parsed, true));
    EXPECT_EQ(type, "RESULT");
    ASSERT_EQ(parsed.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      // OrgParam keeps the name as it was added, while Param is the upper-cased form.
      EXPECT_EQ(parsed[i].OrgParam, pairs[i].first);
      EXPECT_EQ(parsed[i].Value, pairs[i].second);
    }
    EXPECT_EQ(parsed[4].Param, "\xC4NDERUNG");  // upper-cased by the case rule, not byte-wise ASCII
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing

struct ParseCase {
  // A parser case: the request text, the ParseParVal argument, the expected result and, on
  // success, the expected type and parts.
  const char* note;
  std::string request;
  bool parseParVal;
  bool ok;
  std::string type;
  std::vector<Part> parts;
};

TEST(TzoComTools, ParsesTokensFlagsAndParts) {
  // The accepted cases fix the tokeniser's rules; the refused cases each break the opening-closing
  // pair or the token shape.
  const ParseCase cases[] = {
      {"empty token vanishes", "<ALIVE><></ALIVE>", true, true, "ALIVE", {}},
      {"text between tokens dropped, closing compared upper-cased",
       "<alive>x</ALIVE>",
       true,
       true,
       "ALIVE",
       {}},
      {"value keeps further =",
       "<QUERYEXT><enc=none><comp=false><ASSQ=a=b></QUERYEXT>",
       true,
       true,
       "QUERYEXT",
       {{"ASSQ", "ASSQ", "a=b"}}},
      {"part without =",
       "<GETBLOB><enc=none><comp=false><file.pdf></GETBLOB>",
       true,
       true,
       "GETBLOB",
       {{"", "", "file.pdf"}}},
      {"name upper-cased, original kept",
       "<x><DocId=1><\xE4z=2></X>",
       true,
       true,
       "X",
       {{"DOCID", "DocId", "1"}, {"\xC4Z", "\xE4z", "2"}}},
      {"literal reply without flags",
       "<RESULT><Result=up and running><UPTIME=5></RESULT>",
       true,
       true,
       "RESULT",
       {{"RESULT", "Result", "up and running"}, {"UPTIME", "UPTIME", "5"}}},
      {"< inside a token stays", "<X><a<b></X>", true, true, "X", {{"", "", "a<b"}}},
      {"> before the next < is skipped with its text",
       "<X>junk>more<p=1></X>",
       true,
       true,
       "X",
       {{"P", "p", "1"}}},
      {"with no < left the text up to > is a token", "<X><p=1>/X>", true, true, "X", {{"P", "p", "1"}}},
      {"text after the last > ignored", "<X><p=1></X>tail<q=2", true, true, "X", {{"P", "p", "1"}}},
      {"flags anywhere among the parts",
       "<X><p=1><enc=none><q=2><comp=false></X>",
       true,
       true,
       "X",
       {{"P", "p", "1"}, {"Q", "q", "2"}}},
      {"a third flag stays a part",
       "<X><enc=none><comp=false><Enc=mime></X>",
       true,
       true,
       "X",
       {{"ENC", "Enc", "mime"}}},
      {"a repeated flag counts twice, the later wins",
       "<X><enc=mime><enc=none><comp=false></X>",
       true,
       true,
       "X",
       {{"COMP", "comp", "false"}}},
      {"enc=base64 is not encoded",
       "<X><enc=base64><comp=false><p=1></X>",
       true,
       true,
       "X",
       {{"P", "p", "1"}}},
      {"encoded part without = keeps the wire text",
       "<X><enc=mime><comp=false><YWJj></X>",
       true,
       true,
       "X",
       {{"", "", "YWJj"}}},
      {"without ParseParVal parts are numbered and flags stay",
       "<X><enc=mime><comp=true><a=1></X>",
       false,
       true,
       "X",
       {{"0", "", "enc=mime"}, {"1", "", "comp=true"}, {"2", "", "a=1"}}},
      {"closing token of another type", "<ALIVE></GETBLOB>", true, false, "", {}},
      {"closing token without /", "<ALIVE><ALIVE>", true, false, "", {}},
      {"single token", "<ALIVE>", true, false, "", {}},
      {"only empty tokens", "<><>", true, false, "", {}},
      {"no tokens", "ALIVE", true, false, "", {}},
      {"empty", "", false, false, "", {}},
      {"unclosed last token", "<X><p=1></X", true, false, "", {}},
  };
  // Every case starts from a seeded list and type to show that success replaces them and failure
  // leaves them.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.note);
    AnsiString type = "before";
    TComResExt list{{"OLD", "old", "kept"}};
    // The returned bool must match ok exactly.
    EXPECT_EQ(TzoComTools::ParseComAnswer(c.request, type, list, c.parseParVal), c.ok);
    if (c.ok) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(Parts(list), c.parts);
    } else {
      EXPECT_EQ(type, "before");  // outputs untouched on false
      EXPECT_EQ(Parts(list), (std::vector<Part>{{"OLD", "old", "kept"}}));
    }
  }
}

// Requests built by Python, with flags spelled in unusual case, must parse to the same parts.
TEST(TzoComTools, ParsesRequestsThatPythonBuilt) {
  // Flags in unusual spellings: names and values compare lower-cased, "yes" is a truth word.
  const std::string request =
      Py(std::string(kPyPack) +
         "ps=[b'DocId=abc', b'obj(pdf)='+bytes(range(256))*40, b'Empty=', b'Eq=a=b=c']\n"
         "w=b'<createdocext><ENC=MIME><Comp=Yes>'+b''.join(b'<'+base64.b64encode(pack(p))+b'>' "
         "for p in ps)+b'</CREATEDOCEXT>'") +
      "";
  // The same parts sent Base64-encoded only, without compression.
  const std::string encodedOnly =
      Py("ps=[b'DocId=abc', b'obj(pdf)='+bytes(range(256))*40, b'Empty=', b'Eq=a=b=c']\n"
         "w=b'<CREATEDOCEXT><enc=mime><comp=false>'+b''.join(b'<'+base64.encodebytes(p)+b'>' "
         "for p in ps)+b'</CREATEDOCEXT>'");  // with line breaks, which the decoder skips
  // Built to equal the Python value bytes(range(256))*40 in the script.
  std::string blob;
  for (int i = 0; i < 40; ++i) blob += AllBytes();
  const std::vector<Part> expected = {{"DOCID", "DocId", "abc"},
                                      {"OBJ(PDF)", "obj(pdf)", blob},
                                      {"EMPTY", "Empty", ""},
                                      {"EQ", "Eq", "a=b=c"}};
  // Both requests must give the same type and parts.
  for (const std::string& r : {request, encodedOnly}) {
    AnsiString type;
    TComResExt list;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(r, type, list, true));
    EXPECT_EQ(type, "CREATEDOCEXT");
    EXPECT_EQ(Parts(list), expected);
  }
}

// Each malformed compressed part raises zlib's error after a sound part, and the outputs stay
// untouched.
TEST(TzoComTools, MalformedCompressedPartsRaiseAndLeaveOutputsAlone) {
  // Each Python expression gives one Base64 part that follows a sound one in
  // "<X><enc=mime><comp=true><sound><part></X>".
  struct Case {
    const char* note;
    const char* part;
  };
  const Case cases[] = {
      {"not a zlib stream", "b'bm90IHpsaWI='"},
      {"bad Base64 gives garbage bytes", "b'%%%!!!***'"},
      {"only padding", "b'===='"},
      {"length says more than the stream holds", "b64(struct.pack('<I',1000)+b'a=b')"},
      {"length says 2 GiB - 1", "b64(struct.pack('<I',0x7fffffff)+b'a=b')"},
      {"length is negative", "b64(struct.pack('<I',0xfffffff0)+b'a=b')"},
      {"stream cut short", "base64.b64encode(zlib.compress(struct.pack('<I',300)+b'x'*300,9)[:-9])"},
      {"shorter than the length field", "b64(b'ab')"},
      {"corrupt checksum", "base64.b64encode(zlib.compress(struct.pack('<I',3)+b'a=b',9)[:-1]+b'?')"},
  };
  // b64 compresses and then encodes; w holds one line for the sound part followed by one line for
  // each case, in table order.
  std::string script =
      "def b64(p): return "
      "base64.b64encode(zlib.compress(p,9))\nw=b'\\n'.join([b64(struct.pack('<I',4)+b'ok=1'),";
  for (const Case& c : cases) script += std::string(c.part) + ",";
  script += "])";
  const std::string lines = Py(script);
  // from points at the first case's line.
  std::size_t from = lines.find('\n') + 1;
  const std::string sound = lines.substr(0, from - 1);
  {
    AnsiString type;
    TComResExt list;
    // The sound part alone must parse, which shows that each failure below comes from the case's
    // own part.
    ASSERT_TRUE(TzoComTools::ParseComAnswer("<X><enc=mime><comp=true><" + sound + "></X>", type, list, true));
    EXPECT_EQ(Parts(list), (std::vector<Part>{{"OK", "ok", "1"}}));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // find returns npos after the last line, and min turns that into the string's end.
    const std::size_t to = std::min(lines.find('\n', from), lines.size());
    const std::string request =
        "<X><enc=mime><comp=true><" + sound + "><" + lines.substr(from, to - from) + "></X>";
    // Moves on to the next case's line.
    from = to + 1;
    AnsiString type = "before";
    TComResExt list{{"OLD", "old", "kept"}};
    try {
      (void)TzoComTools::ParseComAnswer(request, type, list, true);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "data error");  // zlib's text, raised by the decompressor
    }
    EXPECT_EQ(type, "before");
    EXPECT_EQ(Parts(list), (std::vector<Part>{{"OLD", "old", "kept"}}));
  }
}

// Each input runs through the parser, IsComplete and GetComType; the last two are only exercised
// on these shapes, and their results are not checked.
TEST(TzoComTools, PathologicalInputsAreReadInOnePass) {
  // Shapes that make a rescan-from-the-start tokeniser quadratic; 2 MB each.
  const std::size_t n = 2 * 1024 * 1024;
  struct Case {
    const char* note;
    std::string request;
    bool ok;
    std::size_t parts;
  };
  // Starts at 3 bytes and grows by 5 until it reaches at least n. With n = 2097152, that takes
  // ceil(2097149 / 5) = 419430 parts, which is (n - 3) / 5 + 1.
  std::string manyTokens = "<X>";
  while (manyTokens.size() < n) manyTokens += "<a=1>";
  manyTokens += "</X>";
  const Case cases[] = {
      {"only >", std::string(n, '>'), false, 0},
      {"only <", std::string(n, '<'), false, 0},
      {"> without any <",
       "<X><p=1>" +
           [&] {
             // "x>" pairs with no '<' anywhere, followed by a closing token of another type, so
             // the message is refused.
             std::string s;
             while (s.size() < n) s += "x>";
             return s;
           }() +
           "/Y>",
       false, 0},
      {"one < then no >", "<X><p=1></X><" + std::string(n, 'y'), true, 1},
      {"many small parts", manyTokens, true, (n - 3) / 5 + 1},
      {"one huge token", "<" + std::string(n, 'T') + "></" + std::string(n, 't') + ">", true, 0},
  };
  // The part count is checked in both outcomes: 0 on refusal, and the counts in the table on
  // success.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    AnsiString type;
    TComResExt list;
    EXPECT_EQ(TzoComTools::ParseComAnswer(c.request, type, list, true), c.ok);
    EXPECT_EQ(list.size(), c.parts);
    (void)TzoComTools::IsComplete(c.request);
    (void)TzoComTools::GetComType(c.request);
  }
}

TEST(TzoComTools, CompletenessRule) {
  struct Case {
    const char* note;
    std::string text;
    bool complete;
  };
  // The cases fix the rule: a wrong last byte still counts as complete, a closing token in
  // different case does not, and anything cut short does not.
  const Case cases[] = {
      {"whole message", "<ALIVE><></ALIVE>", true},
      {"built message", "<RESULT><enc=none><comp=false><a=1></RESULT>", true},
      {"last byte not examined", "<RESULT><a=1></RESULTx", true},
      {"closing token still coming", "<RESULT><a=1></RESU", false},
      {"closing token not yet begun", "<RESULT><a=1>", false},
      {"only the opening token", "<RESULT>", false},
      {"closing token differs in case", "<result><a=1></RESULT>", false},
      {"empty", "", false},
      {"no >", "<RESULT", false},
      {"no <", "x>/>", false},
      {"tag is everything before the first >", "/a<b>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoComTools::IsComplete(c.text), c.complete);
  }
  // The parser still accepts what the rule never calls complete.
  AnsiString type;
  TComResExt list;
  // The parser compares the closing token upper-cased, so it accepts this message, which
  // IsComplete rejects.
  EXPECT_TRUE(TzoComTools::ParseComAnswer("<result><a=1></RESULT>", type, list, true));
}

TEST(TzoComTools, GetComTypeLooksAtTheFirstTokenOnly) {
  // The type is taken from the first token, trimmed and upper-cased; text before the '<' is
  // dropped, and the cases without a usable first token give "".
  const std::pair<std::string, std::string> cases[] = {
      {"<alive><></alive>", "ALIVE"},
      {"xx< getDocExt \t>tail>", "GETDOCEXT"},
      {"query>rest", "QUERY"},
      {"<noclose", ""},
      {"a>b<c", ""},
      {"", ""},
  };
  for (const auto& [request, type] : cases) {
    SCOPED_TRACE(request);
    EXPECT_EQ(TzoComTools::GetComType(request), type);
  }
}

// ---------------------------------------------------------------------------------------------
// Accessors

TEST(TzoComTools, ReadsPartsOfAParsedMessage) {
  AnsiString type;
  TComResExt list;
  // The parsed parts are DocId at 0, the nameless bare at 1, docid at 2 and Blob at 3.
  ASSERT_TRUE(TzoComTools::ParseComAnswer(
      "<X><enc=none><comp=false><DocId=first><bare><docid=second><Blob=12345></X>", type, list, true));
  // Names match regardless of case, and the first match wins, so "first" is returned rather than
  // "second".
  EXPECT_EQ(TzoComTools::GetComParam(list, "docID"), "first");
  EXPECT_EQ(TzoComTools::GetComParam(list, "missing"), "");
  EXPECT_EQ(TzoComTools::GetComParamExt(list, "blob", "dflt"), "12345");
  EXPECT_EQ(TzoComTools::GetComParamExt(list, "missing", "dflt"), "dflt");
  EXPECT_EQ(TzoComTools::GetComParamId(list, "docid"), 0);
  // Returns the index of the first matching part, or -1 when none matches.
  EXPECT_EQ(TzoComTools::GetComParamId(list, "blob"), 3);
  EXPECT_EQ(TzoComTools::GetComParamId(list, "missing"), -1);
  // The size is the value's byte length: 5 for "12345", and 0 for a missing name.
  EXPECT_EQ(TzoComTools::GetComParamSize(list, "Blob"), 5u);
  EXPECT_EQ(TzoComTools::GetComParamSize(list, "missing"), 0u);
  // The first part with an empty Param counts as free.
  EXPECT_EQ(TzoComTools::GetFreeComParam(list), 1);  // the part without "="
  EXPECT_TRUE(TzoComTools::ComParamExists(list, "blob"));
  EXPECT_FALSE(TzoComTools::ComParamExists(list, "missing"));

  // A handler may change Param: the lookups compare it as it stands, ComParamExists upper-cases it.
  list[3].Param = "blob";
  // Param is now lower-case, and the key is compared upper-cased, so nothing matches.
  EXPECT_EQ(TzoComTools::GetComParamId(list, "blob"), -1);
  EXPECT_TRUE(TzoComTools::ComParamExists(list, "BLOB"));
  list[1].Param = "BARE";
  list[0].Param.clear();
  // Part 0 has just lost its name, so it is now the first free part.
  EXPECT_EQ(TzoComTools::GetFreeComParam(list), 0);
  // Part 0 no longer matches, so the lookup falls through to part 2.
  EXPECT_EQ(TzoComTools::GetComParam(list, "docid"), "second");
  // An empty list has no free part.
  EXPECT_EQ(TzoComTools::GetFreeComParam(TComResExt{}), -1);
}

TEST(TzoComTools, ReadsEntriesOfAMessageBeingBuilt) {
  const TComRes list = {"DOCID=a=b", "X=1", "bare", "docid=lower"};
  // Names match regardless of case, the first entry wins, and the value is everything after the
  // first '='.
  EXPECT_EQ(TzoComTools::GetComListParamExt(list, "docid", "d"), "a=b");
  EXPECT_EQ(TzoComTools::GetComListParamExt(list, "x", "d"), "1");
  // An entry without '=' has an empty name, so only the empty key finds it, and the whole entry
  // comes back as the value.
  EXPECT_EQ(TzoComTools::GetComListParamExt(list, "bare", "d"), "d");  // no "=": empty name
  EXPECT_EQ(TzoComTools::GetComListParamExt(list, "", "d"), "bare");
  EXPECT_EQ(TzoComTools::GetComListParamExt(list, "missing", "d"), "d");
}

// Object parts are named obj(ext) after the file's lower-cased extension, with the file's bytes as
// the value.
TEST(TzoComTools, AddsObjectParts) {
  test::TempDir dir;
  const std::string content = AllBytes();
  test::WriteFileBytes(dir.Path() / "scan.PDF", content);
  test::WriteFileBytes(dir.Path() / "README", "r");
  test::WriteFileBytes(dir.Path() / "empty.txt", "");
  std::filesystem::create_directory(dir.Path() / "sub.d");
  test::WriteFileBytes(dir.Path() / "sub.d" / "noext", "n");

  TComRes list;
  ASSERT_TRUE(TzoComTools::AddObjectComParam(dir.Folder() + "scan.PDF", list));
  ASSERT_TRUE(TzoComTools::AddObjectComParam(dir.Folder() + "README", list));
  ASSERT_TRUE(TzoComTools::AddObjectComParam(dir.Folder() + "empty.txt", list));
  ASSERT_TRUE(TzoComTools::AddObjectComParam(dir.Folder() + "sub.d/noext", list));
  // A dot in a directory name does not count as an extension, and a file without one gives obj().
  EXPECT_EQ(list, (TComRes{"obj(pdf)=" + content, "obj()=r", "obj(txt)=", "obj()=n"}));

  // A missing file, a directory and an empty path all return false and add nothing.
  for (const std::string& missing : {dir.Folder() + "none.pdf", dir.Folder() + "sub.d", std::string()}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(TzoComTools::AddObjectComParam(missing, list));
    EXPECT_EQ(list.size(), 4u);
  }

  TComRes given;
  // Content parts take the name from the given path alone; the file is not read, and the extension
  // is lower-cased by the same case rule as names.
  ASSERT_TRUE(TzoComTools::AddObjectContentComParam("C:\\in\\a.b\\Scan.TIF", "bytes", given));
  ASSERT_TRUE(TzoComTools::AddObjectContentComParam("C:noext", "x", given));
  ASSERT_TRUE(TzoComTools::AddObjectContentComParam("dir.x/file.\xC4", "", given));
  EXPECT_EQ(given, (TComRes{"obj(tif)=bytes", "obj()=x", "obj(\xE4)="}));
}

}  // namespace
}  // namespace zo
