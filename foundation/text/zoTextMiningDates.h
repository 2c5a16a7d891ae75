// zoTextMiningDates.h: finding date texts in free text and cleaning them to calendar dates
// (foundation/text).
// TextMiningDates is stateless and reentrant; reach it through TzoStrings (zoStrings.h). "Now" is
// the local date and time read through CurrentClock().
#pragma once

#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoHashedStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

// Which dates the cleaning keeps: up to now, after now, all.
enum class TFUTURE_TYPE { NOT_IN_FUTURE, IN_FUTURE, OLD_AND_FUTURE };

using TDateTimes = std::vector<TDateTime>;

class TextMiningDates {
 public:
  // Appends every date text found in the lower-cased Content by the expressions chosen by
  // CountryId ("de", "fr", "en", "us", "it", "es"; any other runs five expressions, so a text can
  // be found more than once). With GetWithOutNames month names become numbers and blanks go.
  // Throws only for allocation.
  static void GetAllDatesW(StringView Content, StringView CountryId, bool GetWithOutNames, TStrings& AllDatesList);
  // The same, each entry "found text=converted text" (the found text twice without GetWithOutNames).
  static void GetAllDatesW(StringView Content, StringView CountryId, bool GetWithOutNames,
                           THashedStringList& AllDatesList);

  // The dates of the day-month-year texts of AllDatesList (separator ".", "/", "\" or "-"; a
  // two-digit year below 71 is 20xx, else 19xx) kept by FutureType (NOT_IN_FUTURE: up to and
  // including now). A text that is no date of three parts is skipped; three parts that name no
  // valid day give 0. Never throws except for allocation.
  [[nodiscard]] static TDateTimes GetCleanDates(TFUTURE_TYPE FutureType, const TStrings& AllDatesList);
  // Switches ResultWideStringList to sorted order without duplicates and adds the kept dates as
  // "yyyy-mm-dd" (NOT_IN_FUTURE: strictly before now).
  static void GetCleanDateWideStringList(TFUTURE_TYPE FutureType, const TStrings& AllDatesList,
                                         TStringList& ResultWideStringList);
  // The same on the values of a list filled by the hashed GetAllDatesW; entries become
  // "found text=yyyy-mm-dd".
  static void GetCleanDateHashedStringList(TFUTURE_TYPE FutureType, const THashedStringList& AllDatesList,
                                           THashedStringList& ResultWideStringList);

  // The newest and the oldest of the cleaned dates (GetCleanDateWideStringList); 0 when none.
  [[nodiscard]] static TDateTime GetNewestDate(TFUTURE_TYPE FutureType, const TStrings& AllDatesList);
  [[nodiscard]] static TDateTime GetOldestDate(TFUTURE_TYPE FutureType, const TStrings& AllDatesList);
  // The newest date of a hashed list: with IsCleanlist its values are "yyyy-mm-dd" texts (those that
  // do not parse are passed over; NOT_IN_FUTURE counts only dates up to now), otherwise the list is
  // cleaned first (GetCleanDateHashedStringList). 0 when none.
  [[nodiscard]] static TDateTime GetNewestDate(TFUTURE_TYPE FutureType, bool IsCleanlist,
                                               const THashedStringList& AllDatesList);
};

}  // namespace zo
