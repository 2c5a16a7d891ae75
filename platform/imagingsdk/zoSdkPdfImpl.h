// zoSdkPdfImpl.h: the inside of PdfDocument, shared by the stand-in's PDF units (platform/imagingsdk).
// Only zoSdkPdf*.cpp include this; it is no interface.
#pragma once

#include <podofo/podofo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkPdfCopy.h"
#include "platform/imagingsdk/zoSdkPdfLoad.h"
#include "platform/imagingsdk/zoSdkPoDoFo.h"

namespace zo::platform {
namespace pdf_internal {

inline constexpr double kPointsPerMm = 72.0 / 25.4;

// True when every coordinate of a placement is a number (no NaN, no infinity).
inline bool FiniteRect(float x, float y, float width, float height) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
}

// The PDF/A levels as XMP metadata identifies them: part number and conformance letter.
struct PdfALevel {
  char part;
  char letter;
  PdfConformance level;
};
inline constexpr std::array<PdfALevel, 8> kPdfALevels{{
    {'1', 'A', PdfConformance::PdfA1a},
    {'1', 'B', PdfConformance::PdfA1b},
    {'2', 'A', PdfConformance::PdfA2a},
    {'2', 'U', PdfConformance::PdfA2u},
    {'2', 'B', PdfConformance::PdfA2b},
    {'3', 'A', PdfConformance::PdfA3a},
    {'3', 'U', PdfConformance::PdfA3u},
    {'3', 'B', PdfConformance::PdfA3b},
}};

// A box in PDF user space: lower left corner and size.
struct Placement {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Writes doc into out: as an update appended to original (the bytes doc was read from), its
// cross-reference section of the kind of original's last one; whole when original is empty or names
// no last cross-reference section. An
// encrypted document is written with the key, encryption values and file identifier it was read with
// (zoSdkPdfSave.cpp). kPdfGenericError when it cannot be written.
SdkStatus WriteDocument(PoDoFo::PdfMemDocument& doc, std::string_view original, std::string& out);

}  // namespace pdf_internal

struct PdfDocument::Impl {
  // Declaration order is destruction order in reverse: pages before the document, the document before
  // the encoding its fonts use and the bytes it was parsed from.
  std::string bytes;
  std::unique_ptr<PoDoFo::PdfIdentityEncoding> encoding;
  // Shared so that the copiers below can tell a document they copied from is gone.
  std::shared_ptr<PoDoFo::PdfMemDocument> doc;
  std::vector<pdf_internal::PageSlot> pages;
  bool rebuilt = false;  // read through a table rebuilt from the objects: saved whole
  // The copiers of the documents whose pages were drawn here: each source object is copied once.
  std::map<std::weak_ptr<PoDoFo::PdfMemDocument>, std::unique_ptr<pdf_internal::ObjectCopier>, std::owner_less<>>
      copiers;
  std::map<std::string, PoDoFo::PdfFont*, std::less<>> fonts;
  size_t selected = 0;
  SdkStatus lastFontStatus = sdk_status::kOk;
  PdfTextMode textMode = PdfTextMode::Fill;
  uint8_t alpha = 255;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  PdfOrigin origin = PdfOrigin::BottomLeft;
  PdfMeasurementUnit unit = PdfMeasurementUnit::Point;
  float textSize = 12.0F;
  // Settings of documents made here: the JPEG quality of images encoded as JPEG, the JPEG 2000 rate.
  int32_t jpegQuality = 75;
  int32_t jpeg2000Quality = 1;
  PdfConformance conformance = PdfConformance::Common;
  std::map<std::string, PoDoFo::PdfObject*, std::less<>> images;  // image resources by name

  // Reads the page list again after pages were added, deleted or merged in. The drawing state of
  // pages already wrapped is dropped with it.
  void Refresh();

  double Scale() const { return unit == PdfMeasurementUnit::Millimetre ? pdf_internal::kPointsPerMm : 1.0; }

  // The box at (x, y) of width x height in the measurement unit, from the origin set on a page whose
  // visible box is box, in PDF user space.
  pdf_internal::Placement Place(const PoDoFo::PdfRect& box, float x, float y, float width, float height) const {
    const double scale = Scale();
    pdf_internal::Placement p;
    p.x = box.GetLeft() + x * scale;
    p.y = origin == PdfOrigin::TopLeft ? box.GetBottom() + box.GetHeight() - y * scale : box.GetBottom() + y * scale;
    p.width = width * scale;
    p.height = height * scale;
    return p;
  }

  PoDoFo::PdfRect VisibleBox(const pdf_internal::PageSlot& slot) const {
    PoDoFo::PdfPage page(slot.object, slot.parents);
    PoDoFo::PdfRect box = page.GetCropBox();
    if (box.GetWidth() <= 0 || box.GetHeight() <= 0) box = page.GetMediaBox();
    return box;
  }

  // Wraps the page's existing content in q ... Q, then makes its page object (which reads /Contents).
  PoDoFo::PdfPage& DrawablePage(pdf_internal::PageSlot& slot) {
    if (slot.page) return *slot.page;
    PoDoFo::PdfVecObjects& objects = doc->GetObjects();
    PoDoFo::PdfDictionary& dict = slot.object->GetDictionary();
    if (const PoDoFo::PdfObject* contents = dict.GetKey("Contents"); contents != nullptr) {
      PoDoFo::PdfArray wrapped;
      PoDoFo::PdfObject* open = objects.CreateObject();
      open->GetStream()->Set("q\n");
      wrapped.push_back(open->Reference());
      const PoDoFo::PdfObject* target =
          contents->IsReference() ? objects.GetObject(contents->GetReference()) : contents;
      if (target != nullptr && target->IsArray()) {
        for (const PoDoFo::PdfObject& part : target->GetArray()) wrapped.push_back(part);
      } else {
        wrapped.push_back(*contents);
      }
      PoDoFo::PdfObject* close = objects.CreateObject();
      close->GetStream()->Set("\nQ\n");
      wrapped.push_back(close->Reference());
      dict.AddKey("Contents", wrapped);
    }
    // A page without resources of its own or inherited gets an empty dictionary to add the font to.
    bool hasResources = dict.HasKey("Resources");
    for (const PoDoFo::PdfObject* parent : slot.parents) {
      hasResources = hasResources || parent->GetDictionary().HasKey("Resources");
    }
    if (!hasResources) dict.AddKey("Resources", PoDoFo::PdfDictionary());
    slot.page = std::make_unique<PoDoFo::PdfPage>(slot.object, slot.parents);
    return *slot.page;
  }
};

}  // namespace zo::platform
