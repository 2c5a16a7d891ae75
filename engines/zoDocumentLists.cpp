// zoDocumentLists.cpp: the document field and blob list operations of TzoEngineManager (engines).
#include <sys/stat.h>

#include <exception>
#include <string>
#include <utility>

#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"

namespace zo {

namespace {

using engine_support::NamePart;

bool IsPlainExtensionUnit(char16_t unit) noexcept {
  return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

// The extension of the file name with its dot, upper-cased. File names come from requests, and the
// extension travels on into matching and into names other parts build, so anything but a plain run of
// letters and digits counts as no extension.
String PlainExtension(StringView fileName) {
  const StringView name = NamePart(fileName);
  const size_t dot = name.rfind(u'.');
  if (dot == StringView::npos || dot + 1 == name.size()) return String();
  const StringView units = name.substr(dot + 1);
  for (const char16_t unit : units) {
    if (!IsPlainExtensionUnit(unit)) return String();
  }
  return UpperCaseText(name.substr(dot));
}

// The attribute bits of the file (following links); 0 when there is no such entry.
uint16_t FileAttributes(StringView fileName) {
  if (fileName.empty()) return 0;
  const std::string path = StringToUtf8(fileName);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return static_cast<uint16_t>(posix::AttributesOf(info, StringToUtf8(NamePart(fileName))) & 0xFFFFu);
}

}  // namespace

bool TzoEngineManager::AddIndex(TzoDocumentFields& IndexList, StringView Field, const Variant& Value,
                                uint16_t VarType, double Confidence, int32_t Page, const TRelRect& Zone) {
  if (Field.empty()) return true;
  try {
    TzoDocumentField field;
    field.Name = String(Field);
    field.Value = Value.Deref();
    field.VarType = VarType;
    field.Confidence = Confidence;
    field.Page = Page;
    field.Zone = Zone;
    IndexList.push_back(std::move(field));
    return true;
  } catch (const std::exception&) {  // memory: the list stays as it was
    return false;
  }
}

bool TzoEngineManager::AddIndex(TzoDocumentFields& IndexList, StringView Field, const Variant& Value,
                                uint16_t VarType, double Confidence) {
  return AddIndex(IndexList, Field, Value, VarType, Confidence, 0, TRelRect{});
}

bool TzoEngineManager::AddBlob(TzoDocumentBlobs& BlobList, StringView FileName, StringView Name,
                               StringView DocType, AnsiString Data, TzoDataOrigin Origin) {
  try {
    size_t slot = 0;
    while (slot < BlobList.size() && BlobList[slot].Active) ++slot;
    if (slot == BlobList.size()) BlobList.emplace_back();

    TzoDocumentBlob blob;
    blob.FileName = String(FileName);
    blob.Name = (Name.empty() && !FileName.empty()) ? TzoFiles::ExtractPureFileName(FileName) : String(Name);
    blob.DocType = String(DocType);
    blob.Origin = Origin;
    blob.Extension = PlainExtension(FileName);
    blob.MimeType = UpperCaseText(TzoFiles::GetMIMEType(FileName, u""));
    if (Data.empty()) {
      blob.Size = static_cast<uint32_t>(TzoFiles::GetSizeOfFile(FileName));
      blob.Attributes = FileAttributes(FileName);
    } else {
      blob.Size = static_cast<uint32_t>(Data.size());
      blob.Attributes = 0;
    }
    blob.Data = std::move(Data);
    blob.Active = true;
    BlobList[slot] = std::move(blob);  // every field of a reused slot is overwritten
    return true;
  } catch (const std::exception&) {  // an appended slot stays inactive
    return false;
  }
}

bool TzoEngineManager::AddBlob(TzoDocumentBlobs& BlobList, StringView FileName, StringView Name, AnsiString Data,
                               TzoDataOrigin Origin) {
  return AddBlob(BlobList, FileName, Name, u"", std::move(Data), Origin);
}

bool TzoEngineManager::RemoveBlob(TzoDocumentBlobs& BlobList, int32_t BlobId) {
  if (BlobId < 0 || static_cast<size_t>(BlobId) >= BlobList.size()) return false;
  TzoDocumentBlob& blob = BlobList[static_cast<size_t>(BlobId)];
  blob.Active = false;
  blob.FileName.clear();
  blob.Data.clear();
  blob.Origin = zoDO_Unknown;
  blob.Extension.clear();
  blob.MimeType.clear();
  blob.Size = 0;
  blob.Name.clear();
  return true;
}

bool TzoEngineManager::CondenseBlobList(TzoDocumentBlobs& BlobList) {
  std::erase_if(BlobList, [](const TzoDocumentBlob& blob) { return !blob.Active; });
  return true;
}

}  // namespace zo
