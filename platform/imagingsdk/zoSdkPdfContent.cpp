// zoSdkPdfContent.cpp: what a page's content streams show (text, shapes, images), read with PoDoFo's
// content tokenizer.
#include <podofo/podofo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkPdfImpl.h"
#include "platform/imagingsdk/zoSdkPdfMatrix.h"
#include "platform/imagingsdk/zoSdkPdfStreams.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Forms drawing forms deeper than this are not entered.
constexpr int kMaxFormDepth = 12;

using Matrix = pdf_internal::PdfMatrix;
using pdf_internal::ReadMatrix;
using pdf_internal::Then;

// Strings written in parentheses and in hex both come back as text operands.
bool IsText(const PoDoFo::PdfVariant& v) { return v.IsString() || v.IsHexString(); }

// One walk fills this. text turns true at the first non-empty string shown. shape turns true at a
// painting operator. images gets one entry per painted image, in drawing order. textUtf8 is only
// filled when the walker wants text.
struct PageFacts {
  bool text = false;
  bool shape = false;
  std::vector<std::pair<double, double>> images;  // drawn width and height in user space units
  std::string textUtf8;
};

// A fresh walker serves each ReadPage call. The encodings it builds live in encodings_ for the
// walker's lifetime, so the FontCodes pointers it hands out stay valid for the whole walk,
// including nested forms.
class ContentWalker {
 public:
  ContentWalker(PoDoFo::PdfMemDocument& doc, bool wantText, PageFacts& facts)
      : doc_(doc), wantText_(wantText), facts_(facts) {}

  // Operands pile up until a keyword arrives, and every keyword clears them. The saved stack and
  // the current font are local to each call. A form therefore starts with no font, and its q/Q
  // cannot unbalance the caller's stack. A Q with nothing saved is ignored.
  void Walk(PoDoFo::PdfContentsTokenizer& tokens, PoDoFo::PdfObject* resources, Matrix ctm, int depth) {
    std::vector<Matrix> saved;
    std::vector<PoDoFo::PdfVariant> operands;
    FontCodes font;
    PoDoFo::EPdfContentsType type{};
    const char* keyword = nullptr;
    PoDoFo::PdfVariant value;
    while (tokens.ReadNext(type, keyword, value)) {
      if (type == PoDoFo::ePdfContentsType_Variant) {
        operands.push_back(value);
        continue;
      }
      // An inline image is painted into the unit square under the current matrix, just like an
      // image XObject.
      if (type == PoDoFo::ePdfContentsType_ImageData) {
        facts_.images.push_back(Scale(ctm));
        operands.clear();
        continue;
      }
      const std::string_view op(keyword);
      if (op == "q") {
        saved.push_back(ctm);
      } else if (op == "Q") {
        if (!saved.empty()) {
          ctm = saved.back();
          saved.pop_back();
        }
      } else if (op == "cm" && operands.size() == 6) {
        // Exactly six operands are required. If they do not read as a matrix, ctm stays unchanged.
        if (Matrix m; ReadMatrix(operands.begin(), m)) ctm = Then(m, ctm);
      } else if (op == "Tf" && !operands.empty() && operands.front().IsName()) {
        font = FontOf(resources, operands.front().GetName());
      } else if (op == "Tj" || op == "'" || op == "\"") {
        // For ' and " the string is the last operand; " puts its two spacing numbers before it.
        if (!operands.empty() && IsText(operands.back())) ShowText(operands.back().GetString(), font);
      } else if (op == "TJ") {
        if (!operands.empty() && operands.back().IsArray()) {
          // TJ arrays mix strings with numeric position adjustments, and only the strings are
          // shown.
          for (const PoDoFo::PdfObject& part : operands.back().GetArray()) {
            if (IsText(part)) ShowText(part.GetString(), font);
          }
        }
      } else if (op == "ET") {
        // A line feed is only owed when text has already been gathered, so the result never starts
        // with one.
        lineBreak_ = !facts_.textUtf8.empty();
      } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" ||
                 op == "b" || op == "b*" || op == "sh") {
        facts_.shape = true;
      } else if (op == "Do" && !operands.empty() && operands.front().IsName()) {
        DrawObject(resources, operands.front().GetName(), ctm, depth);
      }
      operands.clear();
    }
  }

 private:
  // An image fills the unit square, so its drawn width is the length of the transformed x axis (a,
  // b) and its height that of the y axis (c, d). For example, cm 200 0 0 100 gives (200, 100), and
  // the same size turned by 90° (0 200 -100 0) still gives (200, 100).
  static std::pair<double, double> Scale(const Matrix& m) {
    return {std::hypot(m.a, m.b), std::hypot(m.c, m.d)};
  }

  // Follows at most eight references. A longer chain comes back still a reference, and the
  // callers' IsDictionary checks then reject it.
  PoDoFo::PdfObject* Resolve(PoDoFo::PdfObject* object) {
    for (int hops = 0; object != nullptr && object->IsReference() && hops < 8; ++hops) {
      object = doc_.GetObjects().GetObject(object->GetReference());
    }
    return object;
  }

  // The entry name of the resources' category (Font, XObject), or nullptr.
  PoDoFo::PdfObject* Resource(PoDoFo::PdfObject* resources, const char* category, const PoDoFo::PdfName& name) {
    // The resources dictionary, the category and the entry may each be indirect, so each is
    // resolved.
    resources = Resolve(resources);
    if (resources == nullptr || !resources->IsDictionary()) return nullptr;
    PoDoFo::PdfObject* group = Resolve(resources->GetDictionary().GetKey(category));
    if (group == nullptr || !group->IsDictionary()) return nullptr;
    return Resolve(group->GetDictionary().GetKey(name));
  }

  // The font and the encoding that maps its codes to Unicode. A composite font's own ToUnicode map
  // is read here: PoDoFo gives such fonts an identity encoding that ignores it.
  struct FontCodes {
    PoDoFo::PdfFont* font = nullptr;
    const PoDoFo::PdfEncoding* encoding = nullptr;
  };

  // Without wantText no font is loaded, because ShowText then needs only to know that something
  // was shown. Results are cached per font dictionary, failures included, so a damaged font is
  // tried once per walk.
  FontCodes FontOf(PoDoFo::PdfObject* resources, const PoDoFo::PdfName& name) {
    if (!wantText_) return {};
    PoDoFo::PdfObject* object = Resource(resources, "Font", name);
    if (object == nullptr || !object->IsDictionary()) return {};
    const auto known = fonts_.find(object);
    if (known != fonts_.end()) return known->second;
    FontCodes codes;
    try {
      codes.font = doc_.GetFont(object);
      codes.encoding = codes.font != nullptr ? codes.font->GetEncoding() : nullptr;
      const PoDoFo::PdfObject* subtype = object->GetDictionary().GetKey("Subtype");
      PoDoFo::PdfObject* toUnicode = Resolve(object->GetDictionary().GetKey("ToUnicode"));
      if (subtype != nullptr && subtype->IsName() && subtype->GetName() == PoDoFo::PdfName("Type0") &&
          toUnicode != nullptr && toUnicode->HasStream()) {
        // An identity encoding over two-byte codes 0..0xffff that takes its Unicode mapping from
        // the font's ToUnicode stream.
        encodings_.push_back(std::make_unique<PoDoFo::PdfIdentityEncoding>(0, 0xffff, false, toUnicode));
        codes.encoding = encodings_.back().get();
      }
    } catch (const PoDoFo::PdfError&) {
      // A font that fails to load leaves no encoding, and its strings fall back to Latin-1 bytes.
      codes = FontCodes{};
    }
    fonts_[object] = codes;
    return codes;
  }

  // An empty string does not count as text, but any other string does, whether or not text is
  // being gathered.
  void ShowText(const PoDoFo::PdfString& shown, const FontCodes& font) {
    if (shown.GetLength() == 0) return;
    facts_.text = true;
    if (!wantText_) return;
    if (lineBreak_) facts_.textUtf8 += '\n';
    lineBreak_ = false;
    if (font.encoding != nullptr) {
      try {
        const PoDoFo::PdfString unicode = font.encoding->ConvertToUnicode(shown, font.font);
        if (unicode.IsValid()) {
          facts_.textUtf8 += unicode.GetStringUtf8();
          return;
        }
      } catch (const PoDoFo::PdfError&) {
        // Shown as its bytes below.
      }
    }
    // Without a known encoding each byte stands for the Latin-1 character of its value.
    for (PoDoFo::pdf_long i = 0; i < shown.GetLength(); ++i) {
      const auto byte = static_cast<unsigned char>(shown.GetString()[i]);
      if (byte < 0x80) {
        facts_.textUtf8 += static_cast<char>(byte);
      } else {
        facts_.textUtf8 += static_cast<char>(0xC0 | (byte >> 6));
        facts_.textUtf8 += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
  }

  // An image records the matrix in force at Do. A form is walked under its own Matrix followed by
  // the current one. forms_ holds only the forms on the current path and is emptied on the way
  // out. A form drawn twice in turn is therefore walked and counted twice, while one that draws
  // itself stops.
  void DrawObject(PoDoFo::PdfObject* resources, const PoDoFo::PdfName& name, const Matrix& ctm, int depth) {
    PoDoFo::PdfObject* object = Resource(resources, "XObject", name);
    if (object == nullptr || !object->IsDictionary()) return;
    const PoDoFo::PdfObject* subtype = object->GetDictionary().GetKey("Subtype");
    if (subtype == nullptr || !subtype->IsName()) return;
    if (subtype->GetName() == PoDoFo::PdfName("Image")) {
      facts_.images.push_back(Scale(ctm));
      return;
    }
    // Forms past the depth limit, and forms without content, add nothing.
    if (subtype->GetName() != PoDoFo::PdfName("Form") || depth >= kMaxFormDepth || !object->HasStream()) return;
    if (!forms_.insert(object).second) return;
    Matrix formCtm = ctm;
    const PoDoFo::PdfObject* matrix = Resolve(object->GetDictionary().GetKey("Matrix"));
    Matrix m;
    if (matrix != nullptr && matrix->IsArray() && matrix->GetArray().size() == 6 &&
        ReadMatrix(matrix->GetArray().begin(), m)) {
      formCtm = Then(m, ctm);
    }
    // A form without its own Resources uses those of whatever drew it.
    PoDoFo::PdfObject* own = object->GetDictionary().GetKey("Resources");
    const std::string content = PdfStreamBytes(object, true);
    PoDoFo::PdfContentsTokenizer tokens(content.data(), static_cast<long>(content.size()));
    Walk(tokens, own != nullptr ? own : resources, formCtm, depth + 1);
    forms_.erase(object);
  }

  PoDoFo::PdfMemDocument& doc_;
  const bool wantText_;
  PageFacts& facts_;
  // A text object ended; the next shown text starts a new line.
  bool lineBreak_ = false;  // a text object ended: the next text starts a line
  // Per-walk caches keyed by the font dictionary object.
  std::map<PoDoFo::PdfObject*, FontCodes> fonts_;
  std::vector<std::unique_ptr<PoDoFo::PdfIdentityEncoding>> encodings_;
  // The forms currently being walked, to stop loops.
  std::set<PoDoFo::PdfObject*> forms_;
};

// The facts of the page; false when its content cannot be read (a page without content has none).
bool ReadPage(PoDoFo::PdfMemDocument& doc, const pdf_internal::PageSlot& slot, bool wantText, PageFacts& facts) {
  // A page without Contents reads successfully, with every fact false or empty.
  if (!slot.object->GetDictionary().HasKey("Contents")) return true;
  try {
    // The page is built with its parent nodes, so resources it inherits from the page tree are
    // found.
    PoDoFo::PdfPage page(slot.object, slot.parents);
    PoDoFo::PdfContentsTokenizer tokens(&page);
    ContentWalker walker(doc, wantText, facts);
    walker.Walk(tokens, page.GetResources(), Matrix{}, 0);
  } catch (const PoDoFo::PdfError&) {
    return false;
  }
  return true;
}

}  // namespace

// Each of these queries re-reads the selected page; nothing is cached between calls.
bool PdfDocument::PageHasText() const {
  const Impl& d = *impl_;
  PageFacts facts;
  if (!d.doc || d.pages.empty()) return false;
  // Content that cannot be read may hold anything: it counts as text, so the page is never blank.
  return !ReadPage(*d.doc, d.pages[d.selected], false, facts) || facts.text;
}

bool PdfDocument::PageHasShape() const {
  const Impl& d = *impl_;
  PageFacts facts;
  // Unlike PageHasText, an unreadable page reports no shape.
  return d.doc && !d.pages.empty() && ReadPage(*d.doc, d.pages[d.selected], false, facts) && facts.shape;
}

int32_t PdfDocument::GetPageImageCount() const {
  const Impl& d = *impl_;
  PageFacts facts;
  // An unreadable page reports no images.
  if (!d.doc || d.pages.empty() || !ReadPage(*d.doc, d.pages[d.selected], false, facts)) return 0;
  return static_cast<int32_t>(facts.images.size());
}

SdkStatus PdfDocument::GetPageImageSize(int32_t index, float& width, float& height) const {
  const Impl& d = *impl_;
  PageFacts facts;
  if (!d.doc || d.pages.empty()) return kWrongState;
  if (!ReadPage(*d.doc, d.pages[d.selected], false, facts)) return kPdfInvalidContent;
  // index counts from 0 over the images in drawing order.
  if (index < 0 || static_cast<size_t>(index) >= facts.images.size()) return kInvalidParameter;
  // The sizes are gathered in user space units, and dividing by d.Scale() gives them in the
  // measurement unit set.
  width = static_cast<float>(facts.images[static_cast<size_t>(index)].first / d.Scale());
  height = static_cast<float>(facts.images[static_cast<size_t>(index)].second / d.Scale());
  return kOk;
}

SdkStatus PdfDocument::GetPageText(std::string& textUtf8) const {
  const Impl& d = *impl_;
  PageFacts facts;
  if (!d.doc || d.pages.empty()) return kWrongState;
  // This is the only query that asks for text, so fonts are only loaded here.
  if (!ReadPage(*d.doc, d.pages[d.selected], true, facts)) return kPdfInvalidContent;
  textUtf8 = std::move(facts.textUtf8);
  return kOk;
}

}  // namespace zo::platform
