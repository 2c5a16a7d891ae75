// zoImagingFiles.cpp: name parts of files (imaging).
#include "imaging/zoImagingFiles.h"

#include <algorithm>
#include <string>

#include "config/zoNorvo.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoStrings.h"

namespace zo::imaging_files {
namespace {

// Page numbers never get fewer digits than this: page 5 of 7 gives "005".
constexpr int32_t kMinPageDigits = 3;
// The limit on suffixes handed to GetFreeFileName.
constexpr uint32_t kMaxFreeNameTries = 99999999;

}  // namespace

String FileExtension(StringView FileName) {
  const size_t dot = FileName.rfind(u'.');
  if (dot == StringView::npos) return {};
  const size_t slash = FileName.rfind(u'/');
  // A dot inside a folder name, as in "v1.2/scan", is no extension, so "" comes back.
  if (slash != StringView::npos && slash > dot) return {};
  return String(FileName.substr(dot));
}

String FreeFileName(StringView wanted) {
  return TzoFiles::GetFreeFileName(wanted, kMaxFreeNameTries, u"-", false, false);
}

String TempFileName(StringView tail) {
  return FreeFileName(TzoNorvo::GetTempPath(true, false) + AnsiToString(TzoTools::CreateId()) + String(tail));
}

String PageNumber(int32_t page, int32_t pageCount) {
  // Example: page 5 of 1234 pages takes four digits, "0005"; a negative count counts as 0, which
  // has one digit, so the minimum of three applies.
  const auto digits = static_cast<int32_t>(std::to_string(std::max(pageCount, 0)).size());
  return TzoStrings::FillIntNullW(page, std::max(kMinPageDigits, digits));
}

String FileFolder(StringView FileName) {
  const size_t slash = FileName.rfind(u'/');
  // Only "/" separates folders: "a/b/c.tif" gives "a/b/".
  return slash == StringView::npos ? String() : String(FileName.substr(0, slash + 1));
}

}  // namespace zo::imaging_files
