// zoStamp.h: a line of text stamped on every page of a PDF or image file (imaging).
// Stamping is stateless; each call makes and frees its own imaging objects, so calls on distinct files
// may run concurrently. Reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// The producer a stamped PDF names.
inline constexpr std::string_view kStampProducer = "NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)";

// Every operation takes the same parameters:
//   SourceFile  the file, changed in place (the result replaces it under the same name)
//   Text        the one line to draw
//   Left, Top   position of the text's baseline start in twips from the page's left and top edge;
//               -1: Left 5 % of the page width (PDF) or 0 (image), Top half the page height
//   Angle       rotation in degrees, counter-clockwise on PDF pages; image pages get 365 - Angle
//               degrees clockwise, as the imaging engine has always drawn them
//   FontName    family, resolved through the font configuration (bold face, embedded in PDFs)
//   FontSize    size in points; -1 makes the text 1.3 times as wide as its distance from the top edge
//   Red, Green, Blue, Alpha  the text colour, Alpha 0 transparent to 255 opaque
// The stamped file is written beside the source as <name>~~~<.ext lower-cased> (numbered "-1", "-2", ...
// when taken) and renamed over it, so the source is never left damaged or missing.
class Stamping {
 public:
  // A PDF by extension goes to StampPDF, an image by extension to StampImage; any other file gives
  // false untouched. Exceptions of the chosen operation pass through.
  static bool Stamp(StringView SourceFile, StringView Text, int32_t Left, int32_t Top, int32_t Angle,
                    StringView FontName, int32_t FontSize, uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha);

  // False when SourceFile does not exist; true once the stamped PDF replaced it. A PDF whose last
  // cross-reference section is a table gets an incremental update (its bytes stay a prefix); others are
  // rewritten whole. Throws "invalid file type (<SourceFile>)" without ".pdf", the SDK status message
  // when it cannot be loaded, "stamping pdf file <SourceFile> exception!" when it cannot be saved.
  // Pages the stamp cannot be drawn on (no such font, size 0) stay as they were.
  static bool StampPDF(StringView SourceFile, StringView Text, int32_t Left, int32_t Top, int32_t Angle,
                       StringView FontName, int32_t FontSize, uint8_t Red, uint8_t Green, uint8_t Blue,
                       uint8_t Alpha);

  // True when the stamped image stands under the source's name; false when the source does not exist,
  // is no image by extension, or the final rename fails (the stamped copy then stays beside it). Every
  // page of a TIFF is stamped; the TIFF is written with Group 4 when its first page is 1 bit, else LZW.
  // Throws the SDK status message when the image cannot be loaded or saved (the source unchanged), and
  // "unsupported target file type (<T>)" for an extension without a writer.
  static bool StampImage(StringView SourceFile, StringView Text, int32_t Left, int32_t Top, int32_t Angle,
                         StringView FontName, int32_t FontSize, uint8_t Red, uint8_t Green, uint8_t Blue,
                         uint8_t Alpha);

  // The name the stamped copy of SourceFile is written to first: folder, name without extension,
  // "~~~", the extension lower-cased; made free with numbers 1, 2, ... behind "-".
  [[nodiscard]] static String GetStampTempFileName(StringView SourceFile);
};

}  // namespace zo
