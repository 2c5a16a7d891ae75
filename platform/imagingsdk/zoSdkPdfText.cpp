// zoSdkPdfText.cpp: page text through poppler-cpp's text output.
#include "platform/imagingsdk/zoSdkPdfText.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

}  // namespace

// Impl holds the poppler document, null until a load succeeds, and the selected page numbered from
// 1; LoadFromFile resets both before any check, so a failed load leaves GetPageCount at 0 and
// GetPageText at "".
struct PdfTextReader::Impl {
  std::unique_ptr<poppler::document> document;
  int32_t selected = 1;
};

PdfTextReader::PdfTextReader() : impl_(std::make_unique<Impl>()) { QuietPoppler(); }
PdfTextReader::~PdfTextReader() = default;
PdfTextReader::PdfTextReader(PdfTextReader&&) noexcept = default;
PdfTextReader& PdfTextReader::operator=(PdfTextReader&&) noexcept = default;

SdkStatus PdfTextReader::LoadFromFile(std::string_view path) {
  impl_->document.reset();
  impl_->selected = 1;
  const std::string file(path);
  if (!IsRegularFile(file)) return kPdfCannotOpenFile;
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file));
  if (!document) return kPdfInvalidContent;
  // A locked document is refused and not kept, so the reader stays as empty as after any other
  // failure.
  if (document->is_locked()) return kPdfPasswordNeeded;
  impl_->document = std::move(document);
  return kOk;
}

int32_t PdfTextReader::GetPageCount() const noexcept {
  return impl_->document ? static_cast<int32_t>(impl_->document->pages()) : 0;
}

// The upper bound comes from GetPageCount, so with no document every page number, 1 included, is
// refused.
SdkStatus PdfTextReader::SelectPage(int32_t page) {
  if (page < 1 || page > GetPageCount()) return kInvalidParameter;
  impl_->selected = page;
  return kOk;
}

std::string PdfTextReader::GetPageText() const {
  if (!impl_->document) return {};
  // poppler numbers pages from 0, so page 1 is index 0; the page object is made on each call and
  // freed on return.
  const std::unique_ptr<poppler::page> page(impl_->document->create_page(impl_->selected - 1));
  if (!page) return {};
  const poppler::byte_array utf8 = page->text().to_utf8();
  std::string text(utf8.begin(), utf8.end());
  // Poppler ends the page with its last line end and a form feed.
  while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace zo::platform
