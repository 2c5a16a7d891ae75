// zoImagingSdk.h: status codes and SDK-wide calls of the imaging stand-in (platform/imagingsdk).
// The imaging stand-in is a set of objects made per operation (RasterImage, PdfDocument) over Leptonica,
// Cairo, fontconfig and PoDoFo. Calls answer a 32-bit status, 0 for success; the codes are those the
// imaging layer turns into messages. Objects share no state; distinct objects may be used on distinct
// threads.
#pragma once

#include <cstdint>

namespace zo::platform {

using SdkStatus = int32_t;

// The status codes the stand-in answers (a subset of the imaging layer's list).
namespace sdk_status {
inline constexpr SdkStatus kOk = 0;
inline constexpr SdkStatus kGenericError = 1;
inline constexpr SdkStatus kInvalidParameter = 2;
inline constexpr SdkStatus kOutOfMemory = 3;
inline constexpr SdkStatus kWrongState = 8;
inline constexpr SdkStatus kFileNotFound = 10;
inline constexpr SdkStatus kUnknownImageFormat = 13;
inline constexpr SdkStatus kFontFamilyNotFound = 14;
inline constexpr SdkStatus kFontStyleNotFound = 15;
inline constexpr SdkStatus kNotTrueTypeFont = 16;
inline constexpr SdkStatus kUnsupportedImageFormat = 22;
inline constexpr SdkStatus kCannotCreateFile = 41;
inline constexpr SdkStatus kUnsupportedPixelFormat = 62;
inline constexpr SdkStatus kPdfMustBeUnencrypted = 500;
inline constexpr SdkStatus kPdfCannotBeDecrypted = 501;
inline constexpr SdkStatus kPdfPasswordNeeded = 502;
inline constexpr SdkStatus kPdfCannotOpenFile = 504;
inline constexpr SdkStatus kPdfGenericError = 506;
inline constexpr SdkStatus kPdfInvalidContent = 512;
// Page rendering.
inline constexpr SdkStatus kPdfRenderingPageError = 505;
// Answered by the page, TIFF and document tools.
inline constexpr SdkStatus kValueOverflow = 11;
inline constexpr SdkStatus kPdfErrorAddingImage = 507;
// Document conversion and text recognition.
inline constexpr SdkStatus kNotImplemented = 6;
inline constexpr SdkStatus kOcrDictionaryNotFound = 801;
}  // namespace sdk_status

// A colour with alpha (0 transparent .. 255 opaque).
struct ArgbColor {
  uint8_t alpha = 255;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// The colour of the four components, in the SDK's argument order.
[[nodiscard]] constexpr ArgbColor ARGBI(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) noexcept {
  return ArgbColor{alpha, red, green, blue};
}

// True when an imaging object can be made (the libraries are present and allocate). Never throws.
[[nodiscard]] bool ImagingSdkAvailable() noexcept;

// Asks the libraries to drop what they pool between calls. The stand-in pools nothing an operation left
// behind, so there is nothing to collect; answers kOk.
SdkStatus ImagingSdkCollectGarbage() noexcept;

}  // namespace zo::platform
