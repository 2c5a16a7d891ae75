// zoPageInfo.h: page counts, resolutions, PDF document information and zone density (imaging).
// PageInfo is stateless and reentrant; reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "imaging/zoStamp.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {

// The document information a caller gives for a PDF to be written.
struct TzoFileMetaData {
  String Title;
  String Author;
  String Subject;
  String KeyWords;
  String Creator;
};

// The producer every PDF written by the imaging operations names.
inline constexpr std::string_view kImagingPdfProducer = kStampProducer;

class PageInfo {
 public:
  // The pages of a TIFF (its header chain) or PDF; 1 for any other existing file. Throws
  // "file <FileName> not found", "cannot get tiff image information from <FileName>" for a TIFF whose
  // header cannot be read, the SDK status message for a PDF that cannot be loaded.
  [[nodiscard]] static int32_t GetPageCount(StringView FileName);
  // The image's resolution, each rounded half to even (0 when the image cannot be loaded); always true.
  // Throws "file <FileName> not found" and, for a name that is no image, "unsupported file type (<ext>)".
  static bool GetResolution(StringView FileName, int32_t& XRes, int32_t& YRes);
  // GetResolution plus the size in pixels.
  static bool GetResolution2(StringView FileName, int32_t& XRes, int32_t& YRes, int32_t& Width, int32_t& Height);
  [[nodiscard]] static TzoFileMetaData GetFileMetaDataRecord(StringView Title, StringView Author, StringView Subject,
                                                             StringView KeyWords, StringView Creator);
  // Sets Title, Author, Subject, Keywords, Creator and the imaging producer of the open document; the
  // statuses are not looked at. Always true.
  static bool SetPDFMetaData(platform::PdfDocument& GdPDF, const TzoFileMetaData& FileMetaData);
  // The share of ink in the zone (twips, turned into pixels with the image's resolutions, truncated) of
  // the selected page: 0 all white .. 100 all black, rounded to two decimals. Throws the SDK status
  // message when the zone cannot be read (empty or outside the page), "no valid zone" when it holds no
  // pixel.
  [[nodiscard]] static double GetRadiographicDensity(const platform::RasterImage& ImgId, const TRect& Rect);
};

}  // namespace zo
