// zoPdfImages.h: PDF printing, the images of PDF pages as files, and pages rebuilt from their images
// alone (imaging).
// PdfImages is stateless and reentrant; reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

// Why PrintPDF with SelectPrinter prints nothing: the dialog it would show does not exist here.
inline constexpr std::string_view kMsgNoPrintDialog = "there is no print dialog to choose a printer";

class PdfImages {
 public:
  // Prints every page through CUPS on the destination PrinterName, fitted to the paper, in colour, the
  // job named after the source's file name. True only when the scheduler accepted the job; false, with
  // the reason in the log (ImagingLog), for an unknown printer, no name, or a refused job. With
  // SelectPrinter: false and nothing printed, as a print dialog that nobody confirmed (the log says
  // kMsgNoPrintDialog). False for a missing file; throws "invalid source file type (<SourceFile>)" for a
  // file that is not a PDF by extension and the SDK status message for one that cannot be loaded.
  static bool PrintPDF(StringView SourceFile, StringView PrinterName, bool SelectPrinter);

  // Saves every image the pages draw into the folder of TargetPath (created; the part after its last
  // "/" is not used) as <name>_<page>_<image> with ".tif" (Group 4) for 1-bit images and ".jpg" for the
  // others, numbers zero-padded to the digits of the page count and of the page's image count, names
  // made free with "-1", "-2", ... TargetFiles, when given, is cleared and receives the names of the
  // files written. False for a missing source; throws "invalid file type (<SourceFile>)" for a file
  // that is not a PDF by extension and the SDK status message for one that cannot be loaded, an image
  // that cannot be decoded or a file that cannot be written (the files written before stay).
  static bool ExtractPDFImages(StringView SourceFile, StringView TargetPath, TStringList* TargetFiles);

  // Writes each page (at most PageLimit when it is above 0) as a white RenderDPI page showing only the
  // page's images at their places, turned by the page's rotation (90: code 3, 180: code 2, 270: code
  // 1), into the multipage TIFF TargetFile (LZW). ImageCount receives the number of images met (0
  // first). False for a missing source and for a PDF without pages (nothing written); throws "invalid
  // file type (<SourceFile>)" and the SDK status message of a failed load, page, image decoding or TIFF
  // write (no TIFF is left then).
  static bool RenderPDFImageOnly(StringView SourceFile, StringView TargetFile, int32_t& ImageCount, int32_t PageLimit,
                                 int32_t RenderDPI);
};

}  // namespace zo
