// zoSdkTiffWriter.h: multipage TIFF files whose pages differ in compression (platform/imagingsdk).
// Every page takes its own compression, JPEG with its quality included; MultiPageTiffWriter
// (zoSdkTiff.h) is this writer with one compression for all pages. A MixedTiffWriter is move-only and
// not synchronised; it keeps its file open from StartMultiPage until Close. A file it started and did not close successfully is removed when the writer
// ends, so a failed run never leaves a truncated TIFF behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// The page compression codes the writer takes: 1 none, 4 CCITT Group 4, 5 LZW, 7 JPEG and
// TiffCompression::Auto (Group 4 for 1-bit pages, LZW for the others). Group 4 and JPEG apply to the
// pages they can hold (Group 4 to 1-bit pages, JPEG to deeper ones); other pages are written with LZW.
class MixedTiffWriter final {
 public:
  MixedTiffWriter();
  ~MixedTiffWriter();
  MixedTiffWriter(MixedTiffWriter&&) noexcept;
  MixedTiffWriter& operator=(MixedTiffWriter&&) noexcept;
  MixedTiffWriter(const MixedTiffWriter&) = delete;
  MixedTiffWriter& operator=(const MixedTiffWriter&) = delete;

  // Creates path (replacing a file there) with the selected page of image as its first page, with its
  // resolution. jpegQuality (1..100) applies to JPEG pages and is checked for code 7 only. kWrongState when
  // already started or the image is empty, kInvalidParameter for another compression code or quality,
  // kCannotCreateFile when the file cannot be created or written.
  SdkStatus StartMultiPage(std::string_view path, const RasterImage& image, int32_t compression,
                           int32_t jpegQuality);
  // Appends the selected page of image as the next page; the same statuses (kWrongState when no file
  // was started).
  SdkStatus AddPage(const RasterImage& image, int32_t compression, int32_t jpegQuality);
  // Completes and closes the file. kWrongState when none is open, kCannotCreateFile when the last
  // write fails (the file is then removed).
  SdkStatus Close();
  // The number of pages written so far.
  [[nodiscard]] int32_t GetPageCount() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
