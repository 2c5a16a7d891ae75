// zoImageTargets.h: saving raster images by the target's extension and replacing files safely (imaging).
// ImageTargets is stateless and reentrant; it serves the raster operations of TzoImaging and is no part
// of TzoImaging itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "foundation/text/zoText.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {

namespace platform {
class PdfDocument;
}  // namespace platform

// How the formats with options are written; an absent TIFF code means TIFF targets are refused.
struct ImageSaveOptions {
  std::optional<int32_t> tiffCompression;  // the SDK's TIFF compression code
  int32_t jpegQuality = 75;                // the SDK's default JPEG quality
  bool jpegProgressive = false;
  std::optional<int32_t> pngCompression;  // zlib level; absent: the writer's default
};

class ImageTargets {
 public:
  // Throws the SDK status message for a non-zero status.
  static void Check(platform::SdkStatus status);

  // Writes the selected page of image to path by the extension of target, tested in this order: TIFF
  // (when options hold a code), JPEG, JPEG 2000 (rate 1), JBIG, PNG, BMP, TGA, GIF. Answers the write's
  // status; throws "unsupported target file type (<target>)" for any other extension.
  static platform::SdkStatus SaveByExtension(const platform::RasterImage& image, StringView target,
                                             const std::string& path, const ImageSaveOptions& options);

  // Puts a file at target through write(path): straight there when no file stands at target, else
  // beside it (the name GetStampTempFileName gives) and renamed over it once complete, so an existing
  // file is never left damaged. A failed write removes what it wrote and throws its status message (or
  // passes write's own exception on). False when the final rename fails (the new file then stays
  // beside the target).
  static bool WriteTarget(StringView target,
                          const std::function<platform::SdkStatus(const std::string& path)>& write);

  // Renames temp over target in one step; target keeps its permission bits. False when it fails.
  static bool ReplaceFile(StringView temp, StringView target);
  // Saves pdf to target and closes it. A document that cannot be written is an error, not a success
  // with nothing on disk: what the save left is removed and "saving pdf to <target> exception!" thrown.
  static void SavePdf(platform::PdfDocument& pdf, StringView target);
  // Removes a file that may not exist. Never throws.
  static void Discard(StringView file) noexcept;
  // Renders pages 1 to pageLimit (every page when pageLimit < 1) of the PDF at dpi, one at a time, and
  // hands each to visit with its page number and the document's page count. Throws the SDK status
  // message when the file cannot be opened or a page cannot be drawn.
  static void ForEachPdfPage(
      StringView pdf, float dpi, int32_t pageLimit,
      const std::function<void(platform::RasterImage& page, int32_t number, int32_t pageCount)>& visit);

  // The turn code that brings a page standing at degrees back upright: 90 by code 3, 180 by 2, 270 by 1;
  // 0 (no turn) for any other value.
  [[nodiscard]] static int32_t RotateBackCode(int32_t degrees) noexcept;

  // True when both names lead to one file: an existing one, or paths that resolve alike.
  [[nodiscard]] static bool SameFile(StringView a, StringView b);
};

// A file an operation writes for itself: removed when the scope ends (also on an exception) unless
// kept. An empty name stands for no file.
class ScratchFile final {
 public:
  explicit ScratchFile(String name) : name_(std::move(name)) {}
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] const String& Name() const noexcept { return name_; }
  // The file stays where it is.
  void Keep() noexcept { kept_ = true; }

 private:
  String name_;
  bool kept_ = false;
};

}  // namespace zo
