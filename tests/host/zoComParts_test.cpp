// Tests of the compact parts: views of every kind of part, freeing and filling parts as CREATEDOCEXT
// does, and the memory a many-part message costs.
#include "host/zoComParts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/zoComParser.h"
#include "host/zoComTools.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

std::string Flat(const ComPartView& part) {
  return std::string(part.Param) + "|" + std::string(part.OrgParam) + "|" + std::string(part.Value);
}

// Each way a part is held reads back through views, also after blocks and records grew past their
// first sizes and the parts were moved.
TEST(ComParts, EveryKindOfPartReadsBack) {
  const test::TempDir dir;
  auto file = std::make_shared<SpoolFile>(dir.Folder());
  const std::string big(300'000, 'b');
  file->Append(big.data(), big.size());
  ComParts parts;
  parts.Add("idxName", "v=1");
  parts.Add("", "bare");
  parts.Add("7", "", "kept by index");
  parts.AddTaken("OBJ(PDF)", "obj(pdf)", big);
  parts.AddSpooled("OBJ(BIN)", "obj(bin)", SpoolSlice(file, 0, big.size()));
  for (int i = 0; i < 20'000; ++i) parts.Add("N" + std::to_string(i), std::string(i % 700, 'x'));
  ComParts moved = std::move(parts);
  EXPECT_TRUE(parts.empty());
  ASSERT_EQ(moved.size(), 20'005U);
  EXPECT_EQ(Flat(moved[0]), "IDXNAME|idxName|v=1");
  EXPECT_EQ(Flat(moved[1]), "||bare");
  EXPECT_EQ(Flat(moved[2]), "7||kept by index");
  EXPECT_TRUE(moved[3].Value == big);
  EXPECT_FALSE(moved[3].SpooledValue);
  EXPECT_TRUE(moved[4].Value.empty());
  EXPECT_EQ(moved[4].SpooledValue.Size(), big.size());
  EXPECT_EQ(moved[20'004].Value, std::string(19'999 % 700, 'x'));
  EXPECT_EQ(moved[1234].Param, "N1229");
  EXPECT_EQ(TzoComTools::GetComParam(moved, "n19999"), std::string(19'999 % 700, 'x'));
  EXPECT_EQ(TzoComTools::GetComParam(moved, "missing"), "");
  // The text handed to a library, written from the spool file.
  EXPECT_EQ(moved[4].TextSize(), 9 + big.size());
  EXPECT_TRUE(moved[4].Text() == "obj(bin)=" + big);
  moved.LoadSpooled(4);
  EXPECT_FALSE(moved[4].SpooledValue);
  EXPECT_TRUE(moved[4].Value == big);
  EXPECT_EQ(moved[0].Text(), "idxName=v=1");
}

// Freed parts are found in order and filled again, a part without a name counts as free, and a part
// freed behind the search is found again.
TEST(ComParts, FreedPartsAreFoundAndFilledInOrder) {
  ComParts parts;
  for (const char* name : {"A", "IDXa", "B", "IDXb", "IDXc"}) parts.Add(name, "1");
  EXPECT_EQ(TzoComTools::GetFreeComParam(parts), -1);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts.ParamAt(i).starts_with("IDX")) parts.Free(i);
  }
  EXPECT_EQ(Flat(parts[1]), "|IDXa|");
  EXPECT_EQ(TzoComTools::GetFreeComParam(parts), 1);
  parts.Set(1, "IDXx", "9");
  EXPECT_EQ(TzoComTools::GetFreeComParam(parts), 3);
  parts.Set(3, "", "no name");  // still free
  EXPECT_EQ(TzoComTools::GetFreeComParam(parts), 3);
  parts.Set(3, "idxY", "2");
  parts.Set(4, "IDXz", "3");
  EXPECT_EQ(TzoComTools::GetFreeComParam(parts), -1);
  parts.Free(0);
  EXPECT_EQ(TzoComTools::GetFreeComParam(parts), 0);
  EXPECT_EQ(Flat(parts[1]), "IDXX|IDXx|9");
  EXPECT_EQ(Flat(parts[3]), "IDXY|idxY|2");
}

// A message of many small parts costs a record and its bytes per part (and the room left in the block
// being filled), all of it counted in the budget while it is held.
TEST(ComParts, ManySmallPartsCostARecordAndTheirBytes) {
  constexpr size_t kParts = 300'000;
  std::string text = "<QUERYEXT><enc=none><comp=false><ASSQ=>";
  for (size_t i = 0; i < kParts; ++i) text += "<A=1>";
  text += "</QUERYEXT>";
  MemoryBudget budget(64 << 20);
  ComParseOptions options;
  options.Budget = &budget;
  AnsiString type;
  ComParts parts;
  BudgetHold hold(&budget, false);
  ASSERT_TRUE(ComParser::Parse(MemorySource(text), type, parts, true, options, hold));
  ASSERT_EQ(parts.size(), kParts + 1);
  EXPECT_EQ(Flat(parts[kParts]), "A|A|1");
  EXPECT_LE(parts.MemoryBytes(), (kParts + 1) * (ComParts::kRecordBytes + 3) + (2 << 20));
  EXPECT_GE(hold.Held(), parts.MemoryBytes());
  EXPECT_LE(hold.Held(), parts.MemoryBytes() + (4 << 20));
  EXPECT_EQ(budget.Used(), hold.Held());
}

}  // namespace
}  // namespace zo
