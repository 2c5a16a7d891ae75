// zoSdkPdfImages.cpp: PoDoFo reads the pages; content streams are walked for q, Q, cm and Do (forms
// followed) to find where images are painted; zoSdkPdfStreams decodes the data.
#include "platform/imagingsdk/zoSdkPdfImages.h"

#include <podofo/podofo.h>

#include <set>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkPdfLoad.h"
#include "platform/imagingsdk/zoSdkPdfMatrix.h"
#include "platform/imagingsdk/zoSdkPdfStreams.h"
#include "platform/imagingsdk/zoSdkPoDoFo.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using PoDoFo::PdfObject;
using pdf_internal::PreparePoDoFo;

// These limits bound form nesting, the saved graphics states per walk and the operands kept for
// one operator.
constexpr int kMaxFormDepth = 12;
constexpr size_t kMaxGraphicsStates = 4096;
constexpr size_t kMaxOperands = 64;

using Matrix = pdf_internal::PdfMatrix;
using pdf_internal::ReadMatrix;
using pdf_internal::Then;

// An image XObject and the matrix in force at its Do, which maps the image's unit square onto the
// page.
struct Placed {
  PdfObject* image = nullptr;
  Matrix ctm;
};

// Only image XObjects reached through Do are recorded; inline images are passed over as
// non-keyword tokens.
class ContentWalker {
 public:
  explicit ContentWalker(std::vector<Placed>& out) : out_(out) {}

  void Walk(PoDoFo::PdfContentsTokenizer& tokens, PdfObject* resources, Matrix ctm, int depth) {
    std::vector<Matrix> saved;
    std::vector<PoDoFo::PdfVariant> operands;
    PoDoFo::EPdfContentsType type{};
    const char* keyword = nullptr;
    PoDoFo::PdfVariant value;
    while (tokens.ReadNext(type, keyword, value)) {
      if (type == PoDoFo::ePdfContentsType_Variant) {
        // Operands beyond 64 are dropped. cm reads the last six it has, and Do reads the last one.
        if (operands.size() < kMaxOperands) operands.push_back(value);
        continue;
      }
      if (type == PoDoFo::ePdfContentsType_Keyword) {
        const std::string_view k(keyword);
        // Beyond 4096 nested q the state is not saved.
        if (k == "q" && saved.size() < kMaxGraphicsStates) {
          saved.push_back(ctm);
        } else if (k == "Q" && !saved.empty()) {
          ctm = saved.back();
          saved.pop_back();
        } else if (k == "cm" && operands.size() >= 6) {
          Matrix m;
          if (ReadMatrix(operands.end() - 6, m)) ctm = Then(m, ctm);
        } else if (k == "Do" && !operands.empty() && operands.back().IsName()) {
          Paint(resources, operands.back().GetName(), ctm, depth);
        }
      }
      operands.clear();
    }
  }

 private:
  void Paint(PdfObject* resources, const PoDoFo::PdfName& name, const Matrix& ctm, int depth) {
    // GetIndirectKey resolves references, so indirect XObject dictionaries are followed.
    PdfObject* xobjects = resources == nullptr || !resources->IsDictionary() ? nullptr : resources->GetIndirectKey("XObject");
    PdfObject* xobject = xobjects == nullptr || !xobjects->IsDictionary() ? nullptr : xobjects->GetIndirectKey(name);
    if (xobject == nullptr || !xobject->IsDictionary() || !xobject->HasStream()) return;
    const std::string subtype = PdfNameOf(xobject->GetIndirectKey("Subtype"));
    if (subtype == "Image") {
      out_.push_back(Placed{xobject, ctm});
      return;
    }
    // path_ holds only the forms on the current path, so a form drawn several times contributes
    // its images each time, while a form that draws itself is not re-entered.
    if (subtype != "Form" || depth >= kMaxFormDepth || !path_.insert(xobject->Reference()).second) return;
    Matrix inner = ctm;
    if (const PdfObject* m = xobject->GetIndirectKey("Matrix"); m != nullptr && m->IsArray() && m->GetArray().size() == 6) {
      Matrix form;
      if (ReadMatrix(m->GetArray().begin(), form)) inner = Then(form, ctm);
    }
    const std::string content = PdfContentBytes(xobject);
    PdfObject* own = xobject->GetIndirectKey("Resources");
    PoDoFo::PdfContentsTokenizer tokens(content.data(), static_cast<long>(content.size()));
    Walk(tokens, own != nullptr ? own : resources, inner, depth + 1);
    path_.erase(xobject->Reference());
  }

  std::vector<Placed>& out_;
  std::set<PoDoFo::PdfReference> path_;  // forms being walked, against loops
};

}  // namespace

// The selected page's visible box, normalised rotation and painted images are refilled by each
// SelectPage.
struct PdfPageImages::Impl {
  std::shared_ptr<PoDoFo::PdfMemDocument> doc;
  std::vector<pdf_internal::PageSlot> pages;
  int32_t pageCount = 0;
  PoDoFo::PdfRect box;
  int32_t rotation = 0;
  std::vector<Placed> images;

  // number counts from 1, in painting order; anything outside the range gives nullptr.
  const Placed* Image(int32_t number) const {
    return number < 1 || number > static_cast<int32_t>(images.size()) ? nullptr : &images[number - 1];
  }
};

PdfPageImages::PdfPageImages() : impl_(std::make_unique<Impl>()) {
  PreparePoDoFo();
  RasterPages::QuietLibraries();
}
PdfPageImages::~PdfPageImages() = default;
PdfPageImages::PdfPageImages(PdfPageImages&&) noexcept = default;
PdfPageImages& PdfPageImages::operator=(PdfPageImages&&) noexcept = default;

SdkStatus PdfPageImages::LoadFromFile(std::string_view path) {
  // Closing first means a failed load leaves no document open.
  CloseDocument();
  pdf_internal::LoadedPdf loaded;
  if (const SdkStatus status = pdf_internal::LoadPdf(std::string(path), loaded); status != kOk) return status;
  impl_->doc = std::move(loaded.doc);
  impl_->pages = std::move(loaded.pages);
  impl_->pageCount = static_cast<int32_t>(impl_->pages.size());
  // A document without pages is kept open but has no selection and no images.
  if (impl_->pageCount > 0) (void)SelectPage(1);
  return kOk;
}

SdkStatus PdfPageImages::CloseDocument() noexcept {
  impl_->images.clear();
  impl_->pages.clear();
  impl_->doc.reset();
  impl_->pageCount = 0;
  impl_->box = PoDoFo::PdfRect();
  impl_->rotation = 0;
  return kOk;
}

int32_t PdfPageImages::GetPageCount() const noexcept { return impl_->pageCount; }

SdkStatus PdfPageImages::SelectPage(int32_t page) {
  if (!impl_->doc) return kWrongState;
  if (page < 1 || page > impl_->pageCount) return kInvalidParameter;
  impl_->images.clear();
  try {
    const pdf_internal::PageSlot& slot = impl_->pages[static_cast<size_t>(page - 1)];
    PoDoFo::PdfPage own(slot.object, slot.parents);
    PoDoFo::PdfPage* p = &own;
    impl_->box = p->GetCropBox();
    // A crop box of zero or negative size falls back to the media box.
    if (impl_->box.GetWidth() <= 0 || impl_->box.GetHeight() <= 0) impl_->box = p->GetMediaBox();
    // The rotation is brought into 0..359, so -90 becomes 270.
    impl_->rotation = ((p->GetRotation() % 360) + 360) % 360;
    ContentWalker walker(impl_->images);
    const std::string content = PdfPageContent(p->GetObject());
    PoDoFo::PdfContentsTokenizer tokens(content.data(), static_cast<long>(content.size()));
    walker.Walk(tokens, p->GetResources(), Matrix{}, 0);
  } catch (const PoDoFo::PdfError&) {
    // The status reports the damage, while the images and box read before it remain available.
    return kPdfInvalidContent;  // the images found before the damage stay
  }
  return kOk;
}

double PdfPageImages::GetPageWidth() const noexcept { return impl_->doc ? impl_->box.GetWidth() : 0; }
double PdfPageImages::GetPageHeight() const noexcept { return impl_->doc ? impl_->box.GetHeight() : 0; }
int32_t PdfPageImages::GetPageRotation() const noexcept { return impl_->rotation; }

int32_t PdfPageImages::GetPageImageCount() const noexcept { return static_cast<int32_t>(impl_->images.size()); }

// The corners of the unit square are mapped through the matrix and shifted so that the box's lower
// left corner is (0, 0). They are given in the order top left, top right, bottom right, bottom
// left. For example, with a matrix of 100 0 0 50 10 20 and a box at (0, 0), the corners are (10,
// 70), (110, 70), (110, 20) and (10, 20).
SdkStatus PdfPageImages::GetPageImageCoordinates(int32_t number, PageImageCorners& corners) const {
  const Placed* placed = impl_->Image(number);
  if (placed == nullptr) return kInvalidParameter;
  const Matrix& m = placed->ctm;
  const double left = impl_->box.GetLeft();
  const double bottom = impl_->box.GetBottom();
  auto x = [&](double u, double v) { return m.a * u + m.c * v + m.e - left; };
  auto y = [&](double u, double v) { return m.b * u + m.d * v + m.f - bottom; };
  corners = PageImageCorners{x(0, 1), y(0, 1), x(1, 1), y(1, 1), x(1, 0), y(1, 0), x(0, 0), y(0, 0)};
  return kOk;
}

// Decoding statuses pass through unchanged. A filter PoDoFo does not support maps to
// kUnsupportedImageFormat, and any other PoDoFo error maps to kPdfInvalidContent.
SdkStatus PdfPageImages::ExtractPageImage(int32_t number, RasterImage& image) const {
  const Placed* placed = impl_->Image(number);
  if (placed == nullptr) return kInvalidParameter;
  try {
    PixPtr pix;
    const SdkStatus status = DecodePdfImage(placed->image, impl_->doc->GetObjects(), pix);
    if (status != kOk) return status;
    RasterPages::Assign(image, std::move(pix));
  } catch (const PoDoFo::PdfError& e) {
    return e.GetError() == PoDoFo::ePdfError_UnsupportedFilter ? kUnsupportedImageFormat : kPdfInvalidContent;
  }
  return kOk;
}

}  // namespace zo::platform
