// zoStopWords.h: the process-wide stop-word cache and stop-word removal (foundation/text).
// TzoStopwordCache is one process-wide object; its operations are thread-safe. StopWords is
// stateless; reach it through TzoStrings (zoStrings.h).
#pragma once

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoSortableStringLists.h"
#include "foundation/text/zoText.h"

namespace zo {

// One stop-word list per language id (ids compared without regard to case). The cache owns its
// lists; nothing fills it but callers of SetListForLanguage.
class TzoStopwordCache final {
 public:
  // The one instance, created on the first call.
  [[nodiscard]] static TzoStopwordCache& GetInstance();

  // Stores the lines of ListAsStringCRLFSeperated (ended by CR LF, LF or CR) as the list of
  // LanguageId; false when the language already has a list (the first one stays) or the text is
  // empty after trimming.
  bool SetListForLanguage(StringView ListAsStringCRLFSeperated, StringView LanguageId);
  // The language's list, or nullptr. The list stays the cache's and lives until
  // RemoveListForLanguage of that language; it must not change while others read it.
  [[nodiscard]] const TStringList* GetListForLanguage(StringView LanguageID) const;
  // A copy of the language's words taken under the cache's lock; nullopt when it has no list.
  [[nodiscard]] std::optional<std::vector<String>> CopyListForLanguage(StringView LanguageID) const;
  [[nodiscard]] bool IsInCache(StringView LanguageID) const;
  // Removes and destroys the language's list; true in every case.
  bool RemoveListForLanguage(StringView LanguageID);

  TzoStopwordCache(const TzoStopwordCache&) = delete;
  TzoStopwordCache& operator=(const TzoStopwordCache&) = delete;

 private:
  TzoStopwordCache() = default;

  mutable std::shared_mutex lock_;
  TzoObjectHashList<TStringList> StopWordLists{true};
};

class StopWords {
 public:
  // Content with every line w of the stop-word file (read by its byte-order mark: UTF-8, UTF-16 LE
  // or BE, else Windows-1252) that stands between two blanks, case ignored, replaced by one blank;
  // words at either end of the text stay. Throws zo::Exception ("EFOpenError", "EReadError") when
  // the file cannot be read.
  [[nodiscard]] static String DeleteStopWords(StringView Content, const std::filesystem::path& FilePath);
  // The same with the words of ListAsStringSeparatorCRLF (one per line), or with UseCache those the
  // stop-word cache holds for LanguageId (none when it holds no list). TrimBefore trims Content
  // first; IgnoreCase lower-cases it.
  [[nodiscard]] static String DeleteStopWords(StringView Content, StringView LanguageId,
                                              StringView ListAsStringSeparatorCRLF, bool TrimBefore, bool IgnoreCase,
                                              bool UseCache);
};

}  // namespace zo
