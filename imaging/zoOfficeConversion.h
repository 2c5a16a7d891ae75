// zoOfficeConversion.h: office documents, mails, HTML and text converted to PDF or TIFF (imaging).
// OfficeConversion is stateless; each call makes and frees its own document converter. Reach it
// through TzoImaging (zoImaging.h).
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgInvalidSourceFormat = "invalid source format";

// The converter lays out text: plain text, the text of HTML files and mail files read as text. Word
// processor, spreadsheet, presentation and Outlook files (.docx, .doc, .xlsx, .xls, .pptx, .ppt, .odt,
// .rtf, .msg) have no converter on this platform: like any document the converter cannot read, they
// give true and no target file. Callers that need the target test for it. A file at TargetFile is
// replaced only by a complete conversion (written beside it, then renamed onto it).
class OfficeConversion {
 public:
  // An office file (IsOffice) to a PDF whose title is the source's name without folder and extension.
  // False, doing nothing, for any other file; throws kMsgInvalidSourceFormat for an office file of no
  // known format.
  static bool ConvertOfficeToPDF(StringView SourceFile, StringView TargetFile);
  // An office file to a multipage TIFF; false and the same exception as ConvertOfficeToPDF.
  static bool ConvertOfficeToTIFF(StringView SourceFile, StringView TargetFile);
  // Any file read as plain text, whatever its extension, to a multipage TIFF. Always true.
  static bool ConvertAnyFileAsTextToTIFF(StringView SourceFile, StringView TargetFile);
};

}  // namespace zo
