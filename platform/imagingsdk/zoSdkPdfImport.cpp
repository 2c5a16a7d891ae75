// zoSdkPdfImport.cpp: pages of another document appended or drawn as forms. Objects are copied under
// new numbers by ObjectCopier rather than by PoDoFo's own document append, which numbers the copies
// from the count of loaded objects and so reuses numbers of documents with object streams.
#include <podofo/podofo.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkPdfCopy.h"
#include "platform/imagingsdk/zoSdkPdfImpl.h"
#include "platform/imagingsdk/zoSdkPdfStreams.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using pdf_internal::InheritedKey;
using pdf_internal::ObjectCopier;
using pdf_internal::PageSlot;

// The keys a page may take from its parents; an appended page gets them written into itself.
constexpr const char* kInheritable[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

PoDoFo::PdfArray RectArray(double a, double b, double c, double d) {
  PoDoFo::PdfArray array;
  for (const double v : {a, b, c, d}) array.push_back(PoDoFo::PdfVariant(v));
  return array;
}

// The page's dictionary as an appended page takes it: without its parent, with what it inherits.
PoDoFo::PdfDictionary StandAlonePage(const PageSlot& slot) {
  PoDoFo::PdfDictionary dict = slot.object->GetDictionary();
  dict.RemoveKey("Parent");
  for (const char* key : kInheritable) {
    if (dict.HasKey(key)) continue;
    if (const PoDoFo::PdfObject* given = InheritedKey(slot, key); given != nullptr) dict.AddKey(key, *given);
  }
  // A page without a size of its own or inherited is shown on letter paper; so it stays.
  if (!dict.HasKey("MediaBox")) dict.AddKey("MediaBox", RectArray(0, 0, 612, 792));
  if (!dict.HasKey("Resources")) dict.AddKey("Resources", PoDoFo::PdfDictionary());
  return dict;
}

// Appends the outline items of source (their copies) after those of this document.
void AppendOutlines(PoDoFo::PdfMemDocument& target, PoDoFo::PdfMemDocument& source, ObjectCopier& copier) {
  PoDoFo::PdfObject* from = source.GetCatalog()->GetIndirectKey("Outlines");
  if (from == nullptr || !from->IsDictionary() || !from->GetDictionary().HasKey("First")) return;
  PoDoFo::PdfObject* into = target.GetCatalog()->GetIndirectKey("Outlines");
  if (into == nullptr || !into->IsDictionary()) {
    PoDoFo::PdfDictionary root;
    root.AddKey("Type", PoDoFo::PdfName("Outlines"));
    into = target.GetObjects().CreateObject(root);
    target.GetCatalog()->GetDictionary().AddKey("Outlines", into->Reference());
  }
  copier.Map(from->Reference(), into->Reference());
  const PoDoFo::PdfVariant first = copier.Copy(*from->GetDictionary().GetKey("First"));
  const PoDoFo::PdfObject* lastKey = from->GetDictionary().GetKey("Last");
  const PoDoFo::PdfVariant last = lastKey != nullptr ? copier.Copy(*lastKey) : first;
  if (!first.IsReference() || !last.IsReference()) return;

  PoDoFo::PdfDictionary& root = into->GetDictionary();
  PoDoFo::PdfObject* previous = root.HasKey("Last") ? into->GetIndirectKey("Last") : nullptr;
  if (previous != nullptr && previous->IsDictionary()) {
    previous->GetDictionary().AddKey("Next", first);
    target.GetObjects().GetObject(first.GetReference())->GetDictionary().AddKey("Prev", previous->Reference());
  } else {
    root.AddKey("First", first);
  }
  root.AddKey("Last", last);
  const PoDoFo::PdfObject* ownCount = root.GetKey("Count");
  const PoDoFo::PdfObject* addedCount = from->GetDictionary().GetKey("Count");
  const int64_t own = ownCount != nullptr && ownCount->IsNumber() ? std::abs(ownCount->GetNumber()) : 0;
  const int64_t added = addedCount != nullptr && addedCount->IsNumber() ? std::abs(addedCount->GetNumber()) : 0;
  if (own + added > 0) root.AddKey("Count", static_cast<PoDoFo::pdf_int64>(own + added));
}

}  // namespace

SdkStatus PdfDocument::AppendDocument(const PdfDocument& other) {
  Impl& d = *impl_;
  const Impl& o = *other.impl_;
  if (!d.doc || !o.doc) return kWrongState;
  try {
    // The pages become the last kids of the tree's root, whose count is set from the pages there are
    // rather than trusted.
    PoDoFo::PdfObject* root = d.doc->GetCatalog()->GetIndirectKey("Pages");
    PoDoFo::PdfObject* kids = root == nullptr ? nullptr : root->GetIndirectKey("Kids");
    if (kids == nullptr || !kids->IsArray()) return kPdfInvalidContent;
    PoDoFo::PdfVecObjects& objects = d.doc->GetObjects();
    ObjectCopier copier(o.doc->GetObjects(), objects);
    // Every page gets its number first, so links between the pages lead to their copies.
    std::vector<PoDoFo::PdfObject*> added;
    for (const PageSlot& slot : o.pages) {
      added.push_back(objects.CreateObject(PoDoFo::PdfVariant::NullValue));
      copier.Map(slot.object->Reference(), added.back()->Reference());
    }
    for (size_t i = 0; i < o.pages.size(); ++i) {
      static_cast<PoDoFo::PdfVariant&>(*added[i]) = copier.Copy(StandAlonePage(o.pages[i]));
    }
    AppendOutlines(*d.doc, *o.doc, copier);
    for (PoDoFo::PdfObject* page : added) {
      page->GetDictionary().AddKey("Parent", root->Reference());
      kids->GetArray().push_back(page->Reference());
    }
    root->GetDictionary().AddKey("Count", static_cast<PoDoFo::pdf_int64>(d.pages.size() + added.size()));
    d.doc->GetPagesTree()->ClearCache();
  } catch (const PoDoFo::PdfError&) {
    d.Refresh();
    return kPdfGenericError;
  }
  d.Refresh();
  return kOk;
}

SdkStatus PdfDocument::DrawPage(const PdfDocument& source, int32_t page, float x, float y, float width, float height) {
  Impl& d = *impl_;
  const Impl& s = *source.impl_;
  if (!d.doc || d.pages.empty() || !s.doc) return kWrongState;
  if (page < 1 || page > source.GetPageCount() || !pdf_internal::FiniteRect(x, y, width, height)) return kInvalidParameter;
  try {
    const PageSlot& from = s.pages[static_cast<size_t>(page - 1)];
    const PoDoFo::PdfRect box = s.VisibleBox(from);
    if (box.GetWidth() <= 0 || box.GetHeight() <= 0) return kPdfInvalidContent;

    std::erase_if(d.copiers, [](const auto& entry) { return entry.first.expired(); });
    std::unique_ptr<ObjectCopier>& copier = d.copiers[s.doc];
    if (!copier) copier = std::make_unique<ObjectCopier>(s.doc->GetObjects(), d.doc->GetObjects());

    // The form shows the page's visible box with its lower left corner at the form's origin. Its
    // bounds reach a page size past every edge: what the page draws beyond its box is clipped by the
    // page drawn on, as on the page itself, and text there stays the page's text.
    PoDoFo::PdfDictionary keys;
    keys.AddKey("Type", PoDoFo::PdfName("XObject"));
    keys.AddKey("Subtype", PoDoFo::PdfName("Form"));
    keys.AddKey("BBox", RectArray(box.GetLeft() - box.GetWidth(), box.GetBottom() - box.GetHeight(),
                                  box.GetLeft() + 2 * box.GetWidth(), box.GetBottom() + 2 * box.GetHeight()));
    PoDoFo::PdfArray matrix;
    for (const double v : {1.0, 0.0, 0.0, 1.0, -box.GetLeft(), -box.GetBottom()}) matrix.push_back(PoDoFo::PdfVariant(v));
    keys.AddKey("Matrix", matrix);
    const PoDoFo::PdfObject* resources = InheritedKey(from, "Resources");
    keys.AddKey("Resources", resources != nullptr ? copier->Copy(*resources) : PoDoFo::PdfDictionary());

    // One content stream is taken over as it is stored; several are decoded and joined.
    const std::vector<PoDoFo::PdfObject*> streams = PdfContentStreams(from.object);
    std::string content;
    if (streams.size() == 1) {
      for (const char* key : {"Filter", "DecodeParms"}) {
        if (const PoDoFo::PdfObject* v = streams.front()->GetDictionary().GetKey(key); v != nullptr) {
          keys.AddKey(key, copier->Copy(*v));
        }
      }
      content = PdfStreamBytes(streams.front(), false);
    } else {
      for (PoDoFo::PdfObject* stream : streams) {
        std::string part;
        if (!PdfContentWhole(stream, part)) return kPdfInvalidContent;
        content += part;
        content += '\n';
      }
    }
    PoDoFo::PdfObject* form = d.doc->GetObjects().CreateObject(keys);
    PoDoFo::PdfMemoryInputStream in(content.data(), static_cast<PoDoFo::pdf_long>(content.size()));
    if (streams.size() == 1) {
      form->GetStream()->SetRawData(&in, static_cast<PoDoFo::pdf_long>(content.size()));
    } else {
      form->GetStream()->Set(&in);
    }

    PageSlot& slot = d.pages[d.selected];
    const pdf_internal::Placement p = d.Place(d.VisibleBox(slot), x, y, width, height);
    PoDoFo::PdfXObject drawn(form);
    PoDoFo::PdfPainter painter;
    painter.SetPage(&d.DrawablePage(slot));
    painter.DrawXObject(p.x, p.y, &drawn, p.width / box.GetWidth(), p.height / box.GetHeight());
    painter.FinishPage();
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

}  // namespace zo::platform
