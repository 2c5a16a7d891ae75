// zoSdkPdfText.h: the text of PDF pages as a reader sees it (platform/imagingsdk).
// A PdfTextReader is move-only and not synchronised; it reads the file through Poppler, which puts the
// glyphs of a page in reading order and tells lines and words apart by their places (the content
// stream's own text, PdfDocument::GetPageText, runs lines together where one text object draws them).
// Pages are numbered from 1; page 1 is selected after a load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

class PdfTextReader final {
 public:
  PdfTextReader();
  ~PdfTextReader();
  PdfTextReader(PdfTextReader&&) noexcept;
  PdfTextReader& operator=(PdfTextReader&&) noexcept;
  PdfTextReader(const PdfTextReader&) = delete;
  PdfTextReader& operator=(const PdfTextReader&) = delete;

  // Opens the PDF. kPdfCannotOpenFile for a missing or unreadable file, kPdfInvalidContent for one that
  // is no readable PDF, kPdfPasswordNeeded for a file locked by a password.
  SdkStatus LoadFromFile(std::string_view path);
  // The number of pages (0 when nothing is loaded).
  [[nodiscard]] int32_t GetPageCount() const noexcept;
  // Selects a page (kInvalidParameter outside 1..GetPageCount()).
  SdkStatus SelectPage(int32_t page);
  // The text of the selected page in reading order (UTF-8, lines separated by "\n", no line end or
  // page break at its end); "" without a document.
  [[nodiscard]] std::string GetPageText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
