// zoBinarisation.h: 1-bit conversion by a chosen method, page orientation and turning pages upright
// (imaging). Binarisation is stateless; each call makes and frees its own imaging objects (BinarizeImage
// works on the caller's). Reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {

enum TzoBinarizationMode : int32_t { zoBM_Default, zoBM_Fast, zoBM_Bradley, zoBM_Sauvola, zoBM_Otsu };

inline constexpr std::string_view kMsgInvalidBinarizationMode = "invalid binarization mode";

class Binarisation {
 public:
  // Turns the selected page of oGdPImaging into 1 bit: Default thresholds the luminance at the middle,
  // Fast the green channel, Bradley adapts to the neighbourhood (threshold 38), Sauvola with factor 0.35,
  // Otsu picks one threshold for the page. Always true; throws the SDK status message when the page
  // cannot be converted and kMsgInvalidBinarizationMode for another Mode.
  static bool BinarizeImage(platform::RasterImage& oGdPImaging, TzoBinarizationMode Mode);

  // The clockwise angle (0, 90, 180, 270) by which the text of the file's first page stands turned from
  // upright, judged from the shapes of its text lines; 0 for a missing or unreadable file and a page
  // with too little text to tell.
  [[nodiscard]] static int32_t GetImageOrientation(StringView FileName);

  // Turns every page of an image file upright (with Deskew also straightened) and, when a page had to
  // be turned, replaces the file through a file beside it: a TIFF as a multipage TIFF with the
  // compression it was read with (Group 4 stays Group 4, other schemes become LZW), a JPEG, JBIG or BMP
  // in its own format. Other image types are turned in memory only and stay unchanged. True unless the
  // file is missing or no image by extension, or the final rename fails. Throws the SDK status message
  // when the image cannot be loaded, turned (non-TIFF) or written; the file then stays as it was.
  static bool AutoRotateImage(StringView FileName, bool Deskew);

  // Turns the pages of a PDF upright. A scan (CheckForImagePDF and IsImagePDF without the readability
  // test) is rebuilt from its page images turned upright, keeping its PDF/A level; with Deskew they are
  // also straightened, which always rebuilds it. Any other PDF has each page whose text stands
  // turned as shown set upright through its /Rotate. A changed document replaces the file through a file
  // beside it; an unchanged one stays byte for byte. True unless the file is missing or no PDF by
  // extension, or the final rename fails. Throws the SDK status message when the file cannot be read,
  // a page image cannot be taken out, drawn or added, or the result cannot be written.
  static bool AutoRotatePDF(StringView FileName, bool CheckForImagePDF, bool Deskew);

  // AutoRotatePDF for a PDF by extension, AutoRotateImage (with Deskew) for any other file.
  static bool AutoRotate(StringView FileName, bool CheckForImagePDF, bool Deskew);
};

}  // namespace zo
