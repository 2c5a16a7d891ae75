// zoSdkTiff.h: TIFF pages written one by one and files merged into one TIFF (platform/imagingsdk). Free functions over RasterImage; a MultiPageTiffWriter is move-only and
// belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// Writes the selected page alone as a TIFF file (replacing a file there). Group 4 and Auto apply
// Group 4 to a 1-bit page and LZW to deeper ones.
SdkStatus SaveSelectedPageAsTiff(const RasterImage& image, std::string_view path, TiffCompression compression);

// Writes every page of the files, in order, into one TIFF at path (replacing a file there): all pages
// of a TIFF, the first image of any other file. kFileNotFound / kUnknownImageFormat name the first file
// that cannot be read; nothing is left at path after a failure.
SdkStatus TiffMergeFiles(const std::vector<std::string>& files, std::string_view path, TiffCompression compression);

// A multipage TIFF written a page at a time: Start writes the first page, Add appends one, Close ends
// the file.
class MultiPageTiffWriter final {
 public:
  MultiPageTiffWriter() = default;
  ~MultiPageTiffWriter() = default;
  MultiPageTiffWriter(MultiPageTiffWriter&&) noexcept = default;
  MultiPageTiffWriter& operator=(MultiPageTiffWriter&&) noexcept = default;
  MultiPageTiffWriter(const MultiPageTiffWriter&) = delete;
  MultiPageTiffWriter& operator=(const MultiPageTiffWriter&) = delete;

  // Creates path (replacing a file there) with image's selected page as page 1.
  SdkStatus Start(std::string_view path, const RasterImage& image, TiffCompression compression);
  // Appends image's selected page (kWrongState before Start or after Close).
  SdkStatus Add(const RasterImage& image);
  SdkStatus Close();
  [[nodiscard]] bool IsOpen() const noexcept { return !path_.empty(); }

 private:
  std::string path_;
  TiffCompression compression_ = TiffCompression::Lzw;
};

}  // namespace zo::platform
