/*
 * Builds one file name that stands for a list of files and returns a free version of it in the
 * destination's folder. The files are filtered by a comma-separated list of extensions. Their pure
 * names, with double blanks collapsed, are shortened and joined. FileOperations::GetFreeFileName
 * then picks an unused name.
 */
#include "foundation/system/zoFileNames.h"

#include <string>
#include <vector>

#include "foundation/system/zoFileOperations.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

constexpr uint32_t kFreeNameRetries = 99999999;

// Text cut to its first max units followed by "..." when it is longer.
String Shorten(String text, int32_t max) {
  // A negative max counts as 0, so any non-empty text becomes just "..."; for example,
  // Shorten("Report", 3) gives "Rep...".
  const size_t limit = max < 0 ? 0 : static_cast<size_t>(max);
  if (text.size() > limit) text = text.substr(0, limit) + u"...";
  return text;
}

// The extension of the name part of path without its dot; empty when it has none.
StringView ExtensionOf(StringView path) {
  const size_t slash = path.rfind(u'/');
  const StringView name = slash == StringView::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  return dot == StringView::npos ? StringView{} : name.substr(dot + 1);
}

String PureName(StringView path) {
  return strings_detail::ReplaceAllExact<char16_t>(FileOperations::ExtractPureFileName(path), u"  ", u" ");
}

}  // namespace

String FileNames::DetermineNewFilename(StringView Destination, const TStrings& FileList, StringView ValidExtensions,
                                       StringView NewExtension, int32_t MaxFilenameLength, int32_t MaxFinalLength) {
  const size_t slash = Destination.rfind(u'/');
  const String folder(slash == StringView::npos ? StringView{} : Destination.substr(0, slash + 1));
  const String newExtension = FileOperations::CheckFileExtension(NewExtension, true);
  String valid;
  // Upper-casing, dropping blanks and dots, and adding a final comma turn " .pdf, Doc" into
  // "PDF,DOC,", ready for the search below.
  for (const char16_t c : UpperCaseText(ValidExtensions) + u",") {
    if (c != u' ' && c != u'.') valid.push_back(c);
  }

  std::vector<String> taken;
  for (int32_t i = 0; i < FileList.Count(); ++i) {
    const String& file = FileList.Get(i);
    if (valid == u"*," || valid.find(UpperCaseText(ExtensionOf(file)) + u",") != String::npos) taken.push_back(file);
  }

  String name;
  if (taken.empty()) {
    name = u"Document";
  } else if (taken.size() == 1) {
    name = PureName(taken.front());
  } else {
    for (const String& file : taken) {
      if (!name.empty()) name += u", ";
      name += Shorten(PureName(file), MaxFilenameLength);
    }
  }
  // Cutting only taken names keeps "Document" whole; the replace collapses the "...." left when a
  // cut lands right after a dot.
  if (!taken.empty())
    name =
        strings_detail::ReplaceAllExact<char16_t>(Shorten(std::move(name), MaxFinalLength), u"....", u"...");
  // The folder keeps its trailing "/"; a taken name is retried as "name-2.ext", "name-3.ext", and
  // so on.
  return FileOperations::GetFreeFileName(folder + name + newExtension, kFreeNameRetries, u"-", false, false);
}

}  // namespace zo
