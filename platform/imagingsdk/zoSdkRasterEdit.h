// zoSdkRasterEdit.h: new pages, thumbnails, pages drawn into pages, turns and multipage TIFF files
// written page by page (platform/imagingsdk).
// Stateless functions over RasterImage objects, plus the move-only MultiPageTiffWriter; nothing is
// synchronised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// The SDK's turn codes: clockwise by 90, 180 and 270 degrees.
enum class RotateCode : int32_t { Rotate90 = 1, Rotate180 = 2, Rotate270 = 3 };

// The TIFF compression codes a MultiPageTiffWriter takes besides 4 (Group 4, 1-bit pages only) and
// 5 (LZW): automatic picks Group 4 for 1-bit pages and LZW for the others.
inline constexpr int32_t kTiffCompressionNone = 1;
inline constexpr int32_t kTiffCompressionAuto = 65536;

// thumbnail = the selected page of source smoothly scaled to width x height (grey and colour pages
// keep their kind, 1-bit and palette pages become grey or colour). kWrongState for an empty source,
// kInvalidParameter for a size below 1 or above 65535.
SdkStatus CreateThumbnailHQ(const RasterImage& source, int32_t width, int32_t height, RasterImage& thumbnail);
// The same page fitted inside width x height with its proportions kept, centred on a 32-bit page of
// background (alpha ignored: the page is opaque).
SdkStatus CreateThumbnailHQ(const RasterImage& source, int32_t width, int32_t height, ArgbColor background,
                            RasterImage& thumbnail);
// image = one 32-bit page of width x height filled with colour (alpha ignored).
SdkStatus CreateNewImage(int32_t width, int32_t height, ArgbColor colour, RasterImage& image);
// Sets the selected page's resolutions (rounded to whole dots per inch).
SdkStatus SetResolution(RasterImage& image, float horizontal, float vertical);
// Draws the selected page of source scaled to width x height with its top left corner at (left, top)
// on the selected page of target, which becomes 32-bit colour; parts outside target are cut off.
SdkStatus DrawImage(RasterImage& target, const RasterImage& source, int32_t left, int32_t top, int32_t width,
                    int32_t height);
// Turns the selected page clockwise (kInvalidParameter for another code).
SdkStatus Rotate(RasterImage& image, int32_t code);

// Writes a multipage TIFF one page at a time: Start writes the first page, Add appends one, Close
// ends the file. The file is complete after every successful call.
class MultiPageTiffWriter final {
 public:
  // Starts path (replacing a file there) with the selected page of image. compression is 1, 4, 5 or
  // kTiffCompressionAuto (kInvalidParameter else; kUnsupportedPixelFormat for Group 4 on a deeper
  // page); jpegQuality is kept for pages the stand-in never writes as JPEG. kCannotCreateFile.
  SdkStatus Start(std::string_view path, const RasterImage& image, int32_t compression, int32_t jpegQuality);
  // Appends the selected page of image; kWrongState before Start or after Close.
  SdkStatus Add(const RasterImage& image);
  // Ends the file; kWrongState when none was started.
  SdkStatus Close();

 private:
  std::string path_;
  int32_t compression_ = 0;
  bool open_ = false;
  bool started_ = false;
};

}  // namespace zo::platform
