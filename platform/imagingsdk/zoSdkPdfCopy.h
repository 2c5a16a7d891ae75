// zoSdkPdfCopy.h: objects of one PDF copied into another under new numbers (platform/imagingsdk).
// Internal to platform/imagingsdk. An ObjectCopier is bound to one source and one target document and
// copies each source object at most once, so objects that several copied values share (fonts, images)
// stay shared. Not synchronised.
#pragma once

#include <podofo/podofo.h>

#include <deque>
#include <map>
#include <utility>

namespace zo::platform::pdf_internal {

class ObjectCopier final {
 public:
  ObjectCopier(PoDoFo::PdfVecObjects& source, PoDoFo::PdfVecObjects& target) : source_(source), target_(target) {}
  ObjectCopier(const ObjectCopier&) = delete;
  ObjectCopier& operator=(const ObjectCopier&) = delete;

  // References to from lead to to instead of to a copy (pages imported together, outline roots).
  void Map(const PoDoFo::PdfReference& from, const PoDoFo::PdfReference& to) { copies_[from] = to; }

  // value with every reference replaced by the reference of the referenced object's copy, made with
  // everything it references in turn. References to page tree nodes and to pages not mapped become
  // null, so a copy never pulls in the rest of the source document. Throws PoDoFo::PdfError on damaged
  // objects.
  [[nodiscard]] PoDoFo::PdfVariant Copy(const PoDoFo::PdfVariant& value);

 private:
  PoDoFo::PdfVariant Translate(const PoDoFo::PdfVariant& value, int depth);
  // The reference of the copy of the object ref names; null when there is none to make.
  PoDoFo::PdfVariant CopyOf(const PoDoFo::PdfReference& ref);
  void CopyPending();

  PoDoFo::PdfVecObjects& source_;
  PoDoFo::PdfVecObjects& target_;
  std::map<PoDoFo::PdfReference, PoDoFo::PdfReference> copies_;
  std::deque<std::pair<PoDoFo::PdfObject*, PoDoFo::PdfObject*>> pending_;  // source, its empty copy
};

}  // namespace zo::platform::pdf_internal
