// zoSdkPdfRotation.cpp: page rotation through /Rotate and the PDF/A level named in XMP metadata.
#include <podofo/podofo.h>

#include <cctype>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkPdfImpl.h"
#include "platform/imagingsdk/zoSdkPdfStreams.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Brings any angle into 0..359, negatives included: -90 gives ((-90 % 360) + 360) % 360 = 270, and
// 450 gives 90.
int32_t Normalised(int64_t degrees) { return static_cast<int32_t>(((degrees % 360) + 360) % 360); }

// The page's /Rotate or the nearest one a parent gives it; 0 when that is no number.
int64_t InheritedRotation(const pdf_internal::PageSlot& slot) {
  const PoDoFo::PdfObject* rotate = pdf_internal::InheritedKey(slot, "Rotate");
  return rotate != nullptr && rotate->IsNumber() ? rotate->GetNumber() : 0;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The value of the XMP property name, written as an element (<name>v</name>) or as an attribute
// (name="v"); "" when the packet holds neither.
std::string XmpProperty(std::string_view xmp, std::string_view name) {
  // Tries each occurrence of the name in turn; the first one followed by '>' or by '=' and a quote
  // yields the value, so <pdfaid:part>2</pdfaid:part> and pdfaid:part="2" both give "2".
  for (size_t at = xmp.find(name); at != std::string_view::npos; at = xmp.find(name, at + name.size())) {
    size_t p = at + name.size();
    while (p < xmp.size() && IsSpace(xmp[p])) ++p;
    if (p >= xmp.size()) break;
    size_t end = std::string_view::npos;
    if (xmp[p] == '>') {
      ++p;
      end = xmp.find('<', p);
    } else if (xmp[p] == '=') {
      ++p;
      while (p < xmp.size() && IsSpace(xmp[p])) ++p;
      // An '=' without a quote after it is passed over and the search goes on with the next
      // occurrence.
      if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) continue;
      // end is the next quote of the same kind as the opening one; p then steps past the opening
      // quote.
      end = xmp.find(xmp[p], p + 1);
      ++p;
    }
    // No closing mark after this one means none after a later one either.
    if (end == std::string_view::npos) break;
    std::string_view value = xmp.substr(p, end - p);
    while (!value.empty() && IsSpace(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsSpace(value.back())) value.remove_suffix(1);
    return std::string(value);
  }
  return {};
}

PdfConformance LevelOf(std::string_view part, std::string_view conformance) {
  // Only a one-character part and conformance can match the table, so "10" or an empty value gives
  // Common; the letter is upper-cased first, so "b" matches as "B".
  if (part.size() != 1 || conformance.size() != 1) return PdfConformance::Common;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(conformance.front())));
  for (const pdf_internal::PdfALevel& l : pdf_internal::kPdfALevels) {
    if (l.part == part.front() && l.letter == letter) return l.level;
  }
  return PdfConformance::Common;
}

}  // namespace

int32_t PdfDocument::GetPageRotation() const {
  const Impl& d = *impl_;
  if (!d.doc || d.pages.empty()) return 0;
  try {
    const int32_t rotation = Normalised(InheritedRotation(d.pages[d.selected]));
    // A /Rotate that is not a multiple of 90, such as 45, is reported as 0.
    return rotation % 90 == 0 ? rotation : 0;
  } catch (const PoDoFo::PdfError&) {
    return 0;
  }
}

SdkStatus PdfDocument::RotatePage(int32_t angle) {
  Impl& d = *impl_;
  if (!d.doc || d.pages.empty()) return kWrongState;
  // Negative multiples pass too: -90 on a page at 0 stores 270.
  if (angle % 90 != 0) return kInvalidParameter;
  pdf_internal::PageSlot& slot = d.pages[d.selected];
  try {
    // The inner Normalised keeps the sum small whatever number was stored: a stored 630 becomes
    // 270, plus 180 is 450, stored as 90.
    const int32_t turned = Normalised(Normalised(InheritedRotation(slot)) + static_cast<int64_t>(angle));
    // The key goes on the page's own dictionary, so it overrides a value the page inherited
    // without changing the parent.
    slot.object->GetDictionary().AddKey("Rotate", static_cast<PoDoFo::pdf_int64>(turned));
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

PdfConformance PdfDocument::GetPDFAConformance() const {
  const Impl& d = *impl_;
  if (!d.doc) return PdfConformance::Common;
  try {
    PoDoFo::PdfObject* catalog = d.doc->GetCatalog();
    PoDoFo::PdfObject* metadata = catalog == nullptr ? nullptr : catalog->GetIndirectKey("Metadata");
    // A document without an XMP metadata stream counts as plain PDF; a PoDoFo error anywhere below
    // also yields Common.
    if (metadata == nullptr || !metadata->HasStream()) return PdfConformance::Common;
    const std::string xmp = PdfContentBytes(metadata);
    return LevelOf(XmpProperty(xmp, "pdfaid:part"), XmpProperty(xmp, "pdfaid:conformance"));
  } catch (const PoDoFo::PdfError&) {
    return PdfConformance::Common;
  }
}

}  // namespace zo::platform
