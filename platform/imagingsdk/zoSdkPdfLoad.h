// zoSdkPdfLoad.h: PDF files read into PoDoFo documents, damaged ones through a rebuilt table, and their
// page trees (platform/imagingsdk). Internal to platform/imagingsdk; stateless.
#pragma once

#include <podofo/podofo.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform::pdf_internal {

// One page of a document and the tree nodes above it.
struct PageSlot {
  PoDoFo::PdfObject* object = nullptr;
  std::deque<PoDoFo::PdfObject*> parents;  // root first, as PoDoFo expects
  std::unique_ptr<PoDoFo::PdfPage> page;   // made on first drawing, after the wrap
};

// The page's own value of an inheritable key (Resources, MediaBox, CropBox, Rotate) or the one its
// nearest parent gives; nullptr when none does.
inline PoDoFo::PdfObject* InheritedKey(const PageSlot& slot, const char* key) {
  if (PoDoFo::PdfObject* own = slot.object->GetIndirectKey(key); own != nullptr) return own;
  for (auto parent = slot.parents.rbegin(); parent != slot.parents.rend(); ++parent) {
    if (PoDoFo::PdfObject* given = (*parent)->GetIndirectKey(key); given != nullptr) return given;
  }
  return nullptr;
}

// The pages of doc in order, from the catalog's page tree. False when the tree is damaged: a node
// missing or of another kind than a page or a node with kids, a loop, a tree deeper than 64 levels;
// pages holds what was found.
[[nodiscard]] bool CollectPages(PoDoFo::PdfMemDocument& doc, std::vector<PageSlot>& pages);

// A document read from a file.
struct LoadedPdf {
  std::string bytes;  // as read, followed by the rebuilt table when there is one
  std::shared_ptr<PoDoFo::PdfMemDocument> doc;
  std::vector<PageSlot> pages;
  bool rebuilt = false;  // read through a table rebuilt from the objects
};

// Reads the file (at most 1 GiB) and parses it. A file whose cross-reference data cannot be read or
// whose page tree is damaged is read again through a table rebuilt from its objects, as qpdf and poppler
// do; when that does not give a sound page tree either, the file is refused rather than shown with pages
// missing. New objects get numbers above every number the file uses. A document encrypted with an owner
// password only opens like any other. kPdfCannotOpenFile, kPdfInvalidContent, kPdfPasswordNeeded (a
// user password is needed), kPdfCannotBeDecrypted (a cipher that cannot be set up).
SdkStatus LoadPdf(const std::string& path, LoadedPdf& out);

}  // namespace zo::platform::pdf_internal
