// Tests of what the commands need and hold their values to: the fixed bounds of the buffers values go
// to, at and just past each, and what a handler takes beside its parts' lean form.
#include "daemon/zoRequestNeeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/zoLibraryBridge.h"
#include "daemon/zoLibraryCodes.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoSecret.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

ComParts PartsOf(const std::vector<std::pair<std::string, std::string>>& Entries) {
  ComParts parts;
  for (const auto& [name, value] : Entries) parts.Add(name, value);
  return parts;
}

// The refusal of the one part of each row, or none: each bound at its last byte and one past it. The
// values are runs of a spool file that are only measured, never read.
TEST(RefuseOverBoundValues, NamesThePartAndTheBoundItPasses) {
  const zo::test::TempDir dir;
  const auto file = std::make_shared<SpoolFile>(dir.Folder());
  struct Case {
    const char* command;
    std::string name;
    uint64_t textBytes;  // name, "=" and value
    bool businessLogic;
    std::string refusal;  // "" for none
  };
  const uint64_t archiveBuffer = kRequestBufferSize - 1;
  const uint64_t getDocBuffer = kGetDocBufferSize - 1;
  const uint64_t entry = kMaxIndexEntrySize;
  const Case cases[] = {
      {"QUERYEXT", "ASSQ", archiveBuffer, false, ""},
      {"QUERYEXT", "assq", archiveBuffer + 1, false,
       "assq too large for the archive library's buffer (10000000 bytes with its name, at most 9999999)"},
      {"QUERYEXT", "MaxHits", archiveBuffer + 1, false,
       "MaxHits too large for the archive library's buffer (10000000 bytes with its name, at most 9999999)"},
      {"QUERYEXT", "OTHER", archiveBuffer + 1, false, ""},
      {"GETDOCEXT", "DOCID", getDocBuffer, false, ""},
      {"GETDOCEXT", "DOCID", getDocBuffer + 1, false,
       "DOCID too large for the archive library's buffer (100000 bytes with its name, at most 99999)"},
      {"GETDOCEXT", "STAMP", getDocBuffer + 1, false, ""},
      {"CREATEDOCEXT", "TITLE", archiveBuffer + 1, false,
       "TITLE too large for the archive library's buffer (10000000 bytes with its name, at most 9999999)"},
      {"CREATEDOCEXT", "IDXBIG", archiveBuffer + 1, false, ""},
      {"CREATEDOCEXT", "IDXBIG", archiveBuffer, true, ""},
      {"CREATEDOCEXT", "IDXBIG", archiveBuffer + 1, true,
       "index value IDXBIG too large for the business logic library's buffer "
       "(10000000 bytes with its name, at most 9999999)"},
      {"CREATEDOCEXT", "IDXBIG", entry, false, ""},
      {"CREATEDOCEXT", "IDXBIG", entry + 1, false,
       "index value IDXBIG too large to be fetched again (268435457 bytes with its name, at most 268435456)"},
      {"ALIVE", "ASSQ", archiveBuffer + 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.name + " " + std::to_string(c.textBytes));
    ComParts parts = PartsOf({{"IDXEMPTY", ""}});
    parts.AddSpooled(UpperCaseAnsi(c.name), c.name, SpoolSlice(file, 0, c.textBytes - c.name.size() - 1));
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(RefuseOverBoundValues(c.command, parts, SecretMask(), c.businessLogic));
      continue;
    }
    try {
      RefuseOverBoundValues(c.command, parts, SecretMask(), c.businessLogic);
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
  }
}

// What a handler takes beside its parts' lean form: the values it reads longer than a spooled value's
// place among the names, and CREATEDOCEXT's largest index value buffer; a value past its bound adds
// nothing, since it is refused first. Told the parts as a lean parse tells them, it agrees with what the
// handler takes of parts held.
TEST(CommandNeeds, AddsTheValuesTheHandlerReadsAndItsLargestBuffer) {
  struct Case {
    const char* command;
    std::vector<std::pair<std::string, std::string>> parts;
    uint64_t expected;
  };
  const std::string long17(17, 'l');
  const Case cases[] = {
      {"QUERYEXT", {{"ASSQ", std::string(16, 's')}, {"FULLTEXT", long17}, {"OTHER", long17}}, 17},
      {"QUERYEXT", {{"ASSQ", std::string(kRequestBufferSize - 5, 'x')}, {"MAXHITS", long17}}, 17},
      {"GETDOCEXT", {{"DOCID", std::string(32, 'd')}, {"ASSQ", long17}}, 32},
      {"CREATEDOCEXT",
       {{"TITLE", long17}, {"IDXA", "1"}, {"idxLong", std::string(100, 'v')}, {"IDXE", ""}},
       17 + IndexCallBytes(7, 100)},
      {"ALIVE", {{"IDXA", long17}, {"ASSQ", long17}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CommandNeeds needs(c.command);
    for (const auto& [name, value] : c.parts) {
      std::string head;
      for (const char ch : name) head += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
      needs.Part(head, name.size(), value.size());
    }
    EXPECT_EQ(needs.Bytes(), c.expected);
    if (std::string(c.command) == "CREATEDOCEXT") {
      EXPECT_EQ(LargestIndexCall(PartsOf(c.parts)), IndexCallBytes(7, 100));
    }
  }
}

}  // namespace
}  // namespace zo::daemon
