// Tests of the runs without "<" or ">" a message is noted with as it arrives: whatever pieces it comes
// in, nothing known holds a mark, and every long run that meets the end of a piece is known to its end.
#include "host/zoMarkFreeRuns.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace zo {
namespace {

// For each position, the end of the stretch without marks it lies in (the position itself on a mark).
std::vector<uint64_t> StretchEnds(const std::string& text) {
  std::vector<uint64_t> ends(text.size());
  uint64_t end = text.size();
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '<' || text[i] == '>') end = i;
    ends[i] = end;
  }
  return ends;
}

TEST(MarkFreeRuns, LongRunsAreKnownToTheirEndsInAnySplit) {
  constexpr uint64_t kShortest = MarkFreeRuns::kShortest;
  std::mt19937 random(23);
  // Stretches just below, at and past the shortest kept, tokens of every size, marks at the text's ends
  // and side by side, a text that ends in a long run.
  std::string text = "<CREATEDOCEXT><A=1>";
  for (const uint64_t length :
       {kShortest - 1, kShortest, kShortest + 1, 3 * kShortest, 10ul, 0ul, 200'000ul}) {
    text += "<OBJ(bin)#=" + std::string(length, 'x') + ">";
    text += random() % 2 == 0 ? "><" : "";
  }
  text += "<tail=" + std::string(kShortest + 5, 'y');
  const std::vector<uint64_t> ends = StretchEnds(text);
  for (const size_t most : {1ul, 9'999ul, 131'072ul, text.size()}) {
    SCOPED_TRACE(most);
    MarkFreeRuns runs;
    std::set<uint64_t> edges = {0, text.size()};  // where pieces meet, and the text's ends
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::min<size_t>(text.size() - at, 1 + random() % most);
      runs.Append(std::string_view(text).substr(at, n));
      at += n;
      edges.insert(at);
    }
    for (uint64_t pos = 0; pos < text.size(); pos += 1 + random() % 97) {
      const uint64_t skip = runs.SkipFrom(pos);
      // Nothing known holds a mark. A long stretch is known to its end unless it lies inside one piece
      // between two of its marks (a piece is a receive buffer: such a stretch is read once more).
      ASSERT_TRUE(skip == pos || skip == ends[pos]) << pos;
      if (text[pos] == '<' || text[pos] == '>') continue;
      const uint64_t start = text.find_last_of("<>", pos) + 1;  // 0 when no mark comes before
      const bool known = ends[pos] - start >= kShortest && *edges.lower_bound(start) <= ends[pos];
      ASSERT_EQ(skip, known ? ends[pos] : pos) << pos;
    }
    runs.Clear();
    EXPECT_EQ(runs.SkipFrom(100), 100U);
  }
}

}  // namespace
}  // namespace zo
