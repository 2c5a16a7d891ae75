/*
 * Stores and looks up headers under the upper-cased name, lists their stored spellings and screens
 * header text for line breaks.
 */
#include "host/zoHttpHeaders.h"

#include "foundation/text/zoCase.h"

namespace zo {

void HttpHeaderDictionary::SetHeader(StringView Item, AnsiString Value) {
  // "content-type" then replaces "Content-Type", spelling included.
  headers_.AddOrSetValue(UpperCaseText(Item), HttpHeader{StringToAnsi(Item), std::move(Value)});
}

AnsiString HttpHeaderDictionary::GetHeader(StringView Item) const {
  const HttpHeader* found = headers_.Find(UpperCaseText(Item));
  return found == nullptr ? AnsiString() : found->Value;
}

void HttpHeaderDictionary::GetHeaderList(TStrings& List) const {
  List.BeginUpdate();
  try {
    List.Clear();
    for (const auto& entry : headers_.Entries()) List.Add(AnsiToString(entry.Value.Name));
  } catch (...) {
    // EndUpdate runs on both paths, keeping List's update count balanced when an Add throws.
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

bool IsSafeHeaderText(AnsiStringView text) noexcept {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return text.find_first_of(AnsiStringView("\r\n\0", 3)) == AnsiStringView::npos;
}

}  // namespace zo
