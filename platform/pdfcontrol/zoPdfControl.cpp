// zoPdfControl.cpp: the control's object model over the stamp store; files in and out.
#include "platform/pdfcontrol/zoPdfControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "foundation/text/zoException.h"
#include "platform/fonts/zoFontLookup.h"
#include "platform/pdfcontrol/zoPdfStampStore.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

using pdfcontrol::FontChoice;
using pdfcontrol::ObjectId;
using pdfcontrol::StampSettings;
using pdfcontrol::StampStore;

// Each failure of the control leaves through here as zo::Exception carrying the message.
[[noreturn]] void Fail(std::string_view message) { throw Exception(std::string(message)); }

// Compares letters case-insensitively for ASCII A–Z only; lengths must match, so "pages[" equals
// "Pages[" but "Page" does not.
bool SameAscii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; };
    return lower(x) == lower(y);
  });
}

// The whole text must be one int32 in decimal: "12" and "-3" pass, while "", "12x", "+1", " 1" and
// "3000000000" fail.
bool ParseInt(std::string_view text, int32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Exactly six hexadecimal digits in either case and no "#", e.g. "ff8000".
bool IsHexColour(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Reads a regular file (not through a symbolic link) of at most maxBytes.
std::string ReadPdfFile(const std::string& path, uint64_t maxBytes) {
  // The type and size are checked on the opened descriptor, so they describe the file that is
  // actually read; the size is checked before the buffer is allocated.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) Fail(kMsgPdfCannotOpen);
  if (static_cast<uint64_t>(info.st_size) > maxBytes) Fail(kMsgPdfTooLarge);
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
    // EINTR retries; a read that ends early (0 bytes, the file shrank) counts as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(kMsgPdfCannotOpen);
    done += static_cast<size_t>(n);
  }
  return bytes;
}

// Writes bytes to a new file beside path and renames it over path once it is complete and synced; the
// new file takes the permission bits of the file it replaces. On failure path is untouched.
void WriteReplacing(const std::string& path, const std::string& bytes) {
  // Only a dot after the last slash starts an extension: "/d/a.PDF" gives "/d/a~~~XXXXXX.pdf",
  // while "/d.x/file" gives "/d.x/file~~~XXXXXX".
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > nameStart;
  std::string suffix = hasExt ? path.substr(dot) : std::string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; });
  std::string temp = (hasExt ? path.substr(0, dot) : path) + "~~~XXXXXX" + suffix;
  // mkstemps keeps the suffix's length of characters fixed and replaces only the X's; the temp
  // file lies in the target's folder, so the rename stays on one file system.
  UniqueFd fd(::mkstemps(temp.data(), static_cast<int>(suffix.size())));
  if (!fd) Fail(kMsgPdfCannotWrite);
  bool ok = WriteAll(fd.Get(), bytes);
  struct stat info {};
  // The permission bits are copied only when path already is a regular file; otherwise the temp
  // file's own mode from mkstemps stays.
  if (ok && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    ok = ::fchmod(fd.Get(), info.st_mode & 07777) == 0;
  }
  // The data is synced before the rename so the new name never points to unwritten content.
  ok = ok && ::fsync(fd.Get()) == 0;
  fd.Reset();
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    Fail(kMsgPdfCannotWrite);
  }
}

// One object of a page as the control holds it.
struct Record {
  // Taken from Impl::nextId, which Open never resets, so an id from before an OpenEx or Save never
  // matches a later object.
  uint64_t id = 0;
  int32_t type = kPdfObjectText;
  StampSettings settings;
  bool selected = false;
  std::optional<ObjectId> stored;  // the stamp in the open file this object stands for
  bool dirty = false;              // changed since it was read from the file
};

// A page's stamps are read from the file only on first use, when loaded becomes true.
struct PageModel {
  bool loaded = false;
  std::vector<Record> objects;
  std::vector<ObjectId> removed;  // stamps of the open file deleted since
};

enum class Attr { ObjectType, Name, Text, TextFont, TextColor, Left, Top, TextAngle, BorderWidth, RenderingMode };

// Matches case-insensitively; "TextRenderingMode" maps to Attr::RenderingMode, and an unknown name
// throws.
Attr AttrOf(std::string_view name) {
  static constexpr std::pair<std::string_view, Attr> kNames[] = {
      {"ObjectType", Attr::ObjectType}, {"Name", Attr::Name},           {"Text", Attr::Text},
      {"TextFont", Attr::TextFont},     {"TextColor", Attr::TextColor}, {"Left", Attr::Left},
      {"Top", Attr::Top},               {"TextAngle", Attr::TextAngle}, {"BorderWidth", Attr::BorderWidth},
      {"TextRenderingMode", Attr::RenderingMode}};
  for (const auto& [text, attr] : kNames) {
    if (SameAscii(text, name)) return attr;
  }
  Fail(kMsgPdfUnknownObject);
}

// Callers reach this only for the five number attributes; any other attr yields nullptr.
int32_t* NumberField(Record& record, Attr attr) {
  switch (attr) {
    case Attr::Left: return &record.settings.left;
    case Attr::Top: return &record.settings.top;
    case Attr::TextAngle: return &record.settings.textAngle;
    case Attr::BorderWidth: return &record.settings.borderWidth;
    case Attr::RenderingMode: return &record.settings.renderingMode;
    default: return nullptr;
  }
}

}  // namespace

// pageOf maps each live object id to its page index, and current is the zero-based current page.
struct PdfControl::Impl {
  PdfControlOptions options;
  int32_t reportState = 0;
  std::string bytes;  // the open document as read (or last saved)
  std::unique_ptr<StampStore> store;
  std::vector<PageModel> pages;
  std::unordered_map<uint64_t, size_t> pageOf;
  size_t current = 0;
  uint64_t nextId = 1;

  StampStore& Store() const {
    if (!store) Fail(kMsgPdfNoDocument);
    return *store;
  }

  // The store is built before any state changes, so a document that fails to parse leaves bytes,
  // store and pages as they were; afterwards every page is unloaded and page 1 is current.
  void Open(std::string newBytes) {
    auto opened = std::make_unique<StampStore>(newBytes);
    bytes = std::move(newBytes);
    store = std::move(opened);
    pages.assign(static_cast<size_t>(store->PageCount()), PageModel{});
    pageOf.clear();
    current = 0;
  }

  PageModel& Page(size_t index) {
    // at() throws std::out_of_range for an index past the last page.
    PageModel& page = pages.at(index);
    if (!page.loaded) {
      for (auto& stamp : Store().ReadStamps(static_cast<int32_t>(index))) {
        // Objects read from the file are stamps bound to their stored stamp and start unchanged
        // and unselected.
        Record record{nextId++, kPdfObjectStamp, std::move(stamp.settings), false, stamp.invocation, false};
        pageOf.emplace(record.id, index);
        page.objects.push_back(std::move(record));
      }
      page.loaded = true;
    }
    return page;
  }

  Record& Find(uint64_t id) {
    // An id is missing once its object is deleted or after an OpenEx or Save cleared pageOf; the
    // message then reads e.g. "object not found (#7)".
    const auto it = pageOf.find(id);
    if (it != pageOf.end()) {
      for (Record& record : pages[it->second].objects) {
        if (record.id == id) return record;
      }
    }
    Fail(std::string(kMsgPdfObjectNotFound) + "#" + std::to_string(id) + ")");
  }

  // The object named name: on the current page, then on the pages after it, then before it.
  std::pair<size_t, uint64_t> FindByName(std::string_view name) {
    Store();
    // With 5 pages and current 3 the order is 3, 4, 0, 1, 2; every page visited is loaded, and the
    // first exact, case-sensitive name match wins.
    for (size_t step = 0; step < pages.size(); ++step) {
      const size_t index = (current + step) % pages.size();
      for (const Record& record : Page(index).objects) {
        if (record.settings.name == name) return {index, record.id};
      }
    }
    Fail(std::string(kMsgPdfObjectNotFound) + std::string(name) + ")");
  }

  // A stored stamp is noted in removed so Render unlinks it from the file; an object that exists
  // only in the control is just dropped.
  void Delete(size_t index, uint64_t id) {
    PageModel& page = pages[index];
    const auto it = std::find_if(page.objects.begin(), page.objects.end(), [&](const Record& r) { return r.id == id; });
    if (it == page.objects.end()) return;
    if (it->stored) page.removed.push_back(*it->stored);
    page.objects.erase(it);
    pageOf.erase(id);
  }

  // The open document with every change, as a new file.
  std::string Render() {
    // Works on a fresh store over bytes, so the open store stays untouched and a throw writes
    // nothing.
    StampStore work(bytes);
    bool unlinked = false;
    for (size_t index = 0; index < pages.size(); ++index) {
      const PageModel& page = pages[index];
      for (const ObjectId& id : page.removed) {
        work.Unlink(static_cast<int32_t>(index), id);
        unlinked = true;
      }
      for (const Record& record : page.objects) {
        // A changed stored stamp is unlinked here and added again below with its new settings.
        if (record.stored && record.dirty) {
          work.Unlink(static_cast<int32_t>(index), *record.stored);
          unlinked = true;
        }
      }
    }
    if (unlinked) work.CollectGarbage();
    for (size_t index = 0; index < pages.size(); ++index) {
      for (const Record& record : pages[index].objects) {
        // Text objects never placed are skipped and are not saved.
        if (record.type != kPdfObjectStamp || (record.stored && !record.dirty)) continue;
        FontChoice font;
        if (!pdfcontrol::ParseTextFont(record.settings.textFont, font)) Fail(kMsgPdfInvalidValue);
        work.AddStamp(static_cast<int32_t>(index), record.settings, font);
      }
    }
    return work.Write();
  }
};

// ---- PdfControlObject ----

std::string PdfControlObject::AttributeText(std::string_view name) const {
  // The object is looked up first, so a handle that no longer exists throws not-found before the
  // attribute name is checked.
  Record& record = control_->impl_->Find(id_);
  const Attr attr = AttrOf(name);
  switch (attr) {
    case Attr::ObjectType: return std::to_string(record.type);
    case Attr::Name: return record.settings.name;
    case Attr::Text: return record.settings.text;
    case Attr::TextFont: return record.settings.textFont;
    case Attr::TextColor: return record.settings.textColor;
    default: return std::to_string(*NumberField(record, attr));
  }
}

// Reads through the text form, so "Name" with a value like "abc" throws while "ObjectType" gives 5
// or 7.
int32_t PdfControlObject::AttributeInt(std::string_view name) const {
  const std::string text = AttributeText(name);
  int32_t value = 0;
  if (!ParseInt(text, value)) Fail(kMsgPdfInvalidValue);
  return value;
}

void PdfControlObject::SetAttribute(std::string_view name, std::string_view value) {
  Record& record = control_->impl_->Find(id_);
  const Attr attr = AttrOf(name);
  StampSettings& s = record.settings;
  // Each case validates before it assigns, so a rejected value leaves the record unchanged and not
  // dirty.
  switch (attr) {
    case Attr::ObjectType: Fail(kMsgPdfInvalidValue);
    case Attr::Name:
      if (value.empty()) Fail(kMsgPdfInvalidValue);
      s.name = value;
      break;
    case Attr::Text: s.text = value; break;
    case Attr::TextFont: {
      FontChoice font;
      const std::string text(value);
      if (!pdfcontrol::ParseTextFont(text, font)) Fail(kMsgPdfInvalidValue);
      s.textFont = text;
      break;
    }
    case Attr::TextColor:
      if (!IsHexColour(value)) Fail(kMsgPdfInvalidValue);
      s.textColor = value;
      break;
    default: {
      int32_t number = 0;
      if (!ParseInt(value, number) || (attr == Attr::BorderWidth && number < 0) ||
          (attr == Attr::RenderingMode && (number < 0 || number > 7))) {
        Fail(kMsgPdfInvalidValue);
      }
      *NumberField(record, attr) = number;
    }
  }
  // Set even when the value did not change, so a stored stamp is rewritten at the next Save.
  record.dirty = true;
}

void PdfControlObject::SetAttribute(std::string_view name, int32_t value) {
  // Goes through the text path, so the same checks apply.
  SetAttribute(name, std::to_string(value));
}

// Selection does not mark the record dirty, so it never changes the saved file.
void PdfControlObject::SetSelected(bool selected) { control_->impl_->Find(id_).selected = selected; }

bool PdfControlObject::Selected() const { return control_->impl_->Find(id_).selected; }

// ---- PdfControl ----

PdfControl::PdfControl(PdfControlOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }
PdfControl::~PdfControl() = default;

void PdfControl::SetReportState(int32_t state) noexcept { impl_->reportState = state; }
int32_t PdfControl::ReportState() const noexcept { return impl_->reportState; }

void PdfControl::OpenEx(std::string_view fileUtf8, std::string_view /*password*/) {
  // The old document is dropped before reading, so after a failed open no document is open.
  impl_->store.reset();
  impl_->pages.clear();
  impl_->pageOf.clear();
  impl_->Open(ReadPdfFile(std::string(fileUtf8), impl_->options.maxFileBytes));
}

int32_t PdfControl::PageCount() const noexcept { return impl_->store ? impl_->store->PageCount() : 0; }

int32_t PdfControl::CurrentPage() const noexcept {
  return impl_->store ? static_cast<int32_t>(impl_->current) + 1 : 0;
}

void PdfControl::SetCurrentPage(int32_t page) {
  impl_->Store();
  // Store() runs first, so without a document the error is "no document open", not "invalid page
  // number".
  if (page < 1 || page > PageCount()) Fail(kMsgPdfInvalidPage);
  impl_->current = static_cast<size_t>(page - 1);
}

std::vector<PdfControlObject> PdfControl::ObjectAttribute(std::string_view objectName, std::string_view attribute) {
  impl_->Store();
  constexpr std::string_view kPrefix = "Pages[";
  int32_t page = 0;
  // The part between "Pages[" and "]" must be a non-empty integer: "pages[2]" with "objects"
  // passes, "Pages[]" fails.
  if (objectName.size() <= kPrefix.size() + 1 || !SameAscii(objectName.substr(0, kPrefix.size()), kPrefix) ||
      objectName.back() != ']' || !SameAscii(attribute, "Objects") ||
      !ParseInt(objectName.substr(kPrefix.size(), objectName.size() - kPrefix.size() - 1), page)) {
    Fail(kMsgPdfUnknownObject);
  }
  if (page < 1 || page > PageCount()) Fail(kMsgPdfInvalidPage);
  std::vector<PdfControlObject> objects;
  for (const Record& record : impl_->Page(static_cast<size_t>(page - 1)).objects) {
    objects.push_back(PdfControlObject(*this, record.id));
  }
  return objects;
}

PdfControlObject PdfControl::CreateObject(int32_t objectType, std::string_view reference) {
  impl_->Store();
  if (objectType != kPdfObjectText) Fail(kMsgPdfUnsupportedType);
  if (reference.empty()) Fail(kMsgPdfInvalidValue);
  // The page is loaded first so the new object follows the file's stamps; a name already in use is
  // accepted, and name lookups then return the first match.
  PageModel& page = impl_->Page(impl_->current);
  Record record;
  record.id = impl_->nextId++;
  // stored stays empty, so Render adds this object only after it has been placed as a stamp.
  record.settings.name = reference;
  impl_->pageOf.emplace(record.id, impl_->current);
  page.objects.push_back(std::move(record));
  return PdfControlObject(*this, page.objects.back().id);
}

PdfControlObject PdfControl::GetObjectByName(std::string_view name) {
  return PdfControlObject(*this, impl_->FindByName(name).second);
}

void PdfControl::DeleteObject(std::string_view name, int32_t /*canUndo*/) {
  const auto [page, id] = impl_->FindByName(name);
  impl_->Delete(page, id);
}

void PdfControl::DoCommandTool(int32_t id) {
  impl_->Store();
  PageModel& page = impl_->Page(impl_->current);
  switch (id) {
    case kPdfCommandPlaceSelected:
      // A font that fails to parse or resolve throws midway; records handled before it keep their
      // new type.
      for (Record& record : page.objects) {
        if (!record.selected) continue;
        if (record.type == kPdfObjectText) {
          FontChoice font;
          if (!pdfcontrol::ParseTextFont(record.settings.textFont, font)) Fail(kMsgPdfInvalidValue);
          if (FindFontFace(font.family, font.bold, font.italic).status != FontLookupStatus::kFound) {
            Fail(std::string(kMsgPdfFontNotFound) + font.family + ")");
          }
          // A placed object has no stored stamp, so Render adds it without the dirty flag.
          record.type = kPdfObjectStamp;
        }
        record.selected = false;
      }
      break;
    case kPdfCommandDeleteSelected: {
      // Ids are collected first because Delete erases from page.objects, which would invalidate
      // this loop.
      std::vector<uint64_t> selected;
      for (const Record& record : page.objects) {
        if (record.selected) selected.push_back(record.id);
      }
      for (const uint64_t object : selected) impl_->Delete(impl_->current, object);
      break;
    }
    case kPdfCommandEndEdit:
      for (Record& record : page.objects) record.selected = false;
      break;
    default: Fail(kMsgPdfUnknownCommand);
  }
}

void PdfControl::Save(std::string_view fileUtf8, int32_t option) {
  impl_->Store();
  if (option != kPdfSaveFull) Fail(kMsgPdfUnsupportedSave);
  // A throw from Render or the write leaves the open document and its objects as they were.
  std::string written = impl_->Render();
  WriteReplacing(std::string(fileUtf8), written);
  const size_t current = impl_->current;
  // Reopening binds the records to the saved file's stamps; pageOf is cleared, so every earlier
  // handle now throws not-found.
  impl_->Open(std::move(written));
  // The current page is kept and clamped to the saved page count, e.g. index 4 with 3 pages
  // becomes 2.
  impl_->current = std::min(current, impl_->pages.empty() ? size_t{0} : impl_->pages.size() - 1);
}

}  // namespace zo::platform
