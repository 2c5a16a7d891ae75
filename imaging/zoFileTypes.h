// zoFileTypes.h: file-type predicates by extension (imaging).
// FileTypes is stateless and reentrant; reach it through TzoImaging (zoImaging.h). Each predicate looks
// at the lower-cased extension (from the last "." after the last "/", the dot included) and never opens
// the file, except IsMultiPageTIFF.
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

class FileTypes {
 public:
  // The lower-cased extension with its dot, or "" when the name has none.
  [[nodiscard]] static String GetLowerCaseExtension(StringView FileName);

  // .jpg .jpeg .jp2 .tif .tiff .bmp .png .tga .gif .jbg .jb2 .jbig .jbig2
  [[nodiscard]] static bool IsImage(StringView FileName);
  [[nodiscard]] static bool IsTIFF(StringView FileName);      // .tif .tiff
  [[nodiscard]] static bool IsJBIG(StringView FileName);      // .jbg .jb2 .jbig .jbig2
  [[nodiscard]] static bool IsJPEG(StringView FileName);      // .jpg .jpeg
  [[nodiscard]] static bool IsJPEG2000(StringView FileName);  // .jp2 .jpg2 .jpg2000 .jpeg2000
  [[nodiscard]] static bool IsPNG(StringView FileName);
  [[nodiscard]] static bool IsBMP(StringView FileName);
  [[nodiscard]] static bool IsTGA(StringView FileName);
  [[nodiscard]] static bool IsGIF(StringView FileName);
  [[nodiscard]] static bool IsPDF(StringView FileName);
  [[nodiscard]] static bool IsXPS(StringView FileName);
  [[nodiscard]] static bool IsDOCX(StringView FileName);
  [[nodiscard]] static bool IsDOC(StringView FileName);
  [[nodiscard]] static bool IsXLSX(StringView FileName);
  [[nodiscard]] static bool IsXLS(StringView FileName);
  [[nodiscard]] static bool IsPPTX(StringView FileName);
  [[nodiscard]] static bool IsPPT(StringView FileName);
  [[nodiscard]] static bool IsODT(StringView FileName);
  [[nodiscard]] static bool IsRTF(StringView FileName);
  [[nodiscard]] static bool IsMSG(StringView FileName);
  [[nodiscard]] static bool IsEML(StringView FileName);
  [[nodiscard]] static bool IsHTML(StringView FileName);  // .htm .html
  [[nodiscard]] static bool IsText(StringView FileName);  // .txt
  // Any of the office and text kinds above, from IsDOCX to IsText (.txt counts, .xps does not).
  [[nodiscard]] static bool IsOffice(StringView FileName);
  // A TIFF by extension whose header chain holds more than one page. A header that cannot be read gives
  // false; a file that cannot be opened throws the open error (see TzoTIFF::ReadTIFFInfo).
  [[nodiscard]] static bool IsMultiPageTIFF(StringView FileName);
};

}  // namespace zo
