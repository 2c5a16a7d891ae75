// zoConversionResults.cpp: naming, placing and ordering the results of a conversion (engines).
#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>

#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"
#include "platform/locale/zoLocale.h"

namespace zo {

namespace {

using engine_support::NamePart;

constexpr uint32_t kFreeNameTries = 99999999;

// A value that names must never carry: separators and control characters become "_".
String PlainValue(StringView value) {
  String out(value);
  for (char16_t& unit : out) {
    if (unit == u'/' || unit == u'\\' || unit < u' ' || unit == 0x7F) unit = u'_';
  }
  return out;
}

// A name of dots alone would name a folder; "." and ".." become "_" and "__".
String NotADotName(String name) {
  if (name == u".") return u"_";
  if (name == u"..") return u"__";
  return name;
}

// One placeholder line "name=value", split at its first "=".
TzoEngineManager::ConversionPlaceholder LineOf(StringView name, StringView value) {
  String line(name);
  line += u'=';
  line += value;
  const size_t eq = line.find(u'=');
  return {line.substr(0, eq), PlainValue(StringView(line).substr(eq + 1))};
}

// Every occurrence of pattern in text, compared case-insensitively, replaced by value; left to right,
// inserted text is not scanned again.
String ReplaceAllNoCase(const String& text, StringView pattern, StringView value) {
  const String upperText = UpperCaseText(text);
  const String upperPattern = UpperCaseText(pattern);
  size_t hit = upperText.find(upperPattern);
  if (hit == String::npos) return text;
  String out;
  out.reserve(text.size());
  size_t from = 0;
  while (hit != String::npos) {
    out.append(text, from, hit - from);
    out += value;
    from = hit + upperPattern.size();
    hit = upperText.find(upperPattern, from);
  }
  out.append(text, from, String::npos);
  return out;
}

// The absolute, lexically normal form of a path (the working folder in front of a relative one).
String ExpandPath(StringView path) {
  std::filesystem::path p(StringToUtf8(path));
  if (p.is_relative()) {
    std::error_code ec;
    p = std::filesystem::current_path(ec) / p;
  }
  return Utf8ToString(p.lexically_normal().string());
}

[[noreturn]] void FailPlacing(bool move, StringView source, StringView target) {
  String text = move ? u"error moving file from " : u"error copying file from ";
  text += source;
  text += u" to ";
  text += target;
  throw Exception(text);
}

// -1, 0 or 1 by the user's locale, without regard to case; ordinal on the upper-cased texts when no
// collator is available.
int CompareNoCase(StringView a, StringView b) {
  const int result = platform::CompareLocale(a, b, true);
  if (result != -2) return result;
  const int ordinal = UpperCaseText(a).compare(UpperCaseText(b));
  return ordinal < 0 ? -1 : (ordinal > 0 ? 1 : 0);
}

int CompareBlobs(const TzoDocumentBlob& a, const TzoDocumentBlob& b, TBlobSortAttribute attribute) {
  switch (attribute) {
    case zoBSA_BlobName:
      return CompareNoCase(a.Name, b.Name);
    case zoBSA_FileName:
      return CompareNoCase(a.FileName, b.FileName);
    case zoBSA_Extension:
      return CompareNoCase(a.Extension, b.Extension);
    case zoBSA_MimeType:
      return CompareNoCase(a.MimeType, b.MimeType);
    case zoBSA_Size:
      return a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
    default:
      return 0;
  }
}

}  // namespace

// ---- names ----

void TzoEngineManager::BuildPlaceholderList(ConversionCall& Call, StringView FirstFileName,
                                            StringView FirstViewName) {
  std::vector<ConversionPlaceholder>& list = Call.Placeholders;
  list.clear();
  list.reserve(Call.IndexList.size() + 2);
  list.push_back(LineOf(u"firstfilename", FirstFileName));
  list.push_back(LineOf(u"firstviewname", FirstViewName));
  for (const TzoDocumentField& field : Call.IndexList) {
    if (!field.Name.empty()) list.push_back(LineOf(field.Name, TzoTypes::VarToStrExt(field.Value)));
  }
  // Longer names first, so "%firstfilename" is replaced before a field named by its beginning.
  std::stable_sort(list.begin(), list.end(), [](const ConversionPlaceholder& a, const ConversionPlaceholder& b) {
    return a.Name.size() > b.Name.size();
  });
}

String TzoEngineManager::ApplyPlaceholders(const ConversionCall& Call, StringView Template) {
  String text(Template);
  String pattern;
  for (const ConversionPlaceholder& line : Call.Placeholders) {
    pattern = u"%";
    pattern += line.Name;
    text = ReplaceAllNoCase(text, pattern, line.Value);
  }
  return text;
}

String TzoEngineManager::BuildBaseBlobName(ConversionCall& Call, StringView Template, StringView FirstFileName,
                                           StringView FirstViewName) {
  BuildPlaceholderList(Call, FirstFileName, FirstViewName);
  return NotADotName(TzoStrings::CheckDefaultPlaceHolders(ApplyPlaceholders(Call, Template), u"", u""));
}

String TzoEngineManager::BuildResultBlobName(ConversionCall& Call, int32_t Index, StringView SourceFile,
                                             StringView BaseViewName) const {
  String filePart(NamePart(SourceFile));
  String viewPart(BaseViewName);
  const String number = u"-" + Utf8ToString(std::to_string(static_cast<int64_t>(Index) + 1));
  if (!BaseViewName.empty() && Index > 0) viewPart = Call.BlobNamePrefix + String(BaseViewName) + number;
  if (!filePart.empty() && Index > 0) filePart = TzoFiles::ExtractPureFileName(filePart) + number;
  BuildPlaceholderList(Call, filePart, viewPart);
  return NotADotName(
      TzoStrings::CheckDefaultPlaceHolders(ApplyPlaceholders(Call, DefaultBlobViewNameTemplate), u"", u""));
}

// ---- placement ----

void TzoEngineManager::AddResultFile(ConversionCall& Call, StringView SourceFile, StringView BaseViewName,
                                     int32_t Index, bool Move) const {
  const String expanded = ExpandPath(SourceFile);
  const StringView name = NamePart(expanded);
  String file;
  if (!name.empty() && UpperCaseText(expanded) == UpperCaseText(Call.OutPath + String(name))) {
    file = String(SourceFile);
  } else {
    // A path ending in a folder names no file to place, and must not lead out of the output folder.
    const StringView sourceName = NamePart(SourceFile);
    if (sourceName.empty() || sourceName == u"." || sourceName == u"..") {
      FailPlacing(Move, SourceFile, Call.OutPath + String(sourceName));
    }
    file = TzoFiles::GetFreeFileName(Call.OutPath + String(sourceName), kFreeNameTries, u"-", false, false);
    // Neither call replaces an existing file: a name taken meanwhile fails instead of being lost.
    const bool placed = Move ? TzoFiles::MoveFile32(SourceFile, file) : TzoFiles::CopyFile32(SourceFile, file);
    if (!placed) FailPlacing(Move, SourceFile, file);
  }
  AddBlob(Call.BlobList, file, BuildResultBlobName(Call, Index, SourceFile, BaseViewName), u"", AnsiString(),
          zoDO_Conversion);
}

void TzoEngineManager::PlaceConversionResults(ConversionCall& Call, const TzoDocumentBlobs& Inputs,
                                              const TzoDocumentBlobs& Results,
                                              const TzoDocumentBlobs& RetainedOriginals, bool RetainOriginal) const {
  std::vector<bool> inputActive(Inputs.size());
  std::unordered_map<String, size_t> firstInputOf;
  firstInputOf.reserve(Inputs.size());
  for (size_t i = 0; i < Inputs.size(); ++i) {
    inputActive[i] = Inputs[i].Active;
    firstInputOf.emplace(Inputs[i].FileName, i);  // keeps the first input of each path
  }

  // Results that are input files keep their input's view name.
  std::vector<bool> resultDone(Results.size(), false);
  for (size_t r = 0; r < Results.size(); ++r) {
    const auto match = firstInputOf.find(Results[r].FileName);
    if (match == firstInputOf.end()) continue;
    AddResultFile(Call, Results[r].FileName, Inputs[match->second].Name, static_cast<int32_t>(r), true);
    resultDone[r] = true;
    inputActive[match->second] = false;
  }

  String firstViewName;
  for (size_t i = 0; i < Inputs.size(); ++i) {
    if (inputActive[i] && !Inputs[i].Name.empty()) {
      firstViewName = Inputs[i].Name;
      break;
    }
  }
  for (size_t r = 0; r < Results.size(); ++r) {
    if (!resultDone[r]) AddResultFile(Call, Results[r].FileName, firstViewName, static_cast<int32_t>(r), true);
  }

  if (!RetainOriginal) return;
  for (size_t k = 0; k < RetainedOriginals.size(); ++k) {
    AddResultFile(Call, RetainedOriginals[k].FileName, RetainedOriginals[k].Name, static_cast<int32_t>(k), false);
  }
}

// ---- ordering ----

bool TzoEngineManager::SortConversionResults(int32_t SchemeId, TzoDocumentBlobs& BlobList) const {
  if (SchemeId < 0 || static_cast<size_t>(SchemeId) >= ConversionSchemes.size()) return false;
  const TConversionScheme& scheme = ConversionSchemes[static_cast<size_t>(SchemeId)];

  // One pass only: it carries the extreme blob to the end and leaves the rest partly ordered.
  if (scheme.BlobSortAttribute != zoBSA_None) {
    const bool ascending = scheme.BlobSortOrder == zoBSO_Ascending;
    for (size_t i = 0; i + 1 < BlobList.size(); ++i) {
      const int order = CompareBlobs(BlobList[i], BlobList[i + 1], scheme.BlobSortAttribute);
      if (ascending ? order > 0 : order < 0) std::swap(BlobList[i], BlobList[i + 1]);
    }
  }

  // Each matching blob moves to the front; the scan then continues one position lower, so the blob
  // shifted into the scanned position is not looked at again. Position 0 is never examined.
  for (auto priority = scheme.BlobPriorities.rbegin(); priority != scheme.BlobPriorities.rend(); ++priority) {
    for (size_t j = BlobList.size(); j-- > 1;) {
      const TzoDocumentBlob& blob = BlobList[j];
      if (blob.Extension == priority->Extension || blob.MimeType == priority->MimeType) {
        std::rotate(BlobList.begin(), BlobList.begin() + static_cast<std::ptrdiff_t>(j),
                    BlobList.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      }
    }
  }
  return true;
}

}  // namespace zo
