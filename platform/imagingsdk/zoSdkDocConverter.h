// zoSdkDocConverter.h: documents laid out as PDF or TIFF pages (platform/imagingsdk).
// A DocumentConverter is move-only and not synchronised. It lays out text: plain text files, the text
// of HTML files and mail files read as text, on A4 pages in a monospaced font (Pango over Cairo).
// Word processor, spreadsheet, presentation and Outlook formats have no converter on this platform.
#pragma once

#include <cstdint>
#include <memory>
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
  // mail file (Eml) as plain text. kFileNotFound; kNotImplemented for the formats without a converter
  // here (Docx, Rtf, Odt, Xlsx, Pptx, Doc, Xls, Ppt, Msg); kInvalidParameter for another code. A
  // failed load leaves nothing loaded.
  SdkStatus LoadFromFile(std::string_view path, DocumentFormat format);

  // Document information of the PDF written (UTF-8).
  void SetTitle(std::string_view text);
  void SetAuthor(std::string_view text);
  void SetSubject(std::string_view text);
  void SetKeywords(std::string_view text);
  void SetProducer(std::string_view text);
  // Settings for images in the PDF (quality 1..100, compression code 0..8); laid-out text holds no
  // images, so they are checked and kept only. kInvalidParameter outside the ranges.
  SdkStatus SetPdfImageQuality(int32_t quality);
  SdkStatus SetPdfColorImageCompression(int32_t code);

  // Writes the loaded document to path as a PDF with the document information set (PDF 1.5 whatever
  // the conformance code, which must be 0..20). kWrongState without a document, kCannotCreateFile when
  // the file cannot be written; a failed write leaves no file at path.
  SdkStatus SaveAsPDF(std::string_view path, int32_t conformance);
  // Writes the loaded document as a multipage TIFF of 8-bit grey pages at kDocumentTiffDpi, with a
  // TIFF compression code 4, 5 or TiffCompression::Auto (these grey pages get LZW with both 5 and Auto);
  // kInvalidParameter for another code. The same statuses; a failed write leaves no file at path.
  SdkStatus SaveAsTIFF(std::string_view path, int32_t compression);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
