// zoMultiPart.cpp: "multipart/form-data" request bodies split into their parts (host).
#include "host/zoMultiPart.h"

#include <algorithm>
#include <cstddef>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

constexpr AnsiStringView kHeaderEnd = "\r\n\r\n";
constexpr AnsiStringView kNameAttribute = "NAME=";
constexpr AnsiStringView kFileNameAttribute = "FILENAME=";
constexpr std::size_t npos = AnsiStringView::npos;

std::size_t CountOccurrences(AnsiStringView text, AnsiStringView needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Finds the first `attribute` of `line` (in any case): rest receives the text behind it and the one
// character after it (the opening quotation mark), value the text of rest up to the next quotation
// mark. False when the attribute does not occur.
bool AttributeValue(AnsiStringView line, AnsiStringView attribute, AnsiStringView& rest, AnsiString& value) {
  const std::size_t at = UpperCaseAnsi(line).find(attribute);
  if (at == npos) return false;
  rest = line.substr(std::min(line.size(), at + attribute.size() + 1));
  const std::size_t quote = rest.find('"');
  // Without a closing quotation mark the value is empty.
  value = quote == npos ? AnsiString() : AnsiString(rest.substr(0, quote));
  return true;
}

void ReadContentDisposition(AnsiStringView line, TMultiPart& part) {
  AnsiStringView rest;
  AnsiString name;
  if (!AttributeValue(line, kNameAttribute, rest, name)) return;
  part.Name = name;
  part.SORTL = AsciiUpperCaseAnsi(name);
  // The file name is looked for behind the name's opening quotation mark only, so an attribute order
  // of filename before name takes the file name for the name.
  AnsiStringView fileRest;
  AnsiString fileName;
  if (AttributeValue(rest, kFileNameAttribute, fileRest, fileName)) part.FileName = AnsiToString(fileName);
}

void ReadHeaderLines(AnsiStringView block, bool lowerCaseContentType, TMultiPart& part) {
  for (std::size_t start = 0, lineEnd = block.find('\n'); lineEnd != npos;
       start = lineEnd + 1, lineEnd = block.find('\n', start)) {
    const AnsiStringView line = strings_detail::TrimView(block.substr(start, lineEnd - start));
    const std::size_t colon = line.find(':');
    if (colon == npos) continue;
    const AnsiStringView key = strings_detail::TrimView(line.substr(0, colon));
    if (key.empty()) continue;
    const AnsiStringView value = strings_detail::TrimView(line.substr(colon + 1));
    TzoKeyValue entry{UpperCaseText(AnsiToString(key)), AnsiToString(value)};
    if (entry.Key == u"CONTENT-DISPOSITION") ReadContentDisposition(line, part);
    if (entry.Key == u"CONTENT-TYPE")
      part.CType = lowerCaseContentType ? AsciiLowerCaseAnsi(value) : AnsiString(value);
    part.Header.push_back(std::move(entry));
  }
}

}  // namespace

bool MultiPartBodies::ParseMultiPartData(AnsiStringView Data, TMultiParts& MultiParts, bool LowerCaseContentType) {
  if (Data.empty()) return false;
  const std::size_t firstLineEnd = Data.find('\n');
  if (firstLineEnd == npos) return false;
  const AnsiStringView delimiter = strings_detail::TrimView(Data.substr(0, firstLineEnd + 1));
  if (delimiter.empty()) return false;

  MultiParts.clear();
  MultiParts.resize(CountOccurrences(Data, delimiter) - 1);
  // Positions are 0-based; each step moves p forward, so the loop ends and reads the body once.
  std::size_t p = 0;
  std::size_t count = 0;
  while (p + 1 + delimiter.size() < Data.size() && Data.find(delimiter, p) != npos) {
    ++count;
    if (MultiParts.size() < count) MultiParts.resize(count);
    TMultiPart& part = MultiParts[count - 1];
    part = TMultiPart{};

    const std::size_t lineEnd = Data.find('\n', p);
    if (lineEnd == npos) return false;
    p = lineEnd + 1;
    // Searching two bytes early lets an empty header block match the CR LF of the delimiter line.
    const std::size_t headerEnd = Data.find(kHeaderEnd, p >= 2 ? p - 2 : 0);
    if (headerEnd == npos) return false;
    AnsiString block(headerEnd > p ? Data.substr(p, headerEnd - p) : AnsiStringView());
    block.push_back('\n');
    p = headerEnd + kHeaderEnd.size();
    ReadHeaderLines(block, LowerCaseContentType, part);

    const std::size_t next = Data.find(delimiter, p);
    if (next == npos) return false;
    // The content ends before the CR LF in front of the delimiter.
    if (next >= p + 2) part.Data.assign(Data.substr(p, next - 2 - p));
    p = next + delimiter.size();
  }
  // The last delimiter must be the closing one: a body cut off before it would lose its last part.
  return count == 0 || Data.substr(p).starts_with("--");
}

int32_t MultiPartBodies::GetMultiPartId(const TMultiParts& MultiParts, AnsiStringView Param) {
  const AnsiString key = AsciiUpperCaseAnsi(Param);
  for (std::size_t i = 0; i < MultiParts.size(); ++i) {
    if (MultiParts[i].SORTL == key) return static_cast<int32_t>(i);
  }
  return -1;
}

AnsiString MultiPartBodies::GetMultiPartData(const TMultiParts& MultiParts, AnsiStringView Param,
                                             AnsiStringView Default) {
  const int32_t id = GetMultiPartId(MultiParts, Param);
  return id < 0 ? AnsiString(Default) : MultiParts[static_cast<std::size_t>(id)].Data;
}

String MultiPartBodies::GetMultiPartHeaderValue(const TMultiPart& MultiPart, StringView HeaderKey,
                                                StringView Default) {
  const String key = UpperCaseText(HeaderKey);
  for (const TzoKeyValue& entry : MultiPart.Header) {
    if (entry.Key == key) return entry.Value;
  }
  return String(Default);
}

}  // namespace zo
