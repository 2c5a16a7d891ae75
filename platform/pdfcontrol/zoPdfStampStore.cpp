// zoPdfStampStore.cpp: PoDoFo behind the PDF control's stamps.
#include "platform/pdfcontrol/zoPdfStampStore.h"

#include <podofo/podofo.h>

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <unordered_set>

#include "foundation/text/zoException.h"
#include "platform/fonts/zoFontLookup.h"
#include "platform/pdfcontrol/zoPdfControl.h"

namespace zo::platform::pdfcontrol {
namespace {

// Page trees deeper than this are treated as damaged.
constexpr size_t kMaxTreeDepth = 64;
constexpr double kTwipsPerPoint = 20.0;
constexpr double kMaxFontSize = 10000.0;
// The visible box of a page that names none.
const PoDoFo::PdfRect kLetter(0, 0, 612, 792);

// Key on a form XObject's dictionary that holds the stamp's settings dictionary. AddStamp writes
// it and ReadStamps skips any form without it.
const PoDoFo::PdfName kStampKey("ZoStamp");
// Marks a content stream that draws one stamp. Its value is the form's name in the page's XObject
// resources, which ReadStamps and Unlink use to find the form.
const PoDoFo::PdfName kDoKey("ZoStampDo");
// Marks the two streams that enclose the page's own content. The value is kWrapOpen for the "q"
// stream and kWrapClose for the "Q" stream.
const PoDoFo::PdfName kWrapKey("ZoStampWrap");
const PoDoFo::PdfName kWrapOpen("Open");
const PoDoFo::PdfName kWrapClose("Close");

// Runs at most once per process, even when stores are built on several threads, and turns off
// PoDoFo's debug output and logging.
void QuietPoDoFo() {
  static std::once_flag once;
  std::call_once(once, [] {
    PoDoFo::PdfError::EnableDebug(false);
    PoDoFo::PdfError::EnableLogging(false);
  });
}

// Every parse or PoDoFo failure while reading or changing the document ends up as this one
// message.
[[noreturn]] void ThrowInvalid() { throw Exception(std::string(kMsgPdfInvalid)); }

PoDoFo::PdfString Utf8(const std::string& text) {
  return PoDoFo::PdfString(reinterpret_cast<const PoDoFo::pdf_utf8*>(text.c_str()));
}

ObjectId IdOf(const PoDoFo::PdfReference& ref) {
  return ObjectId{ref.ObjectNumber(), ref.GenerationNumber()};
}

PoDoFo::PdfReference RefOf(ObjectId id) { return PoDoFo::PdfReference(id.number, id.generation); }

// Packs a reference into one set key, with the object number above the 16 generation bits. For
// example, object 12 generation 0 gives 12 << 16 = 786432. CollectGarbage uses it.
uint64_t Key(const PoDoFo::PdfReference& ref) {
  return (static_cast<uint64_t>(ref.ObjectNumber()) << 16) | ref.GenerationNumber();
}

// The whole text must be an integer: "12a" and "" both give false. On success, value holds the
// parsed number.
bool ParseInt(std::string_view text, int32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// A page object and its chain of Pages ancestors. Inherited walks the chain to look up keys the
// page does not set itself.
struct PageSlot {
  PoDoFo::PdfObject* object = nullptr;
  std::vector<PoDoFo::PdfObject*> parents;  // root first
};

}  // namespace

// Splits on every comma, so "Arial,12," has an empty third field and fails. "Arial,12,700,1,0"
// gives Arial at size 12, bold (700 >= 600) and italic. The underline field is checked but not
// kept.
bool ParseTextFont(const std::string& textFont, FontChoice& choice) {
  std::vector<std::string_view> fields;
  std::string_view rest(textFont);
  for (;;) {
    const size_t comma = rest.find(',');
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // A bare "Arial" yields a single field and is rejected here, as is any text with more than five
  // fields.
  if (fields.size() < 2 || fields.size() > 5 || fields[0].empty()) return false;
  double size = 0;
  const auto [end, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), size);
  // The negated range test also rejects a NaN size, which from_chars can produce from "nan".
  if (error != std::errc() || end != fields[1].data() + fields[1].size() || !(size > 0 && size <= kMaxFontSize)) {
    return false;
  }
  int32_t weight = 400;
  int32_t italic = 0;
  int32_t underline = 0;
  if ((fields.size() > 2 && !ParseInt(fields[2], weight)) || (fields.size() > 3 && !ParseInt(fields[3], italic)) ||
      (fields.size() > 4 && !ParseInt(fields[4], underline))) {
    return false;
  }
  choice = FontChoice{std::string(fields[0]), size, weight >= 600, italic != 0};
  return true;
}

struct StampStore::Impl {
  // Destroyed in reverse: the document before the encoding its fonts use and the bytes it came from.
  std::string bytes;
  std::unique_ptr<PoDoFo::PdfIdentityEncoding> encoding;
  std::unique_ptr<PoDoFo::PdfMemDocument> doc;
  // Filled once by the constructor in page-tree order; the index is the 0-based page argument of
  // the public methods.
  std::vector<PageSlot> pages;
  // Cache of fonts created in this document, keyed by family plus bold and italic flags. The
  // pointers belong to doc.
  std::map<std::string, PoDoFo::PdfFont*> fonts;

  // The object a value refers to (one level), or the value itself. PoDoFo hands out mutable objects
  // from its const lookups, so the result is mutable here too.
  PoDoFo::PdfObject* Resolve(const PoDoFo::PdfObject* object) const {
    // Follows one reference only: a reference that points at another reference comes back as that
    // inner reference object.
    if (object != nullptr && object->IsReference()) return doc->GetObjects().GetObject(object->GetReference());
    return const_cast<PoDoFo::PdfObject*>(object);
  }

  // Depth-first walk of the page tree. A node with /Type /Page, or one without a Kids array, is a
  // leaf, and only leaves typed Page are recorded. Every other node goes onto parents while its
  // kids are walked, so each page keeps its ancestors. Kids that are direct objects rather than
  // references are skipped.
  void CollectPages(PoDoFo::PdfObject* node, std::vector<PoDoFo::PdfObject*>& parents,
                    std::set<PoDoFo::PdfReference>& visited) {
    // A node with more than kMaxTreeDepth ancestors is dropped silently, along with everything
    // below it; no error is raised.
    if (node == nullptr || !node->IsDictionary() || parents.size() > kMaxTreeDepth) return;
    // Each node is entered once, so a cycle or a node listed twice adds no page twice.
    if (!visited.insert(node->Reference()).second) return;
    const PoDoFo::PdfObject* type = node->GetDictionary().GetKey("Type");
    PoDoFo::PdfObject* kids = Resolve(node->GetDictionary().GetKey("Kids"));
    const bool isPage = type != nullptr && type->IsName() && type->GetName() == PoDoFo::PdfName("Page");
    if (isPage || kids == nullptr || !kids->IsArray()) {
      if (isPage) pages.push_back(PageSlot{node, parents});
      return;
    }
    parents.push_back(node);
    for (const PoDoFo::PdfObject& kid : kids->GetArray()) {
      if (kid.IsReference()) CollectPages(doc->GetObjects().GetObject(kid.GetReference()), parents, visited);
    }
    parents.pop_back();
  }

  // The value of an inheritable page key: the page's own, else the nearest ancestor's.
  PoDoFo::PdfObject* Inherited(const PageSlot& slot, const char* key) const {
    // The page's own value comes first, then the ancestors from nearest to root (the reverse of
    // how parents is stored). The result may still be a reference.
    if (PoDoFo::PdfObject* own = slot.object->GetDictionary().GetKey(key); own != nullptr) return own;
    for (auto it = slot.parents.rbegin(); it != slot.parents.rend(); ++it) {
      if (PoDoFo::PdfObject* value = (*it)->GetDictionary().GetKey(key); value != nullptr) return value;
    }
    return nullptr;
  }

  // Normalises the corners. For example, [612 792 0 0] becomes left 0, bottom 0, width 612, height
  // 792. A box that is not four finite numbers, or has zero width or height, gives false.
  bool ReadBox(const PageSlot& slot, const char* key, PoDoFo::PdfRect& box) const {
    const PoDoFo::PdfObject* value = Resolve(Inherited(slot, key));
    if (value == nullptr || !value->IsArray() || value->GetArray().size() != 4) return false;
    double v[4];
    for (size_t i = 0; i < 4; ++i) {
      const PoDoFo::PdfObject* n = Resolve(&value->GetArray()[i]);
      if (n == nullptr || !(n->IsNumber() || n->IsReal())) return false;
      v[i] = n->GetReal();
      if (!std::isfinite(v[i])) return false;
    }
    const double left = std::min(v[0], v[2]);
    const double bottom = std::min(v[1], v[3]);
    const double width = std::fabs(v[2] - v[0]);
    const double height = std::fabs(v[3] - v[1]);
    if (width <= 0 || height <= 0) return false;
    box = PoDoFo::PdfRect(left, bottom, width, height);
    return true;
  }

  PoDoFo::PdfRect VisibleBox(const PageSlot& slot) const {
    PoDoFo::PdfRect box;
    // CropBox is preferred over MediaBox. A page with neither usable box falls back to kLetter.
    if (ReadBox(slot, "CropBox", box) || ReadBox(slot, "MediaBox", box)) return box;
    return kLetter;
  }

  // The page's content streams as written in /Contents (a stream or an array of references).
  std::vector<PoDoFo::PdfObject> ContentParts(const PageSlot& slot) const {
    std::vector<PoDoFo::PdfObject> parts;
    PoDoFo::PdfObject* contents = slot.object->GetDictionary().GetKey("Contents");
    if (contents == nullptr) return parts;
    const PoDoFo::PdfObject* target = Resolve(contents);
    if (target != nullptr && target->IsArray()) {
      for (const PoDoFo::PdfObject& part : target->GetArray()) parts.push_back(part);
    } else {
      parts.push_back(*contents);
    }
    return parts;
  }

  // Only a name value counts as a mark; any other value under the key is ignored.
  const PoDoFo::PdfObject* MarkOf(const PoDoFo::PdfObject& part, const PoDoFo::PdfName& key) const {
    const PoDoFo::PdfObject* stream = Resolve(&part);
    if (stream == nullptr || !stream->IsDictionary()) return nullptr;
    const PoDoFo::PdfObject* mark = stream->GetDictionary().GetKey(key);
    return mark != nullptr && mark->IsName() ? mark : nullptr;
  }

  bool IsWrap(const PoDoFo::PdfObject& part, const PoDoFo::PdfName& which) const {
    const PoDoFo::PdfObject* mark = MarkOf(part, kWrapKey);
    return mark != nullptr && mark->GetName() == which;
  }

  // Always writes a direct array, even for one part, replacing a reference to an array or stream.
  // An empty list removes /Contents entirely.
  void SetContents(PageSlot& slot, const std::vector<PoDoFo::PdfObject>& parts) {
    PoDoFo::PdfDictionary& dict = slot.object->GetDictionary();
    if (parts.empty()) {
      dict.RemoveKey("Contents");
      return;
    }
    PoDoFo::PdfArray array;
    for (const auto& part : parts) array.push_back(part);
    dict.AddKey("Contents", array);
  }

  // The XObject dictionary the page's resources hold, or null.
  PoDoFo::PdfObject* XObjects(const PageSlot& slot) const {
    PoDoFo::PdfObject* resources = Resolve(Inherited(slot, "Resources"));
    if (resources == nullptr || !resources->IsDictionary()) return nullptr;
    PoDoFo::PdfObject* xobjects = Resolve(resources->GetDictionary().GetKey("XObject"));
    return xobjects != nullptr && xobjects->IsDictionary() ? xobjects : nullptr;
  }

  // The page's XObject dictionary, made when missing. Inherited resources become the page's own first
  // (the same dictionary, referenced or copied), so the new name lands where the page looks.
  PoDoFo::PdfDictionary& OwnXObjects(PageSlot& slot) {
    PoDoFo::PdfDictionary& page = slot.object->GetDictionary();
    if (!page.HasKey("Resources")) {
      const PoDoFo::PdfObject* inherited = Inherited(slot, "Resources");
      // An inherited reference is copied as a reference, so the dictionary stays shared and a name
      // added later is visible to every page that shares it.
      page.AddKey("Resources", inherited != nullptr ? *inherited : PoDoFo::PdfObject(PoDoFo::PdfDictionary()));
    }
    PoDoFo::PdfObject* resources = Resolve(page.GetKey("Resources"));
    // A Resources entry that is not a dictionary is replaced with an empty one, so whatever it
    // held is dropped.
    if (resources == nullptr || !resources->IsDictionary()) {
      page.AddKey("Resources", PoDoFo::PdfDictionary());
      resources = page.GetKey("Resources");
    }
    PoDoFo::PdfObject* xobjects = Resolve(resources->GetDictionary().GetKey("XObject"));
    if (xobjects == nullptr || !xobjects->IsDictionary()) {
      resources->GetDictionary().AddKey("XObject", PoDoFo::PdfDictionary());
      xobjects = resources->GetDictionary().GetKey("XObject");
    }
    return xobjects->GetDictionary();
  }

  PoDoFo::PdfObject* NewStream(const std::string& content, const PoDoFo::PdfName& key, const PoDoFo::PdfName& value) {
    PoDoFo::PdfObject* stream = doc->GetObjects().CreateObject();
    stream->GetDictionary().AddKey(key, value);
    stream->GetStream()->Set(content.data(), static_cast<PoDoFo::pdf_long>(content.size()));
    return stream;
  }

  // Wraps the page's own content (all but the stamps at its end) in q ... Q unless it is wrapped already.
  void EnsureWrapped(PageSlot& slot) {
    std::vector<PoDoFo::PdfObject> parts = ContentParts(slot);
    size_t own = parts.size();
    while (own > 0 && MarkOf(parts[own - 1], kDoKey) != nullptr) --own;
    if (own == 0 || (IsWrap(parts[0], kWrapOpen) && IsWrap(parts[own - 1], kWrapClose))) return;
    std::vector<PoDoFo::PdfObject> wrapped;
    wrapped.reserve(parts.size() + 2);
    wrapped.emplace_back(NewStream("q\n", kWrapKey, kWrapOpen)->Reference());
    wrapped.insert(wrapped.end(), parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(own));
    wrapped.emplace_back(NewStream("\nQ\n", kWrapKey, kWrapClose)->Reference());
    wrapped.insert(wrapped.end(), parts.begin() + static_cast<std::ptrdiff_t>(own), parts.end());
    SetContents(slot, wrapped);
  }

  // The cache key is, for example, "Arial|bi" for bold italic or "Arial|rn" for regular. Size is
  // not part of the key, so one font object serves every size. One identity encoding is created on
  // first use and shared by all fonts, which is why it must outlive doc. A failed lookup or
  // creation throws before anything is cached.
  PoDoFo::PdfFont* Font(const FontChoice& choice) {
    const std::string key = choice.family + (choice.bold ? "|b" : "|r") + (choice.italic ? "i" : "n");
    if (const auto it = fonts.find(key); it != fonts.end()) return it->second;
    const FoundFontFace face = FindFontFace(choice.family, choice.bold, choice.italic);
    if (face.status != FontLookupStatus::kFound)
      throw Exception(std::string(kMsgPdfFontNotFound) + choice.family + ")");
    if (!encoding) encoding = std::make_unique<PoDoFo::PdfIdentityEncoding>(0, 0xffff, false);
    PoDoFo::PdfFont* font = doc->CreateFontSubset(face.family.c_str(), choice.bold, choice.italic, false, encoding.get(),
                                                  face.file.c_str());
    if (font == nullptr) throw Exception(std::string(kMsgPdfFontNotFound) + choice.family + ")");
    fonts.emplace(key, font);
    return font;
  }
};

// Order: load the bytes, refuse encryption, then collect the pages. The bytes live in Impl because
// the document is loaded from that buffer.
StampStore::StampStore(std::string bytes) : impl_(std::make_unique<Impl>()) {
  QuietPoDoFo();
  Impl& d = *impl_;
  d.bytes = std::move(bytes);
  try {
    d.doc = std::make_unique<PoDoFo::PdfMemDocument>();
    d.doc->LoadFromBuffer(d.bytes.data(), static_cast<long>(d.bytes.size()), false);
  } catch (const PoDoFo::PdfError& e) {
    // A wrong password is reported as encryption. Every other PoDoFo or standard exception while
    // loading becomes "invalid".
    if (e.GetError() == PoDoFo::ePdfError_InvalidPassword) throw Exception(std::string(kMsgPdfEncrypted));
    ThrowInvalid();
  } catch (const std::exception&) {
    ThrowInvalid();
  }
  // A document that loads but is still encrypted is refused as well.
  if (d.doc->GetEncrypted()) throw Exception(std::string(kMsgPdfEncrypted));
  try {
    std::vector<PoDoFo::PdfObject*> parents;
    std::set<PoDoFo::PdfReference> visited;
    PoDoFo::PdfObject* catalog = d.doc->GetCatalog();
    // A missing catalog or /Pages entry leaves root null, which yields zero pages rather than an
    // error.
    PoDoFo::PdfObject* root = catalog == nullptr ? nullptr : d.Resolve(catalog->GetDictionary().GetKey("Pages"));
    d.CollectPages(root, parents, visited);
  } catch (const PoDoFo::PdfError&) {
    ThrowInvalid();
  }
}

StampStore::~StampStore() = default;

int32_t StampStore::PageCount() const noexcept { return static_cast<int32_t>(impl_->pages.size()); }

// pages.at throws std::out_of_range for a page outside the list; a negative page casts to a huge
// index. A page without an XObject dictionary reads as having no stamps, even if marked streams
// exist.
std::vector<StoredStamp> StampStore::ReadStamps(int32_t page) const {
  const Impl& d = *impl_;
  const PageSlot& slot = d.pages.at(static_cast<size_t>(page));
  std::vector<StoredStamp> stamps;
  try {
    const PoDoFo::PdfObject* xobjects = d.XObjects(slot);
    if (xobjects == nullptr) return stamps;
    for (const PoDoFo::PdfObject& part : d.ContentParts(slot)) {
      const PoDoFo::PdfObject* mark = d.MarkOf(part, kDoKey);
      // Only marked parts that are references count, since the reference becomes the invocation
      // that Unlink matches on.
      if (mark == nullptr || !part.IsReference()) continue;
      const PoDoFo::PdfObject* form = d.Resolve(xobjects->GetDictionary().GetKey(mark->GetName()));
      const PoDoFo::PdfObject* info = form != nullptr && form->IsDictionary()
                                          ? d.Resolve(form->GetDictionary().GetKey(kStampKey))
                                          : nullptr;
      if (info == nullptr || !info->IsDictionary()) continue;
      const PoDoFo::PdfDictionary& dict = info->GetDictionary();
      auto text = [&](const char* key) -> std::string {
        const PoDoFo::PdfObject* v = dict.GetKey(key);
        return v != nullptr && (v->IsString() || v->IsHexString()) ? v->GetString().GetStringUtf8() : std::string();
      };
      // Missing or non-numeric keys read as 0. Values are rounded half away from zero, so 12.5
      // becomes 13. Anything beyond ±2147483647 also reads as 0.
      auto number = [&](const char* key) -> int32_t {
        const PoDoFo::PdfObject* v = dict.GetKey(key);
        if (v == nullptr || !(v->IsNumber() || v->IsReal())) return 0;
        const double x = std::round(v->GetReal());
        return std::isfinite(x) && std::fabs(x) <= INT32_MAX ? static_cast<int32_t>(x) : 0;
      };
      StoredStamp stamp;
      stamp.settings = StampSettings{text("Name"),    text("Text"),          text("TextFont"),
                                     text("TextColor"), number("Left"),      number("Top"),
                                     number("TextAngle"), number("BorderWidth"), number("TextRenderingMode")};
      stamp.invocation = IdOf(part.GetReference());
      stamps.push_back(std::move(stamp));
    }
  } catch (const PoDoFo::PdfError&) {
    ThrowInvalid();
  }
  return stamps;
}

// Drops every /Contents entry whose reference equals invocation, then removes the form's name,
// taken from that stream's mark, from the XObject dictionary the page resolves. The wrap streams
// stay on the page.
void StampStore::Unlink(int32_t page, ObjectId invocation) {
  Impl& d = *impl_;
  PageSlot& slot = d.pages.at(static_cast<size_t>(page));
  const PoDoFo::PdfReference ref = RefOf(invocation);
  try {
    std::vector<PoDoFo::PdfObject> parts = d.ContentParts(slot);
    std::vector<PoDoFo::PdfObject> kept;
    kept.reserve(parts.size());
    std::optional<PoDoFo::PdfName> formName;
    for (const auto& part : parts) {
      if (part.IsReference() && part.GetReference() == ref) {
        if (const PoDoFo::PdfObject* mark = d.MarkOf(part, kDoKey); mark != nullptr) formName = mark->GetName();
        continue;
      }
      kept.push_back(part);
    }
    // If nothing matched, /Contents is left exactly as written instead of being rewritten as a
    // direct array.
    if (kept.size() == parts.size()) return;
    d.SetContents(slot, kept);
    if (PoDoFo::PdfObject* xobjects = d.XObjects(slot); xobjects != nullptr && formName) {
      xobjects->GetDictionary().RemoveKey(*formName);
    }
  } catch (const PoDoFo::PdfError&) {
    ThrowInvalid();
  }
}

// Mark and sweep. Starting from the trailer and the cached fonts, it follows references,
// dictionary values (stream dictionaries included) and array items. Each reference is followed
// only once. Every object not reached is then removed and deleted.
void StampStore::CollectGarbage() {
  Impl& d = *impl_;
  PoDoFo::PdfVecObjects& objects = d.doc->GetObjects();
  std::unordered_set<uint64_t> reached;
  std::vector<const PoDoFo::PdfObject*> pending{d.doc->GetTrailer()};
  // The fonts made for this document are written (and their parts made) only when it is written.
  for (const auto& [key, font] : d.fonts) pending.push_back(font->GetObject());
  try {
    while (!pending.empty()) {
      const PoDoFo::PdfObject* object = pending.back();
      pending.pop_back();
      if (object->IsReference()) {
        if (!reached.insert(Key(object->GetReference())).second) continue;
        if (const PoDoFo::PdfObject* target = objects.GetObject(object->GetReference()); target != nullptr) {
          pending.push_back(target);
        }
      } else if (object->IsDictionary()) {
        for (const auto& [name, value] : object->GetDictionary().GetKeys()) pending.push_back(value);
      } else if (object->IsArray()) {
        for (const auto& value : object->GetArray()) pending.push_back(&value);
      }
    }
  } catch (const PoDoFo::PdfError&) {
    ThrowInvalid();
  }
  // The font objects were pushed as objects rather than references, so their own keys are added
  // here. Without this, the sweep would remove them.
  for (const auto& [key, font] : d.fonts) reached.insert(Key(font->GetObject()->Reference()));
  std::vector<PoDoFo::PdfReference> unreached;
  // References are gathered first so that removal does not change the list being iterated.
  for (const PoDoFo::PdfObject* object : objects) {
    if (reached.count(Key(object->Reference())) == 0) unreached.push_back(object->Reference());
  }
  for (const auto& ref : unreached) std::unique_ptr<PoDoFo::PdfObject> removed(objects.RemoveObject(ref));
}

// The font is resolved first, so a missing font throws before the page changes. Then the form is
// painted and given its settings, named in the page's own XObjects, and its drawing stream
// appended after the wrap.
void StampStore::AddStamp(int32_t page, const StampSettings& settings, const FontChoice& choice) {
  Impl& d = *impl_;
  PageSlot& slot = d.pages.at(static_cast<size_t>(page));
  try {
    PoDoFo::PdfFont* face = d.Font(choice);
    const PoDoFo::PdfRect box = d.VisibleBox(slot);
    // The form spans the page's visible box, so stamp coordinates are relative to that box.
    PoDoFo::PdfXObject form(box, d.doc.get(), "ZoStamp");
    {
      uint32_t colour = 0;  // a stored colour that is no hex number draws black
      // A failed or out-of-range parse leaves colour 0, which draws black. For example, "0000FF"
      // gives red 0, green 0, blue 1.
      std::from_chars(settings.textColor.data(), settings.textColor.data() + settings.textColor.size(), colour, 16);
      const double red = ((colour >> 16) & 0xFF) / 255.0;
      const double green = ((colour >> 8) & 0xFF) / 255.0;
      const double blue = (colour & 0xFF) / 255.0;
      // textAngle is in tenths of a degree: 900 becomes 90° (π/2).
      const double radians = settings.textAngle / 10.0 * std::numbers::pi / 180.0;
      const double x = box.GetLeft() + settings.left / kTwipsPerPoint;
      // left and top are twips measured from the box's top-left corner. PDF y grows upward, so
      // with box 0 0 612 792, left 1440 and top 2880, x = 72 and y = 792 − 144 = 648.
      const double y = box.GetBottom() + box.GetHeight() - settings.top / kTwipsPerPoint;
      PoDoFo::PdfPainter painter;
      painter.SetPage(&form);
      painter.SetColor(red, green, blue);
      painter.SetStrokingColor(red, green, blue);
      painter.SetStrokeWidth(settings.borderWidth);
      // The cached font is shared across sizes, so its size is set just before this drawing.
      face->SetFontSize(static_cast<float>(choice.size));
      painter.SetFont(face);
      // Modes outside 0 to 7 draw as 0, but the stored value below keeps the setting exactly as
      // given.
      const int32_t mode = settings.renderingMode >= 0 && settings.renderingMode <= 7 ? settings.renderingMode : 0;
      painter.SetTextRenderingMode(static_cast<PoDoFo::EPdfTextRenderingMode>(mode));
      // Rotates counterclockwise about (x, y), so the text drawn at (0, 0) turns around its anchor
      // point.
      painter.SetTransformationMatrix(std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), x, y);
      if (!settings.text.empty()) painter.DrawText(0, 0, Utf8(settings.text));
      // Writes the painted operators into the form before its dictionary is extended below.
      painter.FinishPage();
    }
    PoDoFo::PdfDictionary info;
    info.AddKey("Name", Utf8(settings.name));
    info.AddKey("Text", Utf8(settings.text));
    info.AddKey("TextFont", Utf8(settings.textFont));
    info.AddKey("TextColor", Utf8(settings.textColor));
    info.AddKey("Left", static_cast<PoDoFo::pdf_int64>(settings.left));
    info.AddKey("Top", static_cast<PoDoFo::pdf_int64>(settings.top));
    info.AddKey("TextAngle", static_cast<PoDoFo::pdf_int64>(settings.textAngle));
    info.AddKey("BorderWidth", static_cast<PoDoFo::pdf_int64>(settings.borderWidth));
    info.AddKey("TextRenderingMode", static_cast<PoDoFo::pdf_int64>(settings.renderingMode));
    form.GetObject()->GetDictionary().AddKey(kStampKey, info);

    // The form's generated identifier becomes its key in the page's own XObject dictionary. The
    // same name is later used in the drawing stream and its mark.
    d.OwnXObjects(slot).AddKey(form.GetIdentifier(), form.GetObject()->Reference());
    // Wrapping comes first, so the new stream lands after the Close stream and after any earlier
    // stamps.
    d.EnsureWrapped(slot);
    std::vector<PoDoFo::PdfObject> parts = d.ContentParts(slot);
    const std::string draw = "q /" + form.GetIdentifier().GetName() + " Do Q\n";
    parts.emplace_back(d.NewStream(draw, kDoKey, form.GetIdentifier())->Reference());
    d.SetContents(slot, parts);
  } catch (const PoDoFo::PdfError&) {
    ThrowInvalid();
  }
}

// Writes the whole document to memory. Only device.GetLength() bytes of the buffer are valid.
// Unlinked objects are written too unless CollectGarbage ran first.
std::string StampStore::Write() {
  Impl& d = *impl_;
  PoDoFo::PdfRefCountedBuffer buffer;
  try {
    PoDoFo::PdfOutputDevice device(&buffer);
    d.doc->Write(&device);
    return std::string(buffer.GetBuffer(), device.GetLength());
  } catch (const PoDoFo::PdfError&) {
    throw Exception(std::string(kMsgPdfCannotWrite));
  }
}

}  // namespace zo::platform::pdfcontrol
