// Tests of the bounded parser: a message spooled to a file parses as it does in memory, values beyond
// the memory budget go to the spool file, and what a message decodes to is refused past its bound.
#include "host/zoComParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/system/zoBase64.h"
#include "foundation/text/zoStringCompression.h"
#include "host/zoComTools.h"
#include "platform/posix/zoCrc32c.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Every part as "Param|OrgParam|Value", spooled values loaded.
std::vector<std::string> Flat(ComParts& parts) {
  std::vector<std::string> flat;
  for (size_t i = 0; i < parts.size(); ++i) {
    parts.LoadSpooled(i);
    const ComPartView part = parts[i];
    flat.push_back(std::string(part.Param) + "|" + std::string(part.OrgParam) + "|" +
                   std::string(part.Value));
  }
  return flat;
}

std::vector<std::string> Flat(TComResExt& parts) {
  std::vector<std::string> flat;
  for (const TComPart& part : parts) flat.push_back(part.Param + "|" + part.OrgParam + "|" + part.Value);
  return flat;
}

// The text of a message spooled whole to a nameless file in folder.
std::unique_ptr<SpoolBuffer> Spooled(const std::string& text, MemoryBudget& none, const std::string& folder) {
  auto buffer =
      std::make_unique<SpoolBuffer>(&none, [folder] { return std::make_shared<SpoolFile>(folder); });
  buffer->Append(text);
  EXPECT_TRUE(buffer->Spooled() || text.size() <= 15);  // a short string's own room costs nothing
  return buffer;
}

std::string Message(const char* type, std::vector<std::string> entries, bool encode, bool compress) {
  return TzoComTools::BuiltComString(type, encode, compress, entries);
}

// The number after each key of a /proc file of "key: number" lines, by key ("syscr:", "VmRSS:").
std::map<std::string, uint64_t> ProcNumbers(const char* path) {
  std::ifstream file(path);
  std::map<std::string, uint64_t> numbers;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string key;
    uint64_t value = 0;
    if (fields >> key >> value) numbers[key] = value;
  }
  return numbers;
}

// The read and write system calls this thread has made so far, as the kernel counts them.
struct SysCalls {
  uint64_t reads = 0;
  uint64_t writes = 0;
};
SysCalls ThreadSysCalls() {
  std::map<std::string, uint64_t> io = ProcNumbers("/proc/thread-self/io");
  const SysCalls calls{io["syscr:"], io["syscw:"]};
  EXPECT_GT(calls.reads, 0U);
  return calls;
}

// The parts of a parse as ParseComAnswer gives them, from ComParts with their spooled values loaded.
std::vector<std::string> Loaded(ComParts& parts) {
  parts.LoadAllSpooled();
  return Flat(parts);
}

// Read from a file through its windows, a message gives what it gives in memory: the same type, parts
// and verdict, for tokens that straddle the windows, flags anywhere and every encoding.
TEST(ComParser, ASpooledMessageParsesAsItDoesInMemory) {
  const test::TempDir dir;
  MemoryBudget none(0);
  std::mt19937 random(11);
  std::vector<std::string> texts = {
      "<ALIVE><></ALIVE>",
      "<alive>x</ALIVE>",
      "a>b<c>",
      "<a<b>",
      "x>",
      "<X><p=1></X><" + std::string(70'000, 'y'),
      "<X><enc=none><comp=yes><" + StringCompression::CompressString("a=b") + "></X>",
      "<X><a=1><ENC=MIME><" + TzoBase64::StrToBase64("b=2") + "><Comp= true ></X>",
      Message("CREATEDOCEXT", {"IDXA=1", "OBJ(bin)=" + test::RandomBytes(150'000, 1), "TITLE=t=u"}, true,
              false),
      Message("CREATEDOCEXT", {"IDXA=1", "OBJ(bin)=" + test::RandomBytes(200'000, 2), "noequals"}, true,
              true),
      "<X>" + std::string(65'534, 'z') + "<p=" + std::string(65'536, 'v') + "><q></X>",
  };
  // Around the count of tokens the first pass keeps for the second (4096), with a flag near the end.
  for (size_t parts = 4092; parts <= 4096; ++parts) {
    std::string text = "<X>";
    for (size_t i = 0; i < parts; ++i) text += "<p" + std::to_string(i) + "=" + std::to_string(i * 7) + ">";
    texts.push_back(text + "<comp=no></X>");
  }
  // "<" and ">" at and around the edges of the file windows (64 KiB from where a search starts).
  for (size_t k = 65'528; k <= 65'540; ++k) {
    texts.push_back("<X><" + std::string(k, 'a') + "><" + std::string(131'068 - k, 'b') + "></X>");
  }
  for (int i = 0; i < 60; ++i) {
    std::string text;
    const std::string alphabet = "<>=/Xx";
    const size_t length = random() % 140'000;
    for (size_t j = 0; j < length; ++j) text += alphabet[random() % 11 < 6 ? random() % alphabet.size() : 5];
    texts.push_back(i % 2 == 0 ? "<X>" + text + "</X>" : text);
  }
  // The verdict, type and parts of a parse, or the text of what it threw.
  const auto outcome = [](const auto& parse) {
    AnsiString type;
    std::conditional_t<std::is_invocable_v<decltype(parse), AnsiString&, ComParts&>, ComParts, TComResExt>
        parts;
    try {
      std::vector<std::string> flat = {parse(type, parts) ? "true" : "false", type};
      for (std::string& part : Flat(parts)) flat.push_back(std::move(part));
      return flat;
    } catch (const Exception& e) {
      return std::vector<std::string>{std::string("threw ") + e.what()};
    }
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto spooled = Spooled(text, none, dir.Folder());
    for (const bool parseParVal : {true, false}) {
      const auto inMemory = outcome([&](AnsiString& type, TComResExt& parts) {
        return TzoComTools::ParseComAnswer(text, type, parts, parseParVal);
      });
      const auto fromFile = outcome([&](AnsiString& type, ComParts& parts) {
        BudgetHold hold;
        return ComParser::Parse(*spooled, type, parts, parseParVal, ComParseOptions{}, hold);
      });
      EXPECT_TRUE(fromFile == inMemory) << (inMemory.empty() ? "" : inMemory[0]);
      // With a small cap on values in memory, plain values stay runs of the message's own file and
      // decoded ones go to a spool file: the parts read back the same.
      const auto capped = outcome([&](AnsiString& type, ComParts& parts) {
        BudgetHold hold;
        ComParseOptions options;
        options.MaxValueMemory = 1000;
        options.SpoolFolder = dir.Folder();
        return ComParser::Parse(*spooled, type, parts, parseParVal, options, hold);
      });
      EXPECT_TRUE(capped == inMemory) << (inMemory.empty() ? "" : inMemory[0]);
    }
  }
}

// Values past the budget's share lie in the spool file, names and small values stay in memory, and the
// memory the parts keep is counted until the hold is given back.
TEST(ComParser, ValuesBeyondTheBudgetGoToTheSpoolFile) {
  const test::TempDir dir;
  const std::string big = test::RandomBytes(3'000'000, 7);
  const std::string text =
      Message("CREATEDOCEXT", {"IDXA=1", "OBJ(pdf)=" + big, "OBJ(txt)=" + big}, true, true);
  MemoryBudget budget(4 << 20);
  ComParseOptions options;
  options.Budget = &budget;
  options.SpoolFolder = dir.Folder();
  AnsiString type;
  ComParts parts;
  {
    BudgetHold hold(&budget, false);
    ASSERT_TRUE(ComParser::Parse(MemorySource(text), type, parts, true, options, hold));
    EXPECT_GT(hold.Held(), 0U);
    EXPECT_EQ(budget.Used(), hold.Held());
    EXPECT_LE(budget.Used(), 4U << 20);
  }
  EXPECT_EQ(budget.Used(), 0U);
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_FALSE(parts[0].SpooledValue);
  EXPECT_EQ(parts[0].Value, "1");
  ASSERT_TRUE(parts[2].SpooledValue);
  EXPECT_TRUE(parts[2].Value.empty());
  EXPECT_EQ(parts[2].OrgParam, "OBJ(txt)");
  EXPECT_TRUE(parts[2].SpooledValue.Read() == big);
  EXPECT_TRUE(test::FileNamesIn(dir.Path()).empty());
}

// A value too large for memory whose name the budget sends to the spool file too (the share for such
// bytes used up, the name too long for a string's own room): each part holds exactly its bytes, its
// name not glued to its front nor its tail cut, in every form, as index value and as blob, read from
// memory and from a spooled message, with small parts after it.
TEST(ComParser, ALargeValueKeepsExactlyItsBytesWhenItsNameIsSpooledToo) {
  const test::TempDir dir;
  std::string big = test::RandomBytes(300'000, 11);
  std::replace_if(big.begin(), big.end(), [](char c) { return c == '<' || c == '>' || c == '\0'; }, 'x');  // plain too
  struct Case {
    const char* note;
    std::string name;
    bool encode;
    bool compress;
  };
  const Case cases[] = {
      {"Base64 index value", "IDXBIGNAME0123456789", true, false},
      {"Base64 blob", "OBJ(binary_ext_x)", true, false},
      {"compressed index value", "IDXBIGNAME0123456789", true, true},
      {"plain index value", "IDXBIGNAME0123456789", false, false},
      {"plain blob", "OBJ(binary_ext_x)#", false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries = {c.name + "=" + big};
    for (int i = 0; i < 50; ++i) entries.push_back("IDXSMALL" + std::to_string(i) + "==");
    const std::string text = Message("CREATEDOCEXT", entries, c.encode, c.compress);
    AnsiString expectedType;
    TComResExt expected;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(text, expectedType, expected, true));
    MemoryBudget none(0);
    const auto spooled = Spooled(text, none, dir.Folder());
    for (const bool full : {true, false}) {
      for (const ByteSource* source : {static_cast<const ByteSource*>(nullptr),
                                       static_cast<const ByteSource*>(spooled.get())}) {
        SCOPED_TRACE(std::string(c.note) + (full ? ", share used up" : ", budget free") +
                     (source != nullptr ? ", spooled message" : ", message in memory"));
        MemoryBudget budget(2 << 20);
        BudgetHold others(&budget, true);
        if (full) {
          ASSERT_TRUE(others.Grow(budget.Limit() / 4 * 3));
        }
        ComParseOptions options;
        options.Budget = &budget;
        options.SpoolFolder = dir.Folder();
        options.MaxValueMemory = 256 * 1024;
        AnsiString type;
        ComParts parts;
        BudgetHold hold(&budget, false);
        const MemorySource inMemory(text);
        ASSERT_TRUE(ComParser::Parse(source != nullptr ? *source : inMemory, type, parts, true, options, hold));
        ASSERT_TRUE(parts[0].SpooledValue);
        EXPECT_EQ(parts[0].SpooledValue.Size(), big.size());
        EXPECT_EQ(type, expectedType);
        EXPECT_TRUE(Loaded(parts) == Flat(expected));
      }
    }
  }
}

// A plain value too large for memory is kept as a run of the spooled message itself; a small one and
// a decoded large one are not.
TEST(ComParser, LargePlainValuesOfASpooledMessageAreRunsOfItsFile) {
  const test::TempDir dir;
  MemoryBudget none(0);
  const std::string blob(300'000, 'Q');
  const std::string text = "<CREATEDOCEXT><IDXA=1><OBJ(pdf)#=" + blob + "></CREATEDOCEXT>";
  const auto spooled = Spooled(text, none, dir.Folder());
  ComParseOptions options;
  options.MaxValueMemory = 1000;
  options.SpoolFolder = dir.Folder();
  AnsiString type;
  ComParts parts;
  BudgetHold hold;
  ASSERT_TRUE(ComParser::Parse(*spooled, type, parts, true, options, hold));
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[0].Value, "1");
  EXPECT_FALSE(parts[0].SpooledValue);
  EXPECT_EQ(parts[1].OrgParam, "OBJ(pdf)#");
  ASSERT_TRUE(parts[1].SpooledValue);
  EXPECT_EQ(parts[1].SpooledValue.Size(), blob.size());
  EXPECT_TRUE(parts[1].SpooledValue.Read() == blob);
  // The same message in memory keeps its values in memory.
  ASSERT_TRUE(ComParser::Parse(MemorySource(text), type, parts, true, ComParseOptions{}, hold));
  EXPECT_FALSE(parts[1].SpooledValue);
  EXPECT_TRUE(parts[1].Value == blob);
}

// With files of their own offered, a Base64 value that memory cannot hold is decoded into one, alone
// and with its checksum, up to the bound of such files a message has; smaller values, plain ones and
// those past the bound go the usual way.
TEST(ComParser, LargeBase64ValuesGetFilesOfTheirOwnUpToTheBound) {
  const test::TempDir dir;
  std::vector<std::string> blobs;
  std::string text = "<CREATEDOCEXT><enc=mime><" + TzoBase64::StrToBase64("IDXA=small") + ">";
  for (int i = 0; i <= ComParser::kWholeValueFiles; ++i) {
    blobs.push_back(test::RandomBytes(5000 + i, i));
    text += "<" + TzoBase64::StrToBase64("OBJ(bin)=" + blobs.back(), i % 2 == 0) + ">";
  }
  text += "</CREATEDOCEXT>";
  int made = 0;
  ComParseOptions options;
  options.MaxValueMemory = 1000;
  options.SpoolFolder = dir.Folder();
  options.WholeValueFiles = [&] {
    ++made;
    return std::make_shared<SpoolFile>(dir.Folder(), SpoolFile::WholeValue{});
  };
  AnsiString type;
  ComParts parts;
  BudgetHold hold;
  ASSERT_TRUE(ComParser::Parse(MemorySource(text), type, parts, true, options, hold));
  ASSERT_EQ(parts.size(), blobs.size() + 1);
  EXPECT_EQ(parts[0].Value, "small");
  EXPECT_EQ(made, ComParser::kWholeValueFiles);
  for (size_t i = 0; i < blobs.size(); ++i) {
    SCOPED_TRACE(i);
    const SpoolSlice& value = parts[i + 1].SpooledValue;
    ASSERT_TRUE(value);
    EXPECT_TRUE(value.Read() == blobs[i]);
    const bool own = i < static_cast<size_t>(ComParser::kWholeValueFiles);
    EXPECT_EQ(value.File()->HoldsWholeValue(), own);
    if (!own) continue;
    EXPECT_EQ(value.Offset(), 0U);
    EXPECT_EQ(value.File()->Size(), blobs[i].size());
    EXPECT_EQ(value.File()->Checksum(), platform::Crc32c(0, blobs[i]));
  }
}

// The runs a message was noted with as it arrived spare the parse of its spool file reading a large value
// only to find its end: a plain value is not read at all, a Base64 part once (to decode it), where without
// them each is read once more. The parts are the same either way.
TEST(ComParser, RunsWithoutMarksAreNotReadToFindTheTokens) {
  const test::TempDir dir;
  MemoryBudget none(0);
  const std::string blob = test::RandomBytes(2 << 20, 8);
  const std::vector<std::string> entries = {"IDXA=1", "OBJ(bin)=" + blob, "IDXB=2"};
  struct Case {
    const char* note;
    std::string text;
    uint64_t valueReads;  // how often the parse reads the large value's bytes with the runs
  };
  const Case cases[] = {
      {"plain",
       "<CREATEDOCEXT><IDXA=1><OBJ(bin)#=" + TzoBase64::StrToBase64(blob) + "><IDXB=2></CREATEDOCEXT>", 0},
      {"Base64 parts", Message("CREATEDOCEXT", entries, true, false), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const auto spooled = Spooled(c.text, none, dir.Folder());
    MarkFreeRuns runs;
    for (size_t at = 0; at < c.text.size(); at += 131'072)
      runs.Append(std::string_view(c.text).substr(at, 131'072));
    std::vector<std::string> got[2];
    uint64_t read[2] = {};
    for (int noted = 0; noted < 2; ++noted) {
      ComParseOptions options;
      options.MaxValueMemory = 256 * 1024;
      options.SpoolFolder = dir.Folder();
      options.MarkFree = noted == 1 ? &runs : nullptr;
      AnsiString type;
      ComParts parts;
      BudgetHold hold;
      const uint64_t before = ProcNumbers("/proc/thread-self/io")["rchar:"];
      ASSERT_TRUE(ComParser::Parse(*spooled, type, parts, true, options, hold));
      read[noted] = ProcNumbers("/proc/thread-self/io")["rchar:"] - before;
      got[noted] = Loaded(parts);
    }
    EXPECT_TRUE(got[0] == got[1]);
    // The value is some 2.8 MB of the text; what else the parse reads is windows around the tokens.
    const uint64_t slack = 512 * 1024;
    EXPECT_GE(read[0], (c.valueReads + 1) * c.text.size() - slack);
    EXPECT_LE(read[1], c.valueReads * c.text.size() + slack);
  }
}

// A message of many parts in a spool file is read a window at a time in every form: a few reads per
// 64 KiB of message, however many parts it has, and the parts are those of the message in memory,
// byte for byte. The parts have every length up to a few hundred bytes, so they cross the windows;
// the large values stand at the bound of a value kept in memory (256 KiB), as token and as decoded value.
TEST(ComParser, ASpooledMessageOfManyPartsIsReadAWindowAtATime) {
  constexpr uint64_t kValueMemory = 256 * 1024;
  constexpr size_t kParts = 20'000;
  std::vector<std::string> entries;
  for (size_t i = 0; i < kParts; ++i) {
    entries.push_back("p" + std::to_string(i) + "=" +
                      std::string(i * 37 % 300, static_cast<char>('a' + i % 26)));
  }
  entries.insert(entries.begin() + 7, "noequals");
  // Tokens of "BIG=" and a value one byte below, at and above the bound; then values that decode to it.
  for (const uint64_t size : {kValueMemory - 5, kValueMemory - 4, kValueMemory - 3, kValueMemory - 1,
                              kValueMemory, kValueMemory + 1}) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(size % 1000),
                   "BIG=" + std::string(size, 'v'));
  }
  std::string bare = "<QUERYEXT>";
  for (const std::string& entry : entries) bare += "<" + entry + ">";
  bare += "</QUERYEXT>";
  struct Case {
    const char* note;
    std::string text;
  };
  const Case cases[] = {
      {"plain, no flags: every part is looked at for one", bare},
      {"plain, flags first", Message("QUERYEXT", entries, false, false)},
      {"Base64", Message("QUERYEXT", entries, true, false)},
      {"compressed", Message("QUERYEXT", entries, true, true)},
  };
  const test::TempDir dir;
  MemoryBudget none(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    AnsiString expectedType;
    TComResExt expected;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(c.text, expectedType, expected, true));
    ASSERT_EQ(expected.size(), kParts + 7);
    const auto spooled = Spooled(c.text, none, dir.Folder());
    ComParseOptions options;
    options.MaxDecodedBytes = 1 << 30;  // bounded, as in the daemon: compressed parts are measured first
    options.MaxValueMemory = kValueMemory;
    options.SpoolFolder = dir.Folder();
    AnsiString type;
    ComParts parts;
    BudgetHold hold;
    const SysCalls before = ThreadSysCalls();
    ASSERT_TRUE(ComParser::Parse(*spooled, type, parts, true, options, hold));
    const uint64_t reads = ThreadSysCalls().reads - before.reads;
    // Each pass over the message (finding "<", finding ">", reading tokens, again when it has more
    // tokens than the first pass keeps) reads it a window at a time; the large values a piece at a time.
    EXPECT_LE(reads, 8 * (c.text.size() / (64 * 1024) + 1) + 6 * 8);
    EXPECT_EQ(type, expectedType);
    EXPECT_TRUE(Loaded(parts) == Flat(expected));
  }
}

// Small values that the budget sends to the spool file (its share for such bytes is used up; names and
// records still fit) are written there together and loaded back together: a few calls per 64 KiB, not
// one per value. Parts the loading skips keep their values in the file.
TEST(ComParser, SmallValuesSpilledUnderAFullBudgetAreWrittenAndLoadedTogether) {
  const test::TempDir dir;
  constexpr size_t kParts = 20'000;
  std::vector<std::string> entries = {"OBJ(txt)=" + std::string(40, 'o')};
  for (size_t i = 0; i < kParts; ++i)
    entries.push_back("IDX" + std::to_string(i) + "=" + test::RandomBytes(20 + i % 41, i));
  const std::string text = Message("CREATEDOCEXT", entries, true, false);
  AnsiString expectedType;
  TComResExt expected;
  ASSERT_TRUE(TzoComTools::ParseComAnswer(text, expectedType, expected, true));

  MemoryBudget budget(16 << 20);
  BudgetHold others(&budget, true);
  ASSERT_TRUE(others.Grow(12 << 20));  // the whole share of bytes that could go to a file
  ComParseOptions options;
  options.Budget = &budget;
  options.SpoolFolder = dir.Folder();
  AnsiString type;
  ComParts parts;
  BudgetHold hold(&budget, false);
  const SysCalls before = ThreadSysCalls();
  ASSERT_TRUE(ComParser::Parse(MemorySource(text), type, parts, true, options, hold));
  const SysCalls parsed = ThreadSysCalls();
  size_t spooled = 0;
  uint64_t spooledBytes = 0;
  for (const ComPartView& part : parts) {
    spooled += part.SpooledValue ? 1 : 0;
    spooledBytes += part.SpooledValue.Size();
  }
  ASSERT_EQ(spooled, kParts + 1);
  EXPECT_LE(parsed.writes - before.writes, spooledBytes / (64 * 1024) + 2);

  parts.LoadAllSpooled([](AnsiStringView param) { return param.starts_with("OBJ"); });
  EXPECT_LE(ThreadSysCalls().reads - parsed.reads, spooledBytes / (32 * 1024) + 2);
  ASSERT_TRUE(parts[0].SpooledValue);
  EXPECT_FALSE(parts[1].SpooledValue);
  EXPECT_EQ(type, expectedType);
  EXPECT_TRUE(Loaded(parts) == Flat(expected));
}

// The raw compressed form of a message: "<enc=none><comp=true>" and each entry compressed as it is.
// Requires: no compressed entry holds "<" or ">".
std::string RawCompressed(const char* type, const std::vector<std::string>& entries) {
  std::string text = std::string("<") + type + "><enc=none><comp=true>";
  for (const std::string& entry : entries) text += "<" + StringCompression::CompressString(entry) + ">";
  return text + "</" + type + ">";
}

// A CREATEDOCEXT of entries in each form of the protocol: plain, Base64, compressed and, where asked (no
// compressed entry may then hold "<" or ">"), raw compressed.
struct FormCase {
  const char* note;
  std::string text;
};
std::vector<FormCase> EveryForm(const std::vector<std::string>& entries, bool rawCompressed) {
  std::vector<FormCase> forms = {{"plain", Message("CREATEDOCEXT", entries, false, false)},
                                 {"Base64", Message("CREATEDOCEXT", entries, true, false)},
                                 {"compressed", Message("CREATEDOCEXT", entries, true, true)}};
  if (rawCompressed) forms.push_back({"raw compressed", RawCompressed("CREATEDOCEXT", entries)});
  return forms;
}

// One rule for every form of a message: a value the budget cannot hold among the names and records
// goes to the spool file, and a message is refused for memory only when its names and records do not
// fit. 9,590 parts of 100 bytes under 2 MiB (which the parts' blocks alone once outgrew) parse in every
// form, from memory and from a spool file, with the values past the share for them spooled.
TEST(ComParser, EveryFormKeepsItsNamesAndSpoolsTheValuesMemoryCannotHold) {
  constexpr size_t kParts = 9'590;
  std::vector<std::string> entries;
  for (size_t i = 0; i < kParts; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "IDX%06zu=", i);
    // A value whose raw compressed form breaks no framing (the check value decides for some).
    for (char c = 'a';; ++c) {
      const std::string entry = name + std::string(100, c);
      const std::string packed = StringCompression::CompressString(entry);
      if (packed.find_first_of("<>") == std::string::npos) {
        entries.push_back(entry);
        break;
      }
    }
  }
  const test::TempDir dir;
  MemoryBudget none(0);
  for (const FormCase& c : EveryForm(entries, true)) {
    AnsiString expectedType;
    TComResExt expected;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(c.text, expectedType, expected, true));
    ASSERT_EQ(expected.size(), kParts);
    const auto spooled = Spooled(c.text, none, dir.Folder());
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(std::string(c.note) + (fromFile ? ", spooled message" : ", message in memory"));
      MemoryBudget budget(2 << 20);
      ComParseOptions options;
      options.Budget = &budget;
      options.SpoolFolder = dir.Folder();
      options.MaxValueMemory = 256 * 1024;
      options.MaxDecodedBytes = 1 << 30;
      AnsiString type;
      ComParts parts;
      BudgetHold hold(&budget, false);
      const MemorySource inMemory(c.text);
      ASSERT_TRUE(ComParser::Parse(fromFile ? *spooled : static_cast<const ByteSource&>(inMemory), type,
                                   parts, true, options, hold));
      EXPECT_EQ(budget.Used(), hold.Held());
      const size_t spilled = static_cast<size_t>(std::count_if(
          parts.begin(), parts.end(), [](const ComPartView& part) { return !!part.SpooledValue; }));
      EXPECT_GT(spilled, 0U);
      EXPECT_LT(spilled, kParts);
      EXPECT_TRUE(Loaded(parts) == Flat(expected));
    }
  }
}

// What a lean parse's first pass told of each part, as "head|name bytes|value bytes".
class RecordedNeeds final : public ComNeeds {
 public:
  explicit RecordedNeeds(uint64_t Beside) : beside(Beside) {}
  void Part(AnsiStringView ParamHead, uint64_t NameBytes, uint64_t ValueBytes) override {
    parts.push_back(std::string(ParamHead) + "|" + std::to_string(NameBytes) + "|" +
                    std::to_string(ValueBytes));
  }
  [[nodiscard]] uint64_t Bytes() const override { return beside; }
  const uint64_t beside;
  std::vector<std::string> parts;
};

// A lean parse takes from the budget exactly what its parts then hold, in every form, from memory and
// from a spool file: values up to a spooled value's own place among the names stay there, longer ones
// lie in the spool file. A budget of what a refusal says the message needs is enough on its own, one
// byte less is not; the first pass tells every part as the parse reads it. Beside the parts the message
// needs the more of what reading them holds (the type and the longest name, twice each) and what its
// receiver needs then.
TEST(ComParser, ALeanParseTakesExactlyWhatItsPartsHold) {
  const std::string longName(70'000, 'N');  // past a read window; the block stays on the heap, exact
  const std::vector<std::string> entries = {"IDXA=",
                                            "idxLower=1",
                                            "IDXSIXTEEN=" + std::string(16, 's'),
                                            "IDXSEVENTEEN=" + std::string(17, 's'),
                                            "Mixed=" + std::string(100, 'm'),
                                            "=no name",
                                            "nameless but long enough to be spooled",
                                            "IDXWIDE=" + std::string(70'000, 'w'),
                                            longName + "=short",
                                            longName + "=" + std::string(300, 'v')};
  const test::TempDir dir;
  MemoryBudget none(0);
  for (const FormCase& c : EveryForm(entries, false)) {
    AnsiString expectedType;
    TComResExt expected;
    ASSERT_TRUE(TzoComTools::ParseComAnswer(c.text, expectedType, expected, true));
    std::vector<std::string> told;
    for (const TComPart& part : expected) {
      told.push_back(part.Param.substr(0, ComNeeds::kNameHead) + "|" + std::to_string(part.OrgParam.size()) +
                     "|" + std::to_string(part.Value.size()));
    }
    const auto spooled = Spooled(c.text, none, dir.Folder());
    const uint64_t reading = 2 * std::string("/CREATEDOCEXT").size() + 2 * longName.size();
    for (const bool fromFile : {false, true}) {
      const uint64_t beside = fromFile ? 1'000'000 : 1000;
      SCOPED_TRACE(std::string(c.note) + (fromFile ? ", spooled message" : ", message in memory"));
      const MemorySource inMemory(c.text);
      const ByteSource& text = fromFile ? *spooled : static_cast<const ByteSource&>(inMemory);
      const auto parse = [&](uint64_t limit, RecordedNeeds& needs, ComParts& parts, BudgetHold& hold) {
        ComParseOptions options;
        options.SpoolFolder = dir.Folder();
        options.Lean = true;
        options.Needs = &needs;
        options.Budget = hold.Budget();
        hold.Budget()->SetLimit(limit);
        AnsiString type;
        return ComParser::Parse(text, type, parts, true, options, hold);
      };
      // Refused under a budget that holds little more than the type, saying what it needs.
      uint64_t needed = 0;
      {
        MemoryBudget budget(0);
        BudgetHold hold(&budget, false);
        RecordedNeeds needs(beside);
        ComParts parts;
        try {
          parse(1000, needs, parts, hold);
          ADD_FAILURE() << "parsed without memory";
        } catch (const ComLimitError& e) {
          EXPECT_EQ(e.Kind(), ComLimitError::LimitKind::kMemory);
          needed = e.Needed();
        }
        EXPECT_EQ(needs.parts, told);
      }
      {
        MemoryBudget budget(0);
        BudgetHold hold(&budget, false);
        RecordedNeeds needs(beside);
        ComParts parts;
        EXPECT_THROW(parse(needed - 1, needs, parts, hold), ComLimitError);
      }
      MemoryBudget budget(0);
      BudgetHold hold(&budget, false);
      RecordedNeeds needs(beside);
      ComParts parts;
      ASSERT_TRUE(parse(needed, needs, parts, hold));
      EXPECT_EQ(hold.Held(), parts.MemoryBytes());
      EXPECT_EQ(budget.Used(), hold.Held());
      EXPECT_EQ(needed, parts.MemoryBytes() + std::max(reading, beside));
      for (const ComPartView& part : parts) {
        EXPECT_EQ(static_cast<bool>(part.SpooledValue), part.ValueSize() > ComParts::kSpooledRefBytes)
            << part.OrgParam.substr(0, 20);
      }
      EXPECT_TRUE(Loaded(parts) == Flat(expected));
    }
  }
}

// What the process has resident now and at most since the peak was last started over, as the kernel
// counts it ("VmRSS" and "VmHWM").
struct Resident {
  uint64_t now = 0;
  uint64_t peak = 0;
};
Resident ResidentBytes() {
  std::map<std::string, uint64_t> status = ProcNumbers("/proc/self/status");  // in KiB
  const Resident bytes{status["VmRSS:"] * 1024, status["VmHWM:"] * 1024};
  EXPECT_GT(bytes.now, 0U);
  return bytes;
}

// Starts the resident peak over from what is resident now.
void RestartResidentPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  const Resident restarted = ResidentBytes();
  ASSERT_LT(restarted.peak, restarted.now + (1 << 20)) << "the resident peak cannot be started over";
}

// The options of a parse under Budget whose values spool to Folder, lean or not.
ComParseOptions Bounded(MemoryBudget& budget, const std::string& folder, bool lean) {
  ComParseOptions options;
  options.Budget = &budget;
  options.SpoolFolder = folder;
  options.Lean = lean;
  return options;
}

// While a lean parse looks for a part's "=", it keeps no more of the part than the longest name it
// measured, the room it took for one: a part of 40 MiB without "=", plain or packed, parses under a
// budget of 1 MiB with the process holding next to nothing of it, into the token as it stood, spooled.
TEST(ComParser, ALeanParseKeepsNoPartWithoutANameInMemory) {
  constexpr size_t kPartBytes = 40 << 20;
  const test::TempDir dir;
  MemoryBudget none(0);
  struct Case {
    const char* note;
    std::unique_ptr<SpoolBuffer> text;
    uint64_t tokenStart;
    uint64_t tokenBytes;
  };
  std::vector<Case> cases;
  {
    auto plain =
        std::make_unique<SpoolBuffer>(&none, [&dir] { return std::make_shared<SpoolFile>(dir.Folder()); });
    const std::string mib(1 << 20, 'a');
    plain->Append("<CREATEDOCEXT><");
    for (size_t i = 0; i < kPartBytes / mib.size(); ++i) plain->Append(mib);
    plain->Append("></CREATEDOCEXT>");
    cases.push_back({"plain", std::move(plain), 15, kPartBytes});
  }
  {
    const std::string packed = Message("CREATEDOCEXT", {std::string(kPartBytes, 'a')}, true, true);
    const size_t closing = packed.rfind("</");
    const size_t start = packed.rfind('<', closing - 1) + 1;
    cases.push_back(
        {"encoded and compressed", Spooled(packed, none, dir.Folder()), start, closing - 1 - start});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    MemoryBudget budget(1 << 20);
    const ComParseOptions options = Bounded(budget, dir.Folder(), true);
    AnsiString type;
    ComParts parts;
    BudgetHold hold(&budget, false);
    RestartResidentPeak();
    const uint64_t before = ResidentBytes().now;
    ASSERT_TRUE(ComParser::Parse(*c.text, type, parts, true, options, hold));
    EXPECT_LT(std::max(ResidentBytes().peak, before) - before, kPartBytes / 8);
    EXPECT_EQ(hold.Held(), parts.MemoryBytes());
    ASSERT_EQ(parts.size(), 1U);
    EXPECT_EQ(parts[0].OrgParam, "");
    ASSERT_TRUE(parts[0].SpooledValue);
    EXPECT_TRUE(parts[0].SpooledValue.Read() == c.text->SliceOf(c.tokenStart, c.tokenBytes).Read());
  }
}

// Parts read without decoding make no lean parse: with Lean set they are kept and counted as without.
TEST(ComParser, PartsReadWithoutDecodingAreCountedWithLeanSetToo) {
  const std::string text = "<X><a=1><" + std::string(70'000, 'v') + "><b=2></X>";
  AnsiString expectedType;
  TComResExt expected;
  ASSERT_TRUE(TzoComTools::ParseComAnswer(text, expectedType, expected, false));
  const test::TempDir dir;
  for (const bool lean : {false, true}) {
    SCOPED_TRACE(lean ? "lean" : "not lean");
    MemoryBudget budget(1 << 20);
    const ComParseOptions options = Bounded(budget, dir.Folder(), lean);
    AnsiString type;
    ComParts parts;
    BudgetHold hold(&budget, false);
    ASSERT_TRUE(ComParser::Parse(MemorySource(text), type, parts, false, options, hold));
    EXPECT_EQ(hold.Held(), parts.MemoryBytes());
    EXPECT_EQ(budget.Used(), hold.Held());
    EXPECT_TRUE(Loaded(parts) == Flat(expected));
  }
}

// Each row: a message and its bound; refused ones name the bound, the kind and the message's type.
TEST(ComParser, RefusesWhatPassesTheBoundsAndLeavesTheOutputsAlone) {
  const std::string mib(1 << 20, 'a');
  const std::string zeros(8 << 20, '\0');
  struct Case {
    const char* note;
    std::string text;
    uint64_t maxDecoded;
    uint64_t budget;  // 0: none
    bool refused;
    ComLimitError::LimitKind kind;
  };
  const Case cases[] = {
      {"plain parts just within", Message("Q", {"A=" + mib, "B=" + mib}, false, false), 2 * mib.size() + 4, 0,
       false, ComLimitError::LimitKind::kDecoded},
      {"plain parts one byte over", Message("Q", {"A=" + mib, "B=" + mib}, false, false), 2 * mib.size() + 3,
       0, true, ComLimitError::LimitKind::kDecoded},
      {"Base64 counts what it decodes to", Message("Q", {"A=" + mib}, true, false), mib.size() + 1, 0, true,
       ComLimitError::LimitKind::kDecoded},
      {"a compressed part announcing more than is left",
       Message("Q", {"A=" + zeros, "B=" + zeros}, true, true), 10 << 20, 0, true,
       ComLimitError::LimitKind::kDecoded},
      {"too many parts for the memory", Message("Q", std::vector<std::string>(60'000, "a=1"), false, false),
       UINT64_MAX, 1 << 20, true, ComLimitError::LimitKind::kMemory},
      {"a name too long for the memory", Message("Q", {std::string(3 << 20, 'n') + "=1"}, true, false),
       UINT64_MAX, 1 << 20, true, ComLimitError::LimitKind::kMemory},
  };
  const test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    MemoryBudget budget(c.budget);
    ComParseOptions options;
    options.MaxDecodedBytes = c.maxDecoded;
    options.Budget = c.budget != 0 ? &budget : nullptr;
    options.SpoolFolder = dir.Folder();
    AnsiString type = "before";
    ComParts parts;
    BudgetHold hold(options.Budget, false);
    try {
      EXPECT_TRUE(ComParser::Parse(MemorySource(c.text), type, parts, true, options, hold));
      EXPECT_FALSE(c.refused);
    } catch (const ComLimitError& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(e.Kind(), c.kind);
      EXPECT_EQ(e.Limit(), c.kind == ComLimitError::LimitKind::kDecoded ? c.maxDecoded : c.budget);
      EXPECT_EQ(e.Type(), "Q");
      EXPECT_EQ(type, "before");
      EXPECT_TRUE(parts.empty());
      EXPECT_EQ(hold.Held(), 0U);
    }
    if (options.Budget != nullptr) {
      EXPECT_EQ(budget.Used(), hold.Held());
    }
  }
}

}  // namespace
}  // namespace zo
