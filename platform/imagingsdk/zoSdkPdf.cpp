// zoSdkPdf.cpp: PoDoFo behind the PDF document of the imaging stand-in.
#include "platform/imagingsdk/zoSdkPdf.h"

#include <podofo/podofo.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "platform/imagingsdk/zoSdkFonts.h"
#include "platform/imagingsdk/zoSdkPdfImpl.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using pdf_internal::PageSlot;
using pdf_internal::PreparePoDoFo;
using pdf_internal::Utf8;

}  // namespace

// Called after a change to the document; it moves the selection back to the first page. The status
// of CollectPages is not checked, so pages holds whatever it collected.
void PdfDocument::Impl::Refresh() {
  selected = 0;
  // After a change the page list is read again as it stands; damage was judged when loading.
  if (doc) {
    (void)pdf_internal::CollectPages(*doc, pages);
  } else {
    pages.clear();
  }
}

// PreparePoDoFo runs on every construction, before any document is loaded.
PdfDocument::PdfDocument() : impl_(std::make_unique<Impl>()) { PreparePoDoFo(); }
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

SdkStatus PdfDocument::LoadFromFile(std::string_view path) {
  // The current document is closed first, so a failed load leaves the object empty rather than
  // holding the old document.
  CloseDocument();
  Impl& d = *impl_;
  pdf_internal::LoadedPdf loaded;
  if (const SdkStatus status = pdf_internal::LoadPdf(std::string(path), loaded); status != kOk) return status;
  // The loaded bytes are kept so SaveToFileInc can append to them, unless the file was read
  // through a rebuilt table.
  d.bytes = std::move(loaded.bytes);
  d.doc = std::move(loaded.doc);
  d.pages = std::move(loaded.pages);
  d.rebuilt = loaded.rebuilt;
  d.selected = 0;
  return kOk;
}

// The font pointers, which came from doc, are cleared before doc is destroyed, and the shared
// encoding is dropped only after doc. Drawing state such as colour, alpha, units and text size is
// kept across documents.
SdkStatus PdfDocument::CloseDocument() noexcept {
  Impl& d = *impl_;
  d.pages.clear();
  d.copiers.clear();
  d.fonts.clear();
  d.images.clear();
  d.conformance = PdfConformance::Common;
  d.doc.reset();
  d.encoding.reset();
  d.bytes.clear();
  d.rebuilt = false;
  d.selected = 0;
  return kOk;
}

int32_t PdfDocument::GetPageCount() const noexcept { return static_cast<int32_t>(impl_->pages.size()); }

// Pages are counted from 1 by callers and from 0 in selected; page 3 selects index 2, and 0 or
// anything past the count is refused.
SdkStatus PdfDocument::SelectPage(int32_t page) {
  if (page < 1 || page > GetPageCount()) return kInvalidParameter;
  impl_->selected = static_cast<size_t>(page - 1);
  return kOk;
}

// Every call records its outcome in lastFontStatus, because the returned name is empty on any
// failure and cannot say why.
std::string PdfDocument::AddTrueTypeFont(std::string_view familyUtf8, bool bold, bool italic, bool subset) {
  Impl& d = *impl_;
  if (!d.doc) {
    d.lastFontStatus = kWrongState;
    return {};
  }
  const FoundFontFace face = FindFontFace(familyUtf8, bold, italic);
  d.lastFontStatus = FontLookupSdkStatus(face.status);
  if (d.lastFontStatus != kOk) return {};
  try {
    // One Identity encoding covering codes 0 to 0xffff is made on the first font and passed to
    // every later font; it lives until CloseDocument.
    if (!d.encoding) d.encoding = std::make_unique<PoDoFo::PdfIdentityEncoding>(0, 0xffff, false);
    PoDoFo::PdfFont* font =
        subset ? d.doc->CreateFontSubset(face.family.c_str(), bold, italic, false, d.encoding.get(), face.file.c_str())
               : d.doc->CreateFont(face.family.c_str(), bold, italic, false, d.encoding.get(),
                                   PoDoFo::PdfFontCache::eFontCreationFlags_None, true, face.file.c_str());
    if (font == nullptr) {
      d.lastFontStatus = kNotTrueTypeFont;
      return {};
    }
    // Fonts are keyed by their PDF resource name, which GetTextWidth and DrawRotatedText take; a
    // repeated name replaces the earlier entry.
    std::string name = font->GetIdentifier().GetName();
    d.fonts[name] = font;
    return name;
  } catch (const PoDoFo::PdfError&) {
    d.lastFontStatus = kNotTrueTypeFont;
    return {};
  }
}

SdkStatus PdfDocument::LastFontStatus() const noexcept { return impl_->lastFontStatus; }

SdkStatus PdfDocument::SetTextMode(PdfTextMode mode) {
  impl_->textMode = mode;
  return kOk;
}
SdkStatus PdfDocument::SetFillAlpha(uint8_t alpha) {
  impl_->alpha = alpha;
  return kOk;
}
SdkStatus PdfDocument::SetFillColor(uint8_t red, uint8_t green, uint8_t blue) {
  impl_->red = red;
  impl_->green = green;
  impl_->blue = blue;
  return kOk;
}
SdkStatus PdfDocument::SetOrigin(PdfOrigin origin) {
  impl_->origin = origin;
  return kOk;
}
SdkStatus PdfDocument::SetMeasurementUnit(PdfMeasurementUnit unit) {
  impl_->unit = unit;
  return kOk;
}
SdkStatus PdfDocument::SetTextSize(float size) {
  // A size of 0 is stored here, but DrawRotatedText refuses to draw until the size is above 0.
  if (!std::isfinite(size) || size < 0) return kInvalidParameter;
  impl_->textSize = size;
  return kOk;
}

float PdfDocument::GetPageWidth() const {
  const Impl& d = *impl_;
  if (!d.doc || d.pages.empty()) return 0.0F;
  try {
    // The page's visible box is in points and Scale converts it to the chosen measurement unit; a
    // PoDoFo error reads as width 0.
    return static_cast<float>(d.VisibleBox(d.pages[d.selected]).GetWidth() / d.Scale());
  } catch (const PoDoFo::PdfError&) {
    return 0.0F;
  }
}

float PdfDocument::GetPageHeight() const {
  const Impl& d = *impl_;
  if (!d.doc || d.pages.empty()) return 0.0F;
  try {
    return static_cast<float>(d.VisibleBox(d.pages[d.selected]).GetHeight() / d.Scale());
  } catch (const PoDoFo::PdfError&) {
    return 0.0F;
  }
}

float PdfDocument::GetTextWidth(std::string_view fontResource, std::string_view textUtf8, float fontSize) const {
  const Impl& d = *impl_;
  const auto it = d.fonts.find(fontResource);
  if (it == d.fonts.end() || !std::isfinite(fontSize)) return 0.0F;
  try {
    // Measuring changes the shared font's size; DrawRotatedText sets textSize again before it
    // draws, so later drawing is unaffected.
    it->second->SetFontSize(fontSize);
    const double points = it->second->GetFontMetrics()->StringWidth(Utf8(textUtf8));
    return static_cast<float>(points / d.Scale());
  } catch (const PoDoFo::PdfError&) {
    return 0.0F;
  }
}

SdkStatus PdfDocument::DrawRotatedText(std::string_view fontResource, float x, float y, std::string_view textUtf8,
                                       float angle) {
  Impl& d = *impl_;
  if (!d.doc || d.pages.empty()) return kWrongState;
  const auto it = d.fonts.find(fontResource);
  if (it == d.fonts.end()) return kInvalidParameter;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || d.textSize <= 0) return kInvalidParameter;
  try {
    PageSlot& slot = d.pages[d.selected];
    const PoDoFo::PdfRect box = d.VisibleBox(slot);
    PoDoFo::PdfPage& page = d.DrawablePage(slot);
    // Place turns x and y from the chosen origin and unit into page points; the zero size means
    // only the start point is placed.
    const pdf_internal::Placement at = d.Place(box, x, y, 0, 0);
    // Degrees become radians, so 90 gives the matrix (0, 1, −1, 0), which turns the text a quarter
    // counterclockwise in PDF space about the placed point.
    const double radians = angle * std::numbers::pi / 180.0;

    PoDoFo::PdfPainter painter;
    painter.SetPage(&page);
    // Alpha 0..255 becomes an opacity of 0..1 for both fill and stroke, so outlined text modes
    // fade the same way.
    PoDoFo::PdfExtGState state(d.doc.get());
    state.SetFillOpacity(d.alpha / 255.0F);
    state.SetStrokeOpacity(d.alpha / 255.0F);
    painter.SetExtGState(&state);
    painter.SetColor(d.red / 255.0, d.green / 255.0, d.blue / 255.0);
    painter.SetStrokingColor(d.red / 255.0, d.green / 255.0, d.blue / 255.0);
    it->second->SetFontSize(d.textSize);
    painter.SetFont(it->second);
    // The cast requires PdfTextMode values to equal PoDoFo's rendering mode numbers.
    painter.SetTextRenderingMode(static_cast<PoDoFo::EPdfTextRenderingMode>(d.textMode));
    // Save and Restore confine the rotation matrix to this text, and FinishPage writes the painted
    // content into the page.
    painter.Save();
    painter.SetTransformationMatrix(std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), at.x, at.y);
    painter.DrawText(0, 0, Utf8(textUtf8));
    painter.Restore();
    painter.FinishPage();
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

SdkStatus PdfDocument::SetProducer(std::string_view producerUtf8) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  try {
    d.doc->GetInfo()->SetProducer(Utf8(producerUtf8));
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

SdkStatus PdfDocument::SaveToFileInc(std::string_view path) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  // PoDoFo does not check its file writes, so the document is written to memory and then to the file
  // with every write checked: a short write never passes for a saved file.
  std::string written;
  // A file read through a rebuilt table is written whole: its own tables are not to be built on.
  const std::string_view original = d.rebuilt ? std::string_view() : std::string_view(d.bytes);
  if (const SdkStatus status = pdf_internal::WriteDocument(*d.doc, original, written); status != kOk) return status;
  return WriteFileBytes(written, std::string(path));
}

}  // namespace zo::platform
