// zoSdkTiff.h: TIFF pages written one by one and files merged into one TIFF (platform/imagingsdk). Free functions over RasterImage; a MultiPageTiffWriter is move-only and
// belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkTiffWriter.h"

namespace zo::platform {

// Writes the selected page alone as a TIFF file (replacing a file there). Group 4 and Auto apply
// Group 4 to a 1-bit page and LZW to deeper ones.
SdkStatus SaveSelectedPageAsTiff(const RasterImage& image, std::string_view path, TiffCompression compression);

// Writes every page of the files, in order, into one TIFF at path (replacing a file there): all pages
// of a TIFF, the first image of any other file. kFileNotFound / kUnknownImageFormat name the first file
// that cannot be read; nothing is left at path after a failure.
SdkStatus TiffMergeFiles(const std::vector<std::string>& files, std::string_view path, TiffCompression compression);

// A multipage TIFF written a page at a time with one compression for every page: Start writes the first
// page, Add appends one, Close ends the file. A file started and not closed is removed when the writer
// ends. Pages the compression cannot hold (Group 4 on a deeper page) are written with LZW.
class MultiPageTiffWriter final {
 public:
  // Creates path (replacing a file there) with image's selected page as page 1.
  SdkStatus Start(std::string_view path, const RasterImage& image, TiffCompression compression);
  // Appends image's selected page (kWrongState before Start or after Close).
  SdkStatus Add(const RasterImage& image);
  SdkStatus Close();
  [[nodiscard]] bool IsOpen() const noexcept { return open_; }

 private:
  MixedTiffWriter writer_;
  int32_t compression_ = static_cast<int32_t>(TiffCompression::Lzw);
  bool open_ = false;
};

}  // namespace zo::platform
