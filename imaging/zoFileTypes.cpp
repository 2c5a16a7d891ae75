// zoFileTypes.cpp: extension lists compared against the lower-cased extension.
#include "imaging/zoFileTypes.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/text/zoCase.h"
#include "imaging/zoTIFF.h"

namespace zo {
namespace {

// Compares the lower-cased extension, dot included, exactly against each entry. A name without an
// extension yields an empty string and is rejected before the search.
bool HasExtension(StringView FileName, std::initializer_list<StringView> extensions) {
  const String ext = FileTypes::GetLowerCaseExtension(FileName);
  return !ext.empty() && std::ranges::find(extensions, StringView(ext)) != extensions.end();
}

}  // namespace

// Takes the text from the last dot to the end. Only forward slashes count as folder separators
// here.
String FileTypes::GetLowerCaseExtension(StringView FileName) {
  const size_t dot = FileName.rfind(u'.');
  if (dot == StringView::npos) return {};
  const size_t slash = FileName.rfind(u'/');
  // A dot before the last slash belongs to a folder, so "a.b/c" gives no extension.
  if (slash != StringView::npos && slash > dot) return {};
  // For example, "x/scan.tar.TIF" gives ".tif". A trailing dot, as in "name.", gives "." alone,
  // which matches no list.
  return LowerCaseText(FileName.substr(dot));
}

// .jp2 counts as an image, but .jpg2, .jpg2000 and .jpeg2000 do not, although IsJPEG2000 accepts
// them.
bool FileTypes::IsImage(StringView FileName) {
  return HasExtension(FileName, {u".jpg", u".jpeg", u".jp2", u".tif", u".tiff", u".bmp", u".png", u".tga", u".gif",
                                 u".jbg", u".jb2", u".jbig", u".jbig2"});
}
bool FileTypes::IsTIFF(StringView FileName) { return HasExtension(FileName, {u".tif", u".tiff"}); }
bool FileTypes::IsJBIG(StringView FileName) { return HasExtension(FileName, {u".jbg", u".jb2", u".jbig", u".jbig2"}); }
bool FileTypes::IsJPEG(StringView FileName) { return HasExtension(FileName, {u".jpg", u".jpeg"}); }
bool FileTypes::IsJPEG2000(StringView FileName) {
  return HasExtension(FileName, {u".jp2", u".jpg2", u".jpg2000", u".jpeg2000"});
}
bool FileTypes::IsPNG(StringView FileName) { return HasExtension(FileName, {u".png"}); }
bool FileTypes::IsBMP(StringView FileName) { return HasExtension(FileName, {u".bmp"}); }
bool FileTypes::IsTGA(StringView FileName) { return HasExtension(FileName, {u".tga"}); }
bool FileTypes::IsGIF(StringView FileName) { return HasExtension(FileName, {u".gif"}); }
bool FileTypes::IsPDF(StringView FileName) { return HasExtension(FileName, {u".pdf"}); }
bool FileTypes::IsXPS(StringView FileName) { return HasExtension(FileName, {u".xps"}); }
bool FileTypes::IsDOCX(StringView FileName) { return HasExtension(FileName, {u".docx"}); }
bool FileTypes::IsDOC(StringView FileName) { return HasExtension(FileName, {u".doc"}); }
bool FileTypes::IsXLSX(StringView FileName) { return HasExtension(FileName, {u".xlsx"}); }
bool FileTypes::IsXLS(StringView FileName) { return HasExtension(FileName, {u".xls"}); }
bool FileTypes::IsPPTX(StringView FileName) { return HasExtension(FileName, {u".pptx"}); }
bool FileTypes::IsPPT(StringView FileName) { return HasExtension(FileName, {u".ppt"}); }
bool FileTypes::IsODT(StringView FileName) { return HasExtension(FileName, {u".odt"}); }
bool FileTypes::IsRTF(StringView FileName) { return HasExtension(FileName, {u".rtf"}); }
bool FileTypes::IsMSG(StringView FileName) { return HasExtension(FileName, {u".msg"}); }
bool FileTypes::IsEML(StringView FileName) { return HasExtension(FileName, {u".eml"}); }
bool FileTypes::IsHTML(StringView FileName) { return HasExtension(FileName, {u".htm", u".html"}); }
bool FileTypes::IsText(StringView FileName) { return HasExtension(FileName, {u".txt"}); }

// Repeats the extensions of IsDOCX through IsText in its own list. Adding a kind to one of those
// predicates does not change this one.
bool FileTypes::IsOffice(StringView FileName) {
  return HasExtension(FileName, {u".docx", u".doc", u".xlsx", u".xls", u".pptx", u".ppt", u".odt", u".rtf", u".msg",
                                 u".eml", u".htm", u".html", u".txt"});
}

// The extension test runs first, so other names never open the file. ReadTIFFInfo must succeed and
// report more than one image; a single page or an unreadable header gives false.
bool FileTypes::IsMultiPageTIFF(StringView FileName) {
  if (!IsTIFF(FileName)) return false;
  TzoTIFFInfo info;
  return TzoTIFF::ReadTIFFInfo(FileName, info) && info.Images > 1;
}

}  // namespace zo
