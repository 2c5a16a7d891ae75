// zoWordStems.h: words, word stems and words in spaced writing (foundation/text).
// WordStems is stateless and reentrant; reach it through TzoStrings (zoStrings.h). Each call makes
// and frees its own stemmer. Language codes are compared trimmed and without regard to case.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

class WordStems {
 public:
  // Appends the words of Content: each entry of the comma text IgnoreLetterListCommaText becomes a
  // blank, ToLower lower-cases, runs of blanks collapse and the text is split at the blank (a blank
  // at either end gives an empty word).
  static void GetEachFragment(StringView Content, bool ToLower, StringView IgnoreLetterListCommaText,
                              TStrings& WordList);

  // Appends one stem per word of Content. Stop words are first removed with the file
  // "stopList_<code>.txt" in the folder PathStemLanguageFiles when UseStopWordList is set and the
  // file exists; the text is flattened (umlauts spelt out, anything but 0-9, A-Z, a-z and "_" a
  // blank) and split into lower-case words (digits dropped with RemoveNumerical, apostrophes
  // always). Words shorter than MinSizeWord are dropped. Languages: en, fr, sp, it, hu, da, fi, no,
  // po (Porter), pt, ro, ru, sw, de; for any other the words are appended unstemmed (no length test).
  // Throws zo::Exception when an existing stop-word file cannot be read.
  static void StemStringW(StringView Content, StringView PathStemLanguageFiles, StringView LanguageID,
                          bool ToLowerCase, bool RemoveNumerical, int32_t MinSizeWord, TStrings& StringList,
                          bool UseStopWordList);
  // The stem of one word, flattened and split as above (several parts are stemmed as one text
  // joined by CR LF); empty when it is shorter than MinSizeWord; for another language the
  // flattened text itself.
  [[nodiscard]] static String StemStringW(StringView SingleWord, StringView LanguageID, bool ToLowerCase,
                                          bool RemoveNumerical, int32_t MinSizeWord);
  // As the text StemStringW, with the stop words of the stop-word cache for LanguageID (the cache
  // must hold them; without a list nothing is removed) and the 8-bit language codes en, fr, es, it,
  // hu, da, fi, no, po, pt, ro, ru, sv, de; words pass through Windows-1252.
  static void StemStringUseCacheW(StringView Content, StringView LanguageID, bool ToLowerCase, bool RemoveNumerical,
                                  int32_t MinSizeWord, TStrings& StringList, bool UseStopWordList);

  // Appends to FoundWords the words written with blanks between their letters ("R e c h n u n g"):
  // each run of more than two single characters, or with SearchWords (nullptr or empty: none) the
  // first search word at least 100 - 300 / its length per cent similar to the run.
  static void FindSpacedWritingWords(StringView Content, const TStrings* SearchWords, TStrings& FoundWords);
};

}  // namespace zo
