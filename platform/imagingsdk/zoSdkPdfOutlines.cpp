// zoSdkPdfOutlines.cpp: bookmarks of PDF documents; a bookmark's id is the object number of its outline
// item, so the document holds all the state.
#include <podofo/podofo.h>

#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkPdfImpl.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using pdf_internal::Utf8;

// Outline trees deeper than this are not searched.
constexpr int kMaxOutlineDepth = 64;

PoDoFo::PdfOutlineItem* Find(PoDoFo::PdfOutlineItem* item, int32_t id, int depth) {
  for (; item != nullptr && depth < kMaxOutlineDepth; item = item->Next()) {
    if (static_cast<int32_t>(item->GetObject()->Reference().ObjectNumber()) == id) return item;
    if (PoDoFo::PdfOutlineItem* found = Find(item->First(), id, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

SdkStatus PdfDocument::NewBookmark(int32_t parent, std::string_view titleUtf8, int32_t& id) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  try {
    PoDoFo::PdfOutlines* outlines = d.doc->GetOutlines(true);
    PoDoFo::PdfOutlineItem* owner = parent == 0 ? outlines : Find(outlines->First(), parent, 0);
    if (owner == nullptr) return kInvalidParameter;
    // PoDoFo makes children with a destination only; the bookmark's target comes with its action.
    PoDoFo::PdfOutlineItem* item =
        owner->CreateChild(Utf8(titleUtf8), PoDoFo::PdfDestination(&d.doc->GetObjects()));
    item->GetObject()->GetDictionary().RemoveKey("Dest");
    id = static_cast<int32_t>(item->GetObject()->Reference().ObjectNumber());
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

SdkStatus PdfDocument::SetBookmarkGoTo(int32_t bookmark, int32_t page) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  if (page < 1 || static_cast<size_t>(page) > d.pages.size()) return kInvalidParameter;
  try {
    PoDoFo::PdfOutlines* outlines = d.doc->GetOutlines(true);
    PoDoFo::PdfOutlineItem* item = Find(outlines->First(), bookmark, 0);
    if (item == nullptr) return kInvalidParameter;
    const pdf_internal::PageSlot& slot = d.pages[static_cast<size_t>(page) - 1];
    const PoDoFo::PdfPage target(slot.object, slot.parents);
    const PoDoFo::PdfRect box = d.VisibleBox(slot);
    const PoDoFo::PdfDestination destination(&target, box.GetLeft(), box.GetBottom() + box.GetHeight(), 1.0);
    PoDoFo::PdfAction action(PoDoFo::ePdfAction_GoTo, d.doc.get());
    action.GetObject()->GetDictionary().AddKey("D", destination.GetArray());
    item->SetAction(action);
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

}  // namespace zo::platform
