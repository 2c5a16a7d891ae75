// zoSdkDocConverter.h: documents laid out as PDF or TIFF pages (platform/imagingsdk).
// A DocumentConverter is move-only and not synchronised. It lays out text (plain text files, the text
// of HTML files, mail files read as text and the mail of Outlook messages) on A4 pages in a monospaced
// font (Pango over Cairo); word processor, spreadsheet and presentation documents are made into PDF by
// LibreOffice (platform/office) when they are saved, each save running its own LibreOffice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

// The SDK's source format codes.
enum class DocumentFormat : int32_t {
  Text = 1002,
  Docx = 1003,
  Rtf = 1004,
  Odt = 1006,
  Xlsx = 1007,
  Pptx = 1008,
  Doc = 1009,
  Xls = 1010,
  Ppt = 1011,
  Html = 1012,
  Msg = 1013,
  Eml = 1014,
};

// The resolution of TIFF pages.
inline constexpr int32_t kDocumentTiffDpi = 200;

class DocumentConverter final {
 public:
  DocumentConverter();
  ~DocumentConverter();
  DocumentConverter(DocumentConverter&&) noexcept;
  DocumentConverter& operator=(DocumentConverter&&) noexcept;
  DocumentConverter(const DocumentConverter&) = delete;
  DocumentConverter& operator=(const DocumentConverter&) = delete;

  // Reads the document. Text is read as DecodeDocumentText says (zoSdkDocText.h), HTML as its text, a
  // mail file (Eml) as plain text, an Outlook message (Msg) as the mail file msgconvert makes of it.
  // An office document (Docx, Doc, Odt, Rtf, Xlsx, Xls, Pptx, Ppt) is only found here; it is read when
  // it is saved. kFileNotFound; kGenericError when msgconvert fails; kInvalidParameter for another
  // code. A failed load leaves nothing loaded; GetLastError says why.
  SdkStatus LoadFromFile(std::string_view path, DocumentFormat format);
  // Why the last load or save failed, in English; empty after one that succeeded.
  [[nodiscard]] const std::string& GetLastError() const noexcept;

  // Document information of the PDF written (UTF-8).
  void SetTitle(std::string_view text);
  void SetAuthor(std::string_view text);
  void SetSubject(std::string_view text);
  void SetKeywords(std::string_view text);
  void SetProducer(std::string_view text);
  // Settings for images in the PDF of an office document (quality 1..100, compression code 0..8: 3
  // keeps them as JPEG of that quality, the others without loss); laid-out text holds no images.
  // kInvalidParameter outside the ranges.
  SdkStatus SetPdfImageQuality(int32_t quality);
  SdkStatus SetPdfColorImageCompression(int32_t code);

  // Writes the loaded document to path as a PDF with the document information set, empty fields left
  // out (laid-out text as PDF 1.5, office documents in LibreOffice's version; the conformance code must
  // be 0..20). kWrongState without a document, kCannotCreateFile when the file cannot be written,
  // kGenericError when LibreOffice cannot read the document or fails; a failed write leaves no file at
  // path, and GetLastError says why.
  SdkStatus SaveAsPDF(std::string_view path, int32_t conformance);
  // Writes the loaded document as a multipage TIFF at kDocumentTiffDpi: laid-out text on 8-bit grey
  // pages, an office document's PDF pages rendered in colour. Takes a TIFF compression code 4, 5 or
  // TiffCompression::Auto (pages deeper than 1 bit get LZW with all three); kInvalidParameter for
  // another code. The same statuses; a failed write leaves no file at path.
  SdkStatus SaveAsTIFF(std::string_view path, int32_t compression);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
