// zoSdkPdfCopy.cpp: copying walks the references breadth first with a queue, so long chains (outline
// items, annotation lists) need no deep recursion; only values nested inside one object recurse.
#include "platform/imagingsdk/zoSdkPdfCopy.h"

#include <memory>

namespace zo::platform::pdf_internal {
namespace {

// Values nested deeper than this inside one object are damage, not content.
constexpr int kMaxNesting = 256;

using PoDoFoBuffer = std::unique_ptr<char, decltype([](char* p) { PoDoFo::podofo_free(p); })>;

// Page tree nodes, pages and the catalog belong to the document, never to a copied value.
bool IsDocumentStructure(const PoDoFo::PdfObject& object) {
  if (!object.IsDictionary()) return false;
  const PoDoFo::PdfObject* type = object.GetDictionary().GetKey("Type");
  if (type == nullptr || !type->IsName()) return false;
  const PoDoFo::PdfName& name = type->GetName();
  return name == PoDoFo::PdfName("Pages") || name == PoDoFo::PdfName("Page") || name == PoDoFo::PdfName("Catalog");
}

}  // namespace

PoDoFo::PdfVariant ObjectCopier::Copy(const PoDoFo::PdfVariant& value) {
  PoDoFo::PdfVariant copy = Translate(value, 0);
  CopyPending();
  return copy;
}

PoDoFo::PdfVariant ObjectCopier::Translate(const PoDoFo::PdfVariant& value, int depth) {
  if (depth > kMaxNesting) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidDataType);
  if (value.IsReference()) return CopyOf(value.GetReference());
  if (value.IsDictionary()) {
    PoDoFo::PdfDictionary out;
    for (const auto& [key, item] : value.GetDictionary().GetKeys()) {
      out.AddKey(key, Translate(*item, depth + 1));
    }
    return out;
  }
  if (value.IsArray()) {
    PoDoFo::PdfArray out;
    for (const PoDoFo::PdfObject& item : value.GetArray()) out.push_back(Translate(item, depth + 1));
    return out;
  }
  return value;
}

PoDoFo::PdfVariant ObjectCopier::CopyOf(const PoDoFo::PdfReference& ref) {
  if (const auto known = copies_.find(ref); known != copies_.end()) return known->second;
  PoDoFo::PdfObject* object = source_.GetObject(ref);
  if (object == nullptr || IsDocumentStructure(*object)) return PoDoFo::PdfVariant::NullValue;
  PoDoFo::PdfObject* copy = target_.CreateObject(PoDoFo::PdfVariant::NullValue);
  copies_[ref] = copy->Reference();
  pending_.emplace_back(object, copy);
  return copy->Reference();
}

void ObjectCopier::CopyPending() {
  while (!pending_.empty()) {
    const auto [object, copy] = pending_.front();
    pending_.pop_front();
    if (!object->HasStream()) {
      static_cast<PoDoFo::PdfVariant&>(*copy) = Translate(*object, 0);
      continue;
    }
    // A stream's length is set from the data copied.
    PoDoFo::PdfDictionary dict = object->GetDictionary();
    dict.RemoveKey(PoDoFo::PdfName::KeyLength);
    static_cast<PoDoFo::PdfVariant&>(*copy) = Translate(dict, 0);
    char* raw = nullptr;
    PoDoFo::pdf_long length = 0;
    object->GetStream()->GetCopy(&raw, &length);
    const PoDoFoBuffer owned(raw);
    PoDoFo::PdfMemoryInputStream in(raw, length);
    copy->GetStream()->SetRawData(&in, length);
  }
}

}  // namespace zo::platform::pdf_internal
