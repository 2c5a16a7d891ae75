// zoImageConversion.h: image files and PDF pages converted to image files of another format, size,
// resolution and depth (imaging). ImageConversion is stateless; each call makes and frees its own imaging
// objects. Reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "imaging/zoBinarisation.h"

namespace zo {

// The parameters shared by the operations:
//   SourceFile        an image, or a PDF whose pages are rendered at PDFDpiRendering (form fields too)
//   TargetFile        the file written; its extension chooses the format: .tif/.tiff with TIFFCompression
//                     (-1: Group 4 for a 1-bit page, else LZW), .jpg/.jpeg at JPEGQuality (1..100),
//                     JPEG 2000 lossless, .png at zlib level PNGCompression (0..9), .bmp, .gif, .tga
//                     (run-length coded), JBIG as JBIG2 (the page at one bit)
//   DeleteSource      delete the source once the target is written (never when it is the target)
//   ConvertTo1BPP     binarise a page that is not 1 bit, with BinarizationMode
//   EdgeEnhance       sharpen the edges of a page that is (still) not 1 bit
//   MaxImageWidth/MaxImageHeight  largest size in pixels, the other side in proportion; <= 0: no limit
//   Smooth1BPPImages  soften a 1-bit page (it becomes 8-bit grey)
//   BitDepth          8, 16, 24 or 32: reduce a deeper page to it; other values keep the depth
//   DPI               target resolution: the page is scaled by DPI / its own resolution; <= 0 keeps it
// A target that already exists (the source included) is replaced through a file beside it.
// Errors: false without writing for a missing source; the SDK status message for a source that cannot
// be read and for a failed step or save; "unsupported target file type (<TargetFile>)" for another
// extension, raised after the page was processed.
class ImageConversion {
 public:
  // The first page of SourceFile to TargetFile (its folder is created). True once written.
  static bool Convert(StringView SourceFile, StringView TargetFile, bool DeleteSource,
                      int32_t TIFFCompression, int32_t JPEGQuality, int32_t PDFDpiRendering,
                      bool ConvertTo1BPP, bool EdgeEnhance, int32_t MaxImageWidth, bool Smooth1BPPImages,
                      int32_t PNGCompression, int32_t BitDepth, int32_t DPI,
                      TzoBinarizationMode BinarizationMode);

  // Every page of a PDF or multipage TIFF (any other image is one page) to its own file: the folder and
  // name of TargetFile, "-", the page number in five digits and TargetFile's extension, made free as
  // TzoFiles::GetFreeFileName does ("-2", "-3", ... behind a taken name). Each name written is appended to
  // TargetFiles (not cleared); pages written before a failure stay, listed.
  static bool ConvertAllPages(StringView SourceFile, StringView TargetFile, TStringList& TargetFiles,
                              bool DeleteSource, int32_t TIFFCompression, int32_t JPEGQuality,
                              int32_t PDFDpiRendering, bool ConvertTo1BPP, bool EdgeEnhance,
                              int32_t MaxImageWidth, int32_t MaxImageHeight, bool Smooth1BPPImages,
                              int32_t PNGCompression, int32_t BitDepth, int32_t DPI,
                              TzoBinarizationMode BinarizationMode);

  // The Zone (pixels of the loaded or rendered first page; Right and Bottom exclusive, clipped to the
  // page) cut out of SourceFile, binarised when asked and the page is not 1 bit, written to TargetFile
  // (its folder is not created). False, writing nothing, when the zone lies off the page or is empty.
  // EdgeEnhance has no effect here.
  static bool ConvertAndCrop(StringView SourceFile, StringView TargetFile, const TRect& Zone,
                             bool DeleteSource, int32_t TIFFCompression, int32_t JPEGQuality,
                             int32_t PDFDpiRendering, bool ConvertTo1BPP, bool EdgeEnhance,
                             int32_t PNGCompression, TzoBinarizationMode BinarizationMode);
};

}  // namespace zo
