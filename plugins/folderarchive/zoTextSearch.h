// zoTextSearch.h: the full-text search of the folder archive: a text found in bytes with the case of
// ASCII letters ignored (plugins/folderarchive). A FoldedSearch is immutable once made; its calls may run
// on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zo::folderarchive {

class FoldedSearch final {
 public:
  // Requires: !UpperText.empty(), and no ASCII lower-case letter in it.
  explicit FoldedSearch(std::string UpperText);

  // True when Bytes, each ASCII letter taken as upper case and every other byte as it is, hold the text.
  // Searches sixteen places at a time for the text's first and last byte; never copies the bytes.
  [[nodiscard]] bool In(std::string_view Bytes) const noexcept;
  // The bytes of the text: a search that goes on in the next piece of the same bytes keeps one fewer.
  [[nodiscard]] size_t Size() const noexcept { return text_.size(); }

 private:
  // True when the text stands at At, whose first and last byte were found already.
  [[nodiscard]] bool InnerMatches(const unsigned char* At) const noexcept;

  std::string text_;
  unsigned char first_;      // the first byte, a letter in lower case: what a byte with fold_ set must be
  unsigned char firstFold_;  // 0x20 for a letter, else 0
  unsigned char last_;
  unsigned char lastFold_;
};

}  // namespace zo::folderarchive
