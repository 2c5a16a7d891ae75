// Tests of the compact parts: views of every kind of part, freeing and filling parts as CREATEDOCEXT
// does, and the memory a many-part message costs.
#include "host/zoComParts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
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

// Values in memory of the chosen parts move to the spool file and give their memory back, the blocks
// they shared with names included; names, the values of other parts, values already spooled and values
// smaller than a slice stay as they were, and everything reads back the same.
TEST(ComParts, ChosenValuesMoveToTheSpoolFileAndGiveTheirMemoryBack) {
  const test::TempDir dir;
  MemoryBudget budget(64 << 20);
  ComParts parts;
  std::vector<std::string> expected;
  const auto add = [&](const std::string& name, std::string value) {
    expected.push_back(name + "=" + value);
    if (value.size() > 4096) {
      parts.AddTaken(UpperCaseAnsi(name), name, std::move(value));
    } else {
      parts.Add(name, value);
    }
  };
  for (int i = 0; i < 2000; ++i)
    add("IDX" + std::to_string(i), std::string(1000 + i % 7, static_cast<char>('a' + i % 26)));
  add("ARCHIVE", std::string(3000, 'h'));
  add("IDXBIG", std::string(250'000, 'B'));
  add("IDXTINY", "short");
  auto earlier = std::make_shared<SpoolFile>(dir.Folder());
  const std::string spooled(70'000, 's');
  earlier->Append(spooled.data(), spooled.size());
  parts.AddSpooled("IDXSPOOLED", "IDXSPOOLED", SpoolSlice(earlier, 0, spooled.size()));
  expected.push_back("IDXSPOOLED=" + spooled);
  parts.Free(5);
  expected[5] = "IDX5=";

  const uint64_t before = parts.MemoryBytes();
  BudgetHold hold(&budget, false);
  auto file = std::make_shared<SpoolFile>(dir.Folder());
  const auto indexValues = [](AnsiStringView param) { return param.starts_with("IDX"); };
  const uint64_t freed = parts.SpoolValues(indexValues, file, hold);
  EXPECT_GE(freed, 2000U * 1000 + 250'000);
  EXPECT_LE(parts.MemoryBytes(), before - 2000U * 1000 - 250'000 + 128 * 1024);
  EXPECT_EQ(budget.Used(), hold.Held());
  EXPECT_LE(hold.Held(), 128U * 1024);  // the names, ARCHIVE and a slice per moved value
  EXPECT_GE(file->Size(), 2000U * 1000 + 250'000);
  ASSERT_EQ(parts.size(), expected.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    const ComPartView part = parts[i];
    EXPECT_EQ(part.Text(), i == 5 ? std::string("IDX5=") : expected[i]);
    const bool movable = part.Param.starts_with("IDX") && part.ValueSize() > sizeof(SpoolSlice);
    EXPECT_EQ(static_cast<bool>(part.SpooledValue), movable);
  }
  EXPECT_EQ(parts[5].Param, "");
  EXPECT_EQ(TzoComTools::GetComParam(parts, "ARCHIVE"), std::string(3000, 'h'));
  EXPECT_EQ(TzoComTools::GetFreeComParam(parts), 5);
  // Parts added afterwards take new blocks as before.
  parts.Set(5, "IDXNEW", "new value");
  parts.Add("IDXLAST", std::string(5000, 'l'));
  EXPECT_EQ(parts[5].Text(), "IDXNEW=new value");
  EXPECT_EQ(parts[parts.size() - 1].Text(), "IDXLAST=" + std::string(5000, 'l'));

  EXPECT_GT(parts.SpoolValues(indexValues, file, hold), 0U);
  EXPECT_TRUE(parts[parts.size() - 1].SpooledValue);
  EXPECT_EQ(parts[parts.size() - 1].Text(), "IDXLAST=" + std::string(5000, 'l'));
  // Nothing left to move: nothing changes.
  EXPECT_EQ(parts.SpoolValues(indexValues, file, hold), 0U);
}

// A spool file that refuses the values leaves the parts as they were and holds no share of them: the
// file is the caller's alone again, so a cache can hand it out anew, and takes the values once it can.
TEST(ComParts, AFailedMoveLeavesTheFileToTheCaller) {
  const test::TempDir dir;
  const std::string large(200'000, 'b');
  ComParts parts;
  parts.Add("IDXA", std::string(3000, 'a'));
  parts.AddTaken("IDXB", "idxB", large);
  MemoryBudget budget(64 << 20);
  BudgetHold hold(&budget, false);
  ASSERT_TRUE(hold.Grow(parts.MemoryBytes()));
  const auto all = [](AnsiStringView) { return true; };
  auto file = std::make_shared<SpoolFile>(dir.Folder());
  {
    const test::FileSizeLimit limit(1000);
    EXPECT_THROW((void)parts.SpoolValues(all, file, hold), SpoolError);
  }
  EXPECT_EQ(file.use_count(), 1);
  EXPECT_EQ(hold.Held(), parts.MemoryBytes());
  EXPECT_FALSE(parts[1].SpooledValue);
  EXPECT_EQ(parts[0].Text(), "IDXA=" + std::string(3000, 'a'));
  EXPECT_TRUE(parts[1].Text() == "idxB=" + large);
  EXPECT_GT(parts.SpoolValues(all, file, hold), 0U);
  EXPECT_TRUE(parts[1].SpooledValue);
  EXPECT_TRUE(parts[1].Text() == "idxB=" + large);
}

// Gathering the parts into their lean form takes no memory beyond what they held: with the budget
// exactly full of them it goes through, also when no value moves and only the room left in the blocks
// of the doubling goes back, and afterwards they hold their records and one block just large enough.
TEST(ComParts, GatheringThePartsNeedsNoMemoryBeyondWhatTheyHeld) {
  const test::TempDir dir;
  const auto build = [](bool withLargeValues) {
    ComParts parts;
    parts.Reserve(withLargeValues ? 10'050 : 10'000);  // records as a parse makes them
    for (int i = 0; i < 10'000; ++i) parts.Add("IDXname" + std::to_string(100'000 + i), "ten bytes!");
    if (withLargeValues) {
      for (int i = 0; i < 50; ++i) parts.Add("IDXbig" + std::to_string(i), std::string(3000, 'b'));
    }
    return parts;
  };
  for (const bool withLargeValues : {false, true}) {
    SCOPED_TRACE(withLargeValues ? "large values move" : "nothing moves");
    ComParts parts = build(withLargeValues);
    const ComParts expected = build(withLargeValues);
    MemoryBudget budget(parts.MemoryBytes());
    BudgetHold hold(&budget, false);
    ASSERT_TRUE(hold.Grow(parts.MemoryBytes()));
    auto file = std::make_shared<SpoolFile>(dir.Folder());
    const uint64_t freed = parts.SpoolValues([](AnsiStringView) { return true; }, file, hold);
    EXPECT_GT(freed, 0U);
    uint64_t lean = 0;
    for (const ComPartView& part : expected) {
      lean += ComParts::LeanBytes(ComParts::CopiedBytes(part.Param, part.OrgParam, 0), part.ValueSize());
    }
    EXPECT_EQ(parts.MemoryBytes(), ComParts::RecordBytesFor(parts.size()) + ComParts::BlockBytesFor(lean));
    EXPECT_EQ(hold.Held(), parts.MemoryBytes());
    EXPECT_EQ(budget.Used(), hold.Held());
    ASSERT_EQ(parts.size(), expected.size());
    for (size_t i = 0; i < parts.size(); i += 97) {
      EXPECT_EQ(parts[i].Text(), expected[i].Text());
      EXPECT_EQ(static_cast<bool>(parts[i].SpooledValue),
                expected[i].ValueSize() > ComParts::kSpooledRefBytes);
    }
    EXPECT_EQ(parts[parts.size() - 1].Text(), expected[expected.size() - 1].Text());
    // Already lean: nothing more goes back.
    EXPECT_EQ(parts.SpoolValues([](AnsiStringView) { return true; }, file, hold), 0U);
  }
}

}  // namespace
}  // namespace zo
