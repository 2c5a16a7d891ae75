// zoFullText.h: all readable text of images, PDFs and office files (imaging).
// FullText is stateless; each call makes and frees its own imaging objects and temporary files. Reach
// it through TzoImaging (zoImaging.h).
#pragma once

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

// Images are read by text recognition (Tesseract, English, with the language data of the OCR data
// folder when it holds them, else the system's), every page of a TIFF; a PDF gives the text of each
// page and the recognised text of the images drawn on it; an office or text file (IsOffice) gives the
// text of the PDF the document converter makes of it (nothing for the formats it cannot read).
// Temporary files go to the temp folder and are deleted also on failure.
class FullText {
 public:
  // Appends the text to FullText (each recognised page and each PDF page followed by one blank). True
  // for images, PDFs and office files; false, appending nothing, for other files. Throws the SDK status
  // message when the recognition cannot start or an image a PDF page draws cannot be read (FullText may
  // then hold the text of the pages before), and the file errors of the temporary files.
  static bool GetFullText(StringView SourceFile, String& FullText);
  // The same text split into words at blanks and line ends, each trimmed; the non-empty words are
  // added to the end of FullText (not cleared).
  static bool GetFullText(StringView SourceFile, TStringList& FullText);
};

}  // namespace zo
