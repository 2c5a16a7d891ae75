// zoDateTime.h: the date and time utility class TzoDateTime (foundation/text).
// TzoDateTime is stateless and reentrant: every operation is class-level, e.g.
// TzoDateTime::StrToDateExt(...). "Now" is read through CurrentClock(), local time follows the
// process time zone.
#pragma once

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoDateTimeFormat.h"
#include "foundation/text/zoDateTimeText.h"

namespace zo {

class TzoDateTime final : public DateTimeCalendar, public DateTimeFormat, public DateTimeText {
 public:
  TzoDateTime() = delete;
};

}  // namespace zo
