// Tests of the folder archive's full-text search against the search it replaced (each ASCII letter of the
// bytes upper-cased, then std::string::find of the upper-cased text), on random bytes of a small alphabet:
// letters of both cases, the bytes that differ from them and from each other by 0x20 only, and bytes above
// 0x7F; at every length around the sixteen places searched at a time.
#include "plugins/folderarchive/zoTextSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace zo::folderarchive {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The search before: the whole value upper-cased and searched.
bool FoundBefore(std::string_view bytes, const std::string& upperText) {
  return Upper(bytes).find(upperText) != std::string::npos;
}

TEST(FoldedSearch, FindsWhatTheSearchBeforeFound) {
  const std::string alphabet = "aAbB@`[{zZ^~\xC1\xE1 ";
  std::mt19937 random(65);
  const auto pick = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    return bytes;
  };
  int found = 0;
  int rounds = 0;
  for (size_t size = 0; size <= 70; ++size) {
    for (int round = 0; round < 400; ++round, ++rounds) {
      const std::string bytes = pick(size);
      // Half the texts come from the bytes themselves, in another case where a letter is, so most are found.
      std::string text;
      const size_t length = 1 + random() % (round % 8 == 0 ? 40 : 5);
      if (round % 2 == 0 && length <= size) {
        text = bytes.substr(random() % (size - length + 1), length);
        for (char& c : text)
          c = static_cast<char>(c ^ (random() % 2 == 0 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? 0x20 : 0));
      } else {
        text = pick(length);
      }
      text = Upper(text);
      const bool before = FoundBefore(bytes, text);
      found += before ? 1 : 0;
      ASSERT_EQ(FoldedSearch(text).In(bytes), before) << "bytes \"" << bytes << "\", text \"" << text << "\"";
    }
  }
  // Both answers came often.
  EXPECT_GT(found, rounds / 5);
  EXPECT_LT(found, rounds * 4 / 5);
}

}  // namespace
}  // namespace zo::folderarchive
