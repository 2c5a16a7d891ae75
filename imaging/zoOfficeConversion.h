// zoOfficeConversion.h: office documents, mails, HTML and text converted to PDF or TIFF (imaging).
// OfficeConversion is stateless; each call makes and frees its own document converter. Reach it
// through TzoImaging (zoImaging.h).
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgInvalidSourceFormat = "invalid source format";

// Word processor, spreadsheet and presentation files (.docx, .doc, .xlsx, .xls, .pptx, .ppt, .odt,
// .rtf) go through LibreOffice; the converter lays out plain text, the text of HTML files, mail files
// read as text and the mail msgconvert makes of an Outlook message (.msg). A document the converter
// cannot read gives true and no target file, and the log (ImagingLog) says why; callers that need the
// target test for it. A file at TargetFile is replaced only by a complete conversion (written beside
// it, then renamed onto it).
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

namespace office_conversion {

// The temporary file a source is rendered into before its pages are read: the temp folder (made when
// missing), a new 32-character id, "~~~" and extension (with its dot).
[[nodiscard]] String TempRenderingName(StringView extension);

}  // namespace office_conversion

}  // namespace zo
