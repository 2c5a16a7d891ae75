// zoSdkPdfLoad.cpp: PoDoFo parses the bytes; a failed parse or a damaged page tree sends the file once
// more through a table rebuilt from its objects (zoSdkPdfRebuild).
#include "platform/imagingsdk/zoSdkPdfLoad.h"

#include <new>
#include <set>

#include "platform/imagingsdk/zoSdkPdfRebuild.h"
#include "platform/imagingsdk/zoSdkPoDoFo.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform::pdf_internal {
namespace {

using namespace sdk_status;

// PoDoFo reads the whole file into memory; larger inputs are refused rather than risked.
constexpr size_t kMaxPdfBytes = size_t{1} << 30;
// Page trees deeper than this are treated as damaged.
constexpr size_t kMaxTreeDepth = 64;

bool IsNamed(const PoDoFo::PdfObject& node, const char* type) {
  const PoDoFo::PdfObject* value = node.GetDictionary().GetKey("Type");
  return value != nullptr && value->IsName() && value->GetName() == PoDoFo::PdfName(type);
}

// Collects the pages under node in order; false at the first sign of damage.
bool Collect(PoDoFo::PdfVecObjects& objects, PoDoFo::PdfObject* node, std::deque<PoDoFo::PdfObject*>& parents,
             std::set<PoDoFo::PdfReference>& visited, std::vector<PageSlot>& pages) {
  if (node == nullptr || !node->IsDictionary() || parents.size() > kMaxTreeDepth) return false;
  if (!visited.insert(node->Reference()).second) return false;
  if (IsNamed(*node, "Page")) {
    pages.push_back(PageSlot{node, parents, nullptr});
    return true;
  }
  PoDoFo::PdfObject* kids = node->GetIndirectKey("Kids");
  if (kids == nullptr || !kids->IsArray()) return false;
  parents.push_back(node);
  bool sound = true;
  for (const PoDoFo::PdfObject& kid : kids->GetArray()) {
    sound = kid.IsReference() && Collect(objects, objects.GetObject(kid.GetReference()), parents, visited, pages) && sound;
  }
  parents.pop_back();
  return sound;
}

// New objects get numbers above every number the file used: a free number may still be named by an
// object stream's index, and the encryption dictionary's is named by the trailer, so an update must not
// give them a second meaning.
void ReserveUsedNumbers(PoDoFo::PdfMemDocument& doc) {
  PoDoFo::PdfVecObjects& objects = doc.GetObjects();
  objects.SetCanReuseObjectNumbers(false);
  const PoDoFo::PdfDictionary& trailer = doc.GetTrailer()->GetDictionary();
  const PoDoFo::PdfObject* size = trailer.GetKey("Size");
  if (size != nullptr && size->IsNumber() && size->GetNumber() > 1 && size->GetNumber() <= int64_t{kMaxObjectNumber} + 1) {
    objects.SetObjectCount(PoDoFo::PdfReference(static_cast<uint32_t>(size->GetNumber() - 1), 0));
  }
  const PoDoFo::PdfObject* encrypt = trailer.GetKey("Encrypt");
  if (encrypt != nullptr && encrypt->IsReference()) objects.SetObjectCount(encrypt->GetReference());
}

// The status of a failed parse: a password asked for, a cipher that cannot be set up, memory run out,
// or damage.
SdkStatus ParseFailure(const PoDoFo::PdfError& e, std::string_view bytes) {
  if (e.GetError() == PoDoFo::ePdfError_InvalidPassword) return kPdfPasswordNeeded;
  if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) return kOutOfMemory;
  // PoDoFo reports a cipher it cannot set up as an internal error.
  if (e.GetError() == PoDoFo::ePdfError_InternalLogic && bytes.find("/Encrypt") != std::string_view::npos) {
    return kPdfCannotBeDecrypted;
  }
  return kPdfInvalidContent;
}

// Parses out.bytes into out.doc and its pages; kOk only for a sound page tree.
SdkStatus Parse(LoadedPdf& out) {
  out.pages.clear();
  try {
    out.doc = std::make_shared<PoDoFo::PdfMemDocument>();
    out.doc->LoadFromBuffer(out.bytes.data(), static_cast<long>(out.bytes.size()));
    ReserveUsedNumbers(*out.doc);
    return CollectPages(*out.doc, out.pages) ? kOk : kPdfInvalidContent;
  } catch (const PoDoFo::PdfError& e) {
    out.doc.reset();
    return ParseFailure(e, out.bytes);
  } catch (const std::bad_alloc&) {
    out.doc.reset();
    return kOutOfMemory;
  } catch (const std::exception&) {
    out.doc.reset();
    return kPdfInvalidContent;
  }
}

}  // namespace

bool CollectPages(PoDoFo::PdfMemDocument& doc, std::vector<PageSlot>& pages) {
  pages.clear();
  PoDoFo::PdfObject* catalog = doc.GetCatalog();
  PoDoFo::PdfObject* root = catalog == nullptr ? nullptr : catalog->GetIndirectKey("Pages");
  std::deque<PoDoFo::PdfObject*> parents;
  std::set<PoDoFo::PdfReference> visited;
  return Collect(doc.GetObjects(), root, parents, visited, pages);
}

SdkStatus LoadPdf(const std::string& path, LoadedPdf& out) {
  PreparePoDoFo();
  out = LoadedPdf{};
  if (!ReadFileBytes(path, out.bytes, kMaxPdfBytes)) return kPdfCannotOpenFile;
  const SdkStatus first = Parse(out);
  if (first == kOk) return kOk;
  // A file whose objects cannot be had within the memory there is (a bomb) is refused, not rebuilt.
  if (first == kOutOfMemory || first == kPdfPasswordNeeded || first == kPdfCannotBeDecrypted) {
    out = LoadedPdf{};
    return first == kOutOfMemory ? kPdfInvalidContent : first;
  }
  std::string table;
  try {
    table = RebuiltXref(out.bytes);
  } catch (const std::bad_alloc&) {
    // Too large to rebuild within the memory there is: refused as it stands.
  }
  if (table.empty() || out.bytes.size() + table.size() > kMaxPdfBytes) {
    out = LoadedPdf{};
    return first;
  }
  out.bytes += table;
  out.rebuilt = true;
  if (const SdkStatus second = Parse(out); second != kOk) {
    out = LoadedPdf{};
    return second == kOutOfMemory ? kPdfInvalidContent : second;
  }
  return kOk;
}

}  // namespace zo::platform::pdf_internal
