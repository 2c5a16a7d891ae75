// zoStopWords.cpp: the process-wide stop-word cache and stop-word removal.
#include "foundation/text/zoStopWords.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSearch.h"

namespace zo {
namespace {

// Copies the list's entries out, so callers get strings that outlive the list and whatever lock
// guarded it.
std::vector<String> Entries(const TStringList& list) {
  std::vector<String> entries;
  entries.reserve(static_cast<size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) entries.push_back(list.Get(i));
  return entries;
}

// The lines of text; CR LF, LF or CR end a line and a final break adds no empty line.
std::vector<String> Lines(StringView text) {
  TStringList list;
  list.SetText(text);
  return Entries(list);
}

String FileErrorText(std::string_view what, const std::filesystem::path& path, int error) {
  return Utf8ToString(std::string(what) + " \"" + path.string() + "\". " + std::strerror(error));
}

// The file's text as its byte-order mark says (UTF-8, UTF-16 LE or BE), else Windows-1252.
String ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception(FileErrorText("Cannot open file", path, errno), "EFOpenError");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw Exception(FileErrorText("Cannot read file", path, errno), "EReadError");
  const std::string bytes = std::move(buffer).str();
  // A UTF-8 byte-order mark is three bytes and is dropped before decoding.
  if (bytes.starts_with("\xEF\xBB\xBF")) return Utf8ToString(std::string_view(bytes).substr(3));
  const bool le = bytes.starts_with("\xFF\xFE");
  if (le || bytes.starts_with("\xFE\xFF")) {
    String text;
    text.reserve(bytes.size() / 2);
    // Starts after the two-byte mark and reads byte pairs, so a trailing odd byte is dropped. For
    // example, FF FE 41 00 is little-endian, giving a = 0x41 and b = 0x00, which yields u'A'.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]);
      const auto b = static_cast<unsigned char>(bytes[i + 1]);
      text.push_back(static_cast<char16_t>(le ? (b << 8) | a : (a << 8) | b));
    }
    return text;
  }
  return AnsiToString(bytes);
}

String RemoveWords(StringView content, const std::vector<String>& words) {
  String work(content);
  // Each word is removed only where it has a blank on both sides, so a word at the very start or
  // end of the content, or next to punctuation, stays. Words are applied in list order, each to
  // the previous result.
  for (const String& word : words) work = StringSearch::ReplaceW(work, u" " + word + u" ", u" ", true);
  return work;
}

}  // namespace

// A function-local static is built once, on first call, even when several threads call at once.
TzoStopwordCache& TzoStopwordCache::GetInstance() {
  static TzoStopwordCache cache;
  return cache;
}

// A blank list is rejected and the text is split before locking, so the exclusive lock covers only
// the check and the insert. An existing list for the language is kept, and the call returns false.
bool TzoStopwordCache::SetListForLanguage(StringView ListAsStringCRLFSeperated, StringView LanguageId) {
  if (strings_detail::TrimView(ListAsStringCRLFSeperated).empty()) return false;
  auto list = std::make_unique<TStringList>();
  list->SetText(ListAsStringCRLFSeperated);
  const std::unique_lock guard(lock_);
  if (StopWordLists.Contains(LanguageId)) return false;
  StopWordLists.Put(LanguageId, list.get(), false);
  list.release();  // the cache owns it now
  return true;
}

const TStringList* TzoStopwordCache::GetListForLanguage(StringView LanguageID) const {
  const std::shared_lock guard(lock_);
  return StopWordLists.Get(LanguageID);
}

// The copy is made while the shared lock is held, so the result stays valid if the list is later
// removed.
std::optional<std::vector<String>> TzoStopwordCache::CopyListForLanguage(StringView LanguageID) const {
  const std::shared_lock guard(lock_);
  const TStringList* const list = StopWordLists.Get(LanguageID);
  if (list == nullptr) return std::nullopt;
  return Entries(*list);
}

bool TzoStopwordCache::IsInCache(StringView LanguageID) const {
  const std::shared_lock guard(lock_);
  return StopWordLists.Contains(LanguageID);
}

// Returns true even when no list was cached for the language.
bool TzoStopwordCache::RemoveListForLanguage(StringView LanguageID) {
  const std::unique_lock guard(lock_);
  StopWordLists.Remove(LanguageID);
  return true;
}

// The content is neither trimmed nor case-folded here. ReadText throws EFOpenError or EReadError
// when the file fails.
String StopWords::DeleteStopWords(StringView Content, const std::filesystem::path& FilePath) {
  return RemoveWords(Content, Lines(ReadText(FilePath)));
}

String StopWords::DeleteStopWords(StringView Content, StringView LanguageId, StringView ListAsStringSeparatorCRLF,
                                  bool TrimBefore, bool IgnoreCase, bool UseCache) {
  String work(TrimBefore ? strings_detail::TrimView(Content) : Content);
  // Only the content is lower-cased, not the stop words, so with IgnoreCase a word is found only
  // as the list spells it in lower case.
  if (IgnoreCase) work = LowerCaseText(work);
  if (UseCache) {
    const std::optional<std::vector<String>> words = TzoStopwordCache::GetInstance().CopyListForLanguage(LanguageId);
    // With UseCache the passed list text is ignored, and an uncached language returns the prepared
    // content unchanged.
    return words ? RemoveWords(work, *words) : work;
  }
  return RemoveWords(work, Lines(ListAsStringSeparatorCRLF));
}

}  // namespace zo
