// zoWordStems.cpp: words, word stems and words in spaced writing.
#include "foundation/text/zoWordStems.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStopWords.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSearch.h"
#include "foundation/text/zoStringSplit.h"
#include "foundation/text/zoTextCleanup.h"
#include "platform/stemmer/zoStemmer.h"

namespace zo {
namespace {

using strings_detail::TrimView;

struct Language {
  StringView code;
  std::string_view algorithm;
};

// The languages of the text operations; their stop-word files are "stopList_<code>.txt".
constexpr std::array<Language, 14> kWideLanguages = {{{u"en", "english"},
                                                      {u"fr", "french"},
                                                      {u"sp", "spanish"},
                                                      {u"it", "italian"},
                                                      {u"hu", "hungarian"},
                                                      {u"da", "danish"},
                                                      {u"fi", "finnish"},
                                                      {u"no", "norwegian"},
                                                      {u"po", "porter"},
                                                      {u"pt", "portuguese"},
                                                      {u"ro", "romanian"},
                                                      {u"ru", "russian"},
                                                      {u"sw", "swedish"},
                                                      {u"de", "german"}}};
// The languages of the cached operation.
constexpr std::array<Language, 14> kAnsiLanguages = {{{u"en", "english"},
                                                      {u"fr", "french"},
                                                      {u"es", "spanish"},
                                                      {u"it", "italian"},
                                                      {u"hu", "hungarian"},
                                                      {u"da", "danish"},
                                                      {u"fi", "finnish"},
                                                      {u"no", "norwegian"},
                                                      {u"po", "porter"},
                                                      {u"pt", "portuguese"},
                                                      {u"ro", "romanian"},
                                                      {u"ru", "russian"},
                                                      {u"sv", "swedish"},
                                                      {u"de", "german"}}};

// Returns the first table entry whose code matches, or nullptr when none does; callers treat
// nullptr as meaning no stop-word file and no stemming.
const Language* Find(const std::array<Language, 14>& table, StringView code) {
  for (const Language& language : table) {
    if (StringSearch::EqualsW(code, language.code, true, true)) return &language;
  }
  return nullptr;
}

// Create is never called for an unknown language, so a null result here is what sends callers down
// the unstemmed path.
std::unique_ptr<platform::Stemmer> StemmerFor(const Language* language) {
  return language == nullptr ? nullptr : platform::Stemmer::Create(language->algorithm);
}

// The comma-text rule skips the carriage return and line feed, so the entries that act are the
// digits and the apostrophe (or the apostrophe alone).
StringView IgnoreList(bool removeNumerical) {
  // With removeNumerical, for example, "room 42b" becomes "room   b" before blanks collapse, which
  // gives the words "room" and "b".
  return removeNumerical ? StringView(u"\r,1,2,3,4,5,6,7,8,9,0,\n,', ") : StringView(u"\r,\n,', ");
}

// Each text is flattened before it is split, so GetEachFragment sees only letters, digits, "_" and
// blanks.
String Flatten(StringView text) { return TextCleanup::FlatStringW(text, u' ', true); }

// The stemmer works on UTF-8, so the word is converted there and back.
String Stem(platform::Stemmer& stemmer, StringView word) {
  return Utf8ToString(stemmer.Stem(StringToUtf8(word)));
}

// Stems of the words (empty after trimming: dropped; shorter than minSize: dropped), or the
// trimmed words without a stemmer; stem maps a word to its stem.
template <class StemFn>
void AddStems(const TStringList& words, bool haveStemmer, int32_t minSize, TStrings& out, StemFn&& stem) {
  for (int32_t i = 0; i < words.Count(); ++i) {
    const String& word = words.Get(i);
    const StringView trimmed = TrimView(StringView(word));
    // Blank words are skipped in both modes, including the empty word that a blank at either end
    // of the text produces.
    if (trimmed.empty()) continue;
    // Without a stemmer no length test is made, so even one-letter words are kept.
    if (!haveStemmer) {
      out.Add(String(trimmed));
    } else if (static_cast<int64_t>(word.size()) >= minSize) {
      out.Add(String(TrimView(StringView(stem(word)))));
    }
  }
}

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload makes a missing or unreachable path give false instead of throwing.
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

void WordStems::GetEachFragment(StringView Content, bool ToLower, StringView IgnoreLetterListCommaText,
                                TStrings& WordList) {
  String work(Content);
  if (!IgnoreLetterListCommaText.empty()) {
    // Entries are replaced one after another on the growing result, each with a single blank.
    strings_detail::ParseDelimited(IgnoreLetterListCommaText, u',',
                                   [&](const String& entry) { work = StringSearch::ReplaceW(work, entry, u" "); });
  }
  if (ToLower) work = LowerCaseText(work);
  // Runs of blanks collapse before the split, so only a blank at either end of the text can still
  // yield an empty word.
  StringSplit::SplitStringW(StringSearch::RemoveMoreThenOneBlanks(work), u" ", WordList);
}

void WordStems::StemStringW(StringView Content, StringView PathStemLanguageFiles, StringView LanguageID,
                            bool ToLowerCase, bool RemoveNumerical, int32_t MinSizeWord, TStrings& StringList,
                            bool UseStopWordList) {
  const Language* const language = Find(kWideLanguages, LanguageID);
  String work(Content);
  // Stop words are removed only for a known language with the flag set and a folder given; the
  // file is looked up under the table's own code.
  if (language != nullptr && UseStopWordList && !PathStemLanguageFiles.empty()) {
    const String folder = StringSplit::CheckStringSuffixW(PathStemLanguageFiles, u"/");
    const std::filesystem::path file(StringToUtf8(folder + u"stopList_" + String(language->code) + u".txt"));
    // A missing file is silently skipped.
    if (IsFile(file)) work = StopWords::DeleteStopWords(work, file);
  }
  // GetEachFragment below is always asked to lower-case, so the words come out lower-case whatever
  // ToLowerCase says; the flag only changes the text before flattening.
  if (ToLowerCase) work = LowerCaseText(work);
  TStringList words;
  GetEachFragment(Flatten(work), true, IgnoreList(RemoveNumerical), words);
  // A stemmer is made for this call alone and freed when the call returns.
  const std::unique_ptr<platform::Stemmer> stemmer = StemmerFor(language);
  // The lambda dereferences the stemmer only when AddStems calls it, and that happens only when
  // haveStemmer is true.
  AddStems(words, stemmer != nullptr, MinSizeWord, StringList, [&](StringView word) { return Stem(*stemmer, word); });
}

String WordStems::StemStringW(StringView SingleWord, StringView LanguageID, bool ToLowerCase, bool RemoveNumerical,
                              int32_t MinSizeWord) {
  const std::unique_ptr<platform::Stemmer> stemmer = StemmerFor(Find(kWideLanguages, LanguageID));
  const String word = ToLowerCase ? LowerCaseText(SingleWord) : String(SingleWord);
  TStringList parts;
  GetEachFragment(Flatten(word), true, IgnoreList(RemoveNumerical), parts);
  String joined;
  // Parts are joined with CR LF and the trailing CR LF is trimmed, so "foo-bar" is stemmed as the
  // one text "foo\r\nbar".
  for (int32_t i = 0; i < parts.Count(); ++i) joined += parts.Get(i) + u"\r\n";
  const String text(TrimView(StringView(joined)));
  // Without a stemmer the joined text is returned before any length test.
  if (stemmer == nullptr) return text;
  // The length counts the CR LF between parts, so "foo bar" measures 8.
  if (text.empty() || static_cast<int64_t>(text.size()) < MinSizeWord) return String();
  return String(TrimView(StringView(Stem(*stemmer, text))));
}

void WordStems::StemStringUseCacheW(StringView Content, StringView LanguageID, bool ToLowerCase, bool RemoveNumerical,
                                    int32_t MinSizeWord, TStrings& StringList, bool UseStopWordList) {
  // This table spells Spanish and Swedish "es" and "sv", where the other one uses "sp" and "sw".
  const Language* const language = Find(kAnsiLanguages, LanguageID);
  // Here the text is flattened before stop words are removed, the reverse of the order in the
  // folder-based StemStringW.
  String work = Flatten(Content);
  if (language != nullptr && UseStopWordList) {
    // The caller's LanguageID is passed on as given, not the table's code, together with an empty
    // path and ToLowerCase.
    work = StopWords::DeleteStopWords(work, LanguageID, u"", true, ToLowerCase, true);
  }
  TStringList words;
  GetEachFragment(work, true, IgnoreList(RemoveNumerical), words);
  const std::unique_ptr<platform::Stemmer> stemmer = StemmerFor(language);
  AddStems(words, stemmer != nullptr, MinSizeWord, StringList, [&](StringView word) {
    // The word goes through Windows-1252 on its way to the stemmer and back.
    const String ansiWord = AnsiToString(StringToAnsi(word));
    const AnsiString stem = StringToAnsi(Stem(*stemmer, ansiWord));
    return AnsiToString(TrimView(AnsiStringView(stem)));
  });
}

void WordStems::FindSpacedWritingWords(StringView Content, const TStrings* SearchWords, TStrings& FoundWords) {
  const auto judge = [&](const String& run) {
    // With no search words, every run is reported exactly as it was collected.
    if (SearchWords == nullptr || SearchWords->Count() == 0) {
      FoundWords.Add(run);
      return;
    }
    for (int32_t i = 0; i < SearchWords->Count(); ++i) {
      const String& word = SearchWords->Get(i);
      if (word.empty()) continue;
      // For a 6-letter word the threshold is 100 - 50 = 50; for words of 3 letters or fewer it is
      // 0 or less, so any run matches.
      const double threshold = 100.0 - 300.0 / static_cast<double>(word.size());
      if (TzoMath::GetDamerauLevenshteinAccuracy(word, run) >= threshold) {
        // The search word is reported, not the run, and only the first word that matches.
        FoundWords.Add(word);
        return;
      }
    }
  };
  TStringList pieces;
  StringSplit::SplitStringW(StringSearch::RemoveMoreThenOneBlanks(Content), u" ", pieces);
  String run;
  for (int32_t i = 0; i < pieces.Count(); ++i) {
    const String& piece = pieces.Get(i);
    // Single characters extend the run; empty pieces neither extend nor end it, so a run carries
    // on across them.
    if (piece.size() == 1) {
      run += piece;
    } else if (piece.size() >= 2) {
      // Only runs longer than two characters are judged: "a b" gives "ab" and is dropped, while "R
      // e c" gives "Rec" and is judged.
      if (run.size() > 2) judge(run);
      run.clear();
    }
  }
  // A run at the very end of the text is judged as well.
  if (run.size() > 2) judge(run);
}

}  // namespace zo
