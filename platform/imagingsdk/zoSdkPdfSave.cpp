// zoSdkPdfSave.cpp: documents written whole or as an incremental update. PoDoFo serialises the
// objects; the cross-reference sections and trailers are written here, because PoDoFo's own writer
// leaves /Prev out of an update after a cross-reference stream and encrypts with a key made anew, which
// changes the owner password and, in an update, leaves the old objects unreadable. Here an encrypted
// document keeps its key, its encryption values and its file identifier, so it opens as before.
#include <openssl/evp.h>
#include <podofo/podofo.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/imagingsdk/zoSdkPdfImpl.h"
#include "platform/imagingsdk/zoSdkPdfRebuild.h"

namespace zo::platform::pdf_internal {
namespace {

using namespace sdk_status;

// Numbers a PDF may use: 0 to kMaxObjectNumber.
constexpr int64_t kMaxObjects = int64_t{kMaxObjectNumber} + 1;

// Where one written object starts.
struct Entry {
  uint32_t number = 0;
  uint16_t generation = 0;
  uint64_t offset = 0;
};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The offset the last "startxref" names; -1 when there is none inside the bytes.
int64_t StartXref(std::string_view bytes) {
  const size_t at = bytes.rfind("startxref");
  if (at == std::string_view::npos) return -1;
  size_t i = at + 9;
  while (i < bytes.size() && IsSpace(bytes[i])) ++i;
  uint64_t offset = 0;
  size_t digits = 0;
  for (; i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])) && digits < 19; ++i, ++digits) {
    offset = offset * 10 + static_cast<uint64_t>(bytes[i] - '0');
  }
  if (digits == 0 || offset >= bytes.size()) return -1;
  return static_cast<int64_t>(offset);
}

// The first file identifier of the trailer; an empty string when there is none.
PoDoFo::PdfString FirstIdentifier(const PoDoFo::PdfObject& trailer) {
  const PoDoFo::PdfObject* id = trailer.GetDictionary().GetKey("ID");
  if (id == nullptr || !id->IsArray() || id->GetArray().empty()) return PoDoFo::PdfString();
  const PoDoFo::PdfVariant& first = id->GetArray()[0];
  return first.IsString() || first.IsHexString() ? first.GetString() : PoDoFo::PdfString();
}

// A new file identifier: the MD5 digest of what was written before the trailer.
PoDoFo::PdfString NewIdentifier(const PoDoFo::PdfRefCountedBuffer& buffer, size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(buffer.GetBuffer(), length, digest, &size, EVP_md5(), nullptr) != 1) size = 0;
  return PoDoFo::PdfString(reinterpret_cast<const char*>(digest), static_cast<PoDoFo::pdf_long>(size), true);
}

int64_t IntOf(const PoDoFo::PdfObject* value) { return value != nullptr && value->IsNumber() ? value->GetNumber() : 0; }

class Serializer {
 public:
  Serializer(PoDoFo::PdfMemDocument& doc, PoDoFo::PdfEncrypt* cipher) : doc_(doc), cipher_(cipher), device_(&buffer_) {}

  // Writes the objects after the original bytes, or after a header when original is empty.
  void Objects(std::string_view original, bool update) {
    if (update) {
      device_.Write(original.data(), static_cast<PoDoFo::pdf_long>(original.size()));
      // A file that does not end its last line gets a line end before the update.
      if (original.back() != '\n' && original.back() != '\r') device_.Print("\n");
    } else {
      device_.Print("%%PDF-1.%d\n%%\xE2\xE3\xCF\xD3\n", std::clamp(static_cast<int>(doc_.GetPdfVersion()), 0, 7));
    }
    PoDoFo::PdfObject* info = doc_.GetInfo()->GetObject();
    info_ = info->Reference();
    for (PoDoFo::PdfObject* object : doc_.GetObjects()) {
      if (update && (!object->IsDirty() || object == info)) continue;
      Record(object->Reference());
      object->WriteObject(&device_, doc_.GetWriteMode(), cipher_);
    }
    // A changed information dictionary goes under a new number: PoDoFo gives the one it makes for a
    // file without it a number the file may still use (the encryption dictionary's), and only the
    // trailer names it.
    if (update && info->IsDirty()) {
      PoDoFo::PdfObject moved(NextReference(), *info);
      info_ = moved.Reference();
      Record(info_);
      moved.WriteObject(&device_, doc_.GetWriteMode(), cipher_);
    }
  }

  // The encryption dictionary of a whole write, never encrypted itself.
  PoDoFo::PdfReference EncryptionDictionary() {
    PoDoFo::PdfObject dict(NextReference(), PoDoFo::PdfDictionary());
    cipher_->CreateEncryptionDictionary(dict.GetDictionary());
    Record(dict.Reference());
    dict.WriteObject(&device_, doc_.GetWriteMode(), nullptr);
    return dict.Reference();
  }

  // The trailer's keys: size, catalog, information, identifier, encryption and the previous section.
  PoDoFo::PdfDictionary TrailerKeys(const PoDoFo::PdfVariant& encrypt, int64_t previous, uint32_t size) {
    PoDoFo::PdfDictionary keys;
    keys.AddKey(PoDoFo::PdfName::KeySize, static_cast<PoDoFo::pdf_int64>(size));
    keys.AddKey("Root", doc_.GetCatalog()->Reference());
    keys.AddKey("Info", info_);
    PoDoFo::PdfString first = FirstIdentifier(*doc_.GetTrailer());
    const PoDoFo::PdfString fresh = NewIdentifier(buffer_, device_.GetLength());
    PoDoFo::PdfArray id;
    id.push_back(first.GetLength() > 0 ? first : fresh);
    id.push_back(fresh);
    keys.AddKey("ID", id);
    if (!encrypt.IsNull()) keys.AddKey("Encrypt", encrypt);
    if (previous >= 0) keys.AddKey("Prev", static_cast<PoDoFo::pdf_int64>(previous));
    return keys;
  }

  // A cross-reference table of the entries and a trailer; whole, it lists every number below size,
  // the unused ones as free.
  void Table(const PoDoFo::PdfDictionary& trailerKeys, uint32_t size, bool whole) {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    const uint64_t at = device_.Tell();
    device_.Print("xref\n");
    if (whole) {
      WholeTable(size);
    } else {
      for (size_t i = 0; i < entries_.size();) {
        size_t run = i + 1;
        while (run < entries_.size() && entries_[run].number == entries_[run - 1].number + 1) ++run;
        device_.Print("%u %u\n", entries_[i].number, static_cast<unsigned>(run - i));
        for (; i < run; ++i) Line(entries_[i].offset, entries_[i].generation, 'n');
      }
    }
    device_.Print("trailer\n");
    PoDoFo::PdfObject(trailerKeys).WriteObject(&device_, doc_.GetWriteMode(), nullptr);
    device_.Print("\nstartxref\n%llu\n%%%%EOF\n", static_cast<unsigned long long>(at));
  }

  // A cross-reference stream of the entries and itself, carrying the trailer's keys; never encrypted.
  // Offsets take four bytes (files are at most 1 GiB), the most PoDoFo reads.
  void Stream(PoDoFo::PdfDictionary keys, const PoDoFo::PdfReference& self) {
    const uint64_t at = device_.Tell();
    entries_.push_back(Entry{self.ObjectNumber(), self.GenerationNumber(), at});
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    std::string rows;
    PoDoFo::PdfArray index;
    for (const Entry& e : entries_) {
      index.push_back(static_cast<PoDoFo::pdf_int64>(e.number));
      index.push_back(static_cast<PoDoFo::pdf_int64>(1));
      rows.push_back('\x01');
      for (int shift = 24; shift >= 0; shift -= 8) rows.push_back(static_cast<char>((e.offset >> shift) & 0xFF));
      rows.push_back(static_cast<char>(e.generation >> 8));
      rows.push_back(static_cast<char>(e.generation & 0xFF));
    }
    PoDoFo::PdfArray widths;
    for (const int w : {1, 4, 2}) widths.push_back(static_cast<PoDoFo::pdf_int64>(w));
    keys.AddKey("Type", PoDoFo::PdfName("XRef"));
    keys.AddKey("W", widths);
    keys.AddKey("Index", index);
    std::string data(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf packed = static_cast<uLongf>(data.size());
    if (compress2(reinterpret_cast<Bytef*>(data.data()), &packed, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK) {
      PODOFO_RAISE_ERROR(PoDoFo::ePdfError_OutOfMemory);
    }
    data.resize(packed);
    keys.AddKey("Filter", PoDoFo::PdfName("FlateDecode"));
    keys.AddKey(PoDoFo::PdfName::KeyLength, static_cast<PoDoFo::pdf_int64>(data.size()));
    device_.Print("%u %u obj\n", self.ObjectNumber(), static_cast<unsigned>(self.GenerationNumber()));
    PoDoFo::PdfObject(keys).WriteObject(&device_, doc_.GetWriteMode(), nullptr);
    device_.Print("stream\n");
    device_.Write(data.data(), static_cast<PoDoFo::pdf_long>(data.size()));
    device_.Print("\nendstream\nendobj\n");
    device_.Print("startxref\n%llu\n%%%%EOF\n", static_cast<unsigned long long>(at));
  }

  // The number after every number the document and this write use.
  PoDoFo::PdfReference NextReference() const {
    uint32_t next = static_cast<uint32_t>(std::max<size_t>(doc_.GetObjects().GetObjectCount(), 1));
    const int64_t size = IntOf(doc_.GetTrailer()->GetDictionary().GetKey("Size"));
    if (size > 0 && size <= kMaxObjects) next = std::max(next, static_cast<uint32_t>(size));
    for (const Entry& e : entries_) next = std::max(next, e.number + 1);
    return PoDoFo::PdfReference(next, 0);
  }

  std::string Bytes() const { return std::string(buffer_.GetBuffer(), device_.GetLength()); }

 private:
  void Record(const PoDoFo::PdfReference& ref) {
    entries_.push_back(Entry{ref.ObjectNumber(), ref.GenerationNumber(), device_.Tell()});
  }

  void Line(uint64_t offset, unsigned generation, char kind) {
    device_.Print("%010llu %05u %c\r\n", static_cast<unsigned long long>(offset), generation, kind);
  }

  // Numbers 0 to size - 1; the free ones linked in order, the list ending at 0.
  void WholeTable(uint32_t size) {
    std::vector<const Entry*> byNumber(size, nullptr);
    for (const Entry& e : entries_) {
      if (e.number < size) byNumber[e.number] = &e;
    }
    std::vector<uint32_t> free;
    for (uint32_t n = 1; n < size; ++n) {
      if (byNumber[n] == nullptr) free.push_back(n);
    }
    device_.Print("0 %u\n", size);
    size_t nextFree = 0;
    for (uint32_t n = 0; n < size; ++n) {
      if (n != 0 && byNumber[n] != nullptr) {
        Line(byNumber[n]->offset, byNumber[n]->generation, 'n');
        continue;
      }
      if (n != 0) ++nextFree;
      Line(nextFree < free.size() ? free[nextFree] : 0, n == 0 ? 65535 : 0, 'f');
    }
  }

  PoDoFo::PdfMemDocument& doc_;
  PoDoFo::PdfEncrypt* const cipher_;
  PoDoFo::PdfRefCountedBuffer buffer_;
  PoDoFo::PdfOutputDevice device_;
  std::vector<Entry> entries_;
  PoDoFo::PdfReference info_;  // where the information dictionary stands
};

}  // namespace

SdkStatus WriteDocument(PoDoFo::PdfMemDocument& doc, std::string_view original, std::string& out) {
  out.clear();
  // A file whose last cross-reference section cannot be found is written whole.
  const int64_t previous = original.empty() ? -1 : StartXref(original);
  const bool update = previous >= 0;
  try {
    doc.EmbedSubsetFonts();
    // A copy of the document's own cipher, with the key it was opened with. (Authenticating the copy
    // again would leave PoDoFo's AES engine without padding, which its encryption needs.)
    std::unique_ptr<PoDoFo::PdfEncrypt> cipher;
    if (doc.GetEncrypted()) cipher.reset(PoDoFo::PdfEncrypt::CreatePdfEncrypt(*doc.GetEncrypt()));
    Serializer serializer(doc, cipher.get());
    serializer.Objects(original, update);
    PoDoFo::PdfVariant encrypt;
    if (cipher && update) {
      // The update uses the encryption dictionary the file already has.
      if (const PoDoFo::PdfObject* own = doc.GetTrailer()->GetDictionary().GetKey("Encrypt"); own != nullptr) encrypt = *own;
    } else if (cipher) {
      encrypt = serializer.EncryptionDictionary();
    }
    if (update) {
      size_t p = static_cast<size_t>(previous);
      while (p < original.size() && IsSpace(original[p])) ++p;
      // The update's cross-reference section is of the kind of the one it follows.
      if (original.compare(p, 4, "xref") != 0) {
        const PoDoFo::PdfReference self = serializer.NextReference();
        serializer.Stream(serializer.TrailerKeys(encrypt, previous, self.ObjectNumber() + 1), self);
        out = serializer.Bytes();
        return kOk;
      }
    }
    const uint32_t size = serializer.NextReference().ObjectNumber();
    if (size > kMaxObjects) return kPdfGenericError;
    serializer.Table(serializer.TrailerKeys(encrypt, update ? previous : -1, size), size, !update);
    out = serializer.Bytes();
  } catch (const PoDoFo::PdfError&) {
    out.clear();
    return kPdfGenericError;
  }
  return kOk;
}

}  // namespace zo::platform::pdf_internal
