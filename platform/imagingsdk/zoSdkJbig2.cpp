// zoSdkJbig2.cpp: jbig2dec behind a capped allocator for reading; zoSdkJbig2Encoder for writing; a
// bounded walk over the segment headers for what jbig2dec does not report or check: the pages'
// resolutions, the height of pages striped without one, data cut short, references to missing
// segments and pages or regions too large.
#include "platform/imagingsdk/zoSdkJbig2.h"

#include <jbig2.h>
// jbig2.h defines inline away for C compilers without it; C++ needs the keyword in every later header.
#undef inline

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/imagingsdk/zoSdkJbig2Encoder.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

constexpr std::string_view kFileId("\x97JB2\r\n\x1A\n", 8);
// The largest page or region: every pixel of one is decoded, however few bytes describe it.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// jbig2dec's memory: room for a largest page, a region as large and the symbols. It also bounds the
// bitmaps whose size only their coded data tells (symbols, patterns), and so the time spent on them.
constexpr size_t kMaxWorkingBytes = size_t{96} << 20;
// The most symbols one text region places: a page of text holds a few thousand. jbig2dec decodes
// every instance a region claims, long after its coded data has run out.
constexpr uint32_t kMaxTextInstances = uint32_t{1} << 20;
// The pages handed out by one call.
constexpr size_t kMaxPageBytes = size_t{256} << 20;
constexpr uint32_t kUnknownHeight = 0xFFFFFFFF;  // a striped page whose end-of-stripe segments tell it
constexpr uint64_t kUnstatedStripe = 32767;      // the stripe jbig2dec assumes when a page states none
constexpr uint8_t kPageInformation = 48;
constexpr uint8_t kEndOfPage = 49;
constexpr uint8_t kEndOfStripe = 50;
constexpr uint8_t kEndOfFile = 51;
constexpr double kMetresPerInch = 0.0254;

// jbig2dec's allocations, counted against a cap. Each block carries its size in front.
struct CappedAllocator {
  Jbig2Allocator base;  // first member: jbig2dec hands this address back
  size_t used = 0;
};

struct alignas(std::max_align_t) BlockHeader {
  size_t size;
};

CappedAllocator& Owner(Jbig2Allocator* allocator) { return *reinterpret_cast<CappedAllocator*>(allocator); }

void* CappedAlloc(Jbig2Allocator* allocator, size_t size) {
  CappedAllocator& self = Owner(allocator);
  if (size > kMaxWorkingBytes - self.used) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->size = size;
  self.used += size;
  return header + 1;
}

void CappedFree(Jbig2Allocator* allocator, void* p) {
  if (p == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
  Owner(allocator).used -= header->size;
  std::free(header);
}

void* CappedRealloc(Jbig2Allocator* allocator, void* p, size_t size) {
  if (p == nullptr) return CappedAlloc(allocator, size);
  CappedAllocator& self = Owner(allocator);
  BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
  const size_t old = header->size;
  if (size > old && size - old > kMaxWorkingBytes - self.used) return nullptr;
  auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
  if (moved == nullptr) return nullptr;
  moved->size = size;
  self.used = self.used - old + size;
  return moved + 1;
}

// jbig2dec reports through this callback; the stand-in answers with statuses and prints nothing.
void IgnoreMessage(void*, const char*, Jbig2Severity, uint32_t) {}

using Context = std::unique_ptr<Jbig2Ctx, decltype([](Jbig2Ctx* c) { jbig2_ctx_free(c); })>;
using GlobalContext =
    std::unique_ptr<Jbig2GlobalCtx, decltype([](Jbig2GlobalCtx* g) { jbig2_global_ctx_free(g); })>;

// What a page's information and its end-of-stripe segments say that jbig2dec does not hand out.
struct PageFacts {
  uint32_t xPerMetre = 0;
  uint32_t yPerMetre = 0;
  bool unknownHeight = false;
  uint32_t height = 0;  // of a page of unknown height, its last end-of-stripe row + 1; else 0
};

bool IsTextRegion(uint8_t type) { return type == 4 || type == 6 || type == 7; }

// The segment types that begin with a region's size: text, halftone, generic and refinement regions.
bool IsRegion(uint8_t type) {
  static constexpr uint8_t kRegionTypes[] = {4, 6, 7, 20, 22, 23, 36, 38, 39, 40, 42, 43};
  return std::find(std::begin(kRegionTypes), std::end(kRegionTypes), type) != std::end(kRegionTypes);
}

struct SegmentHeader {
  uint32_t number = 0;
  uint8_t type = 0;
  uint32_t dataLength = 0;
  size_t size = 0;        // bytes of the header itself
  size_t referredAt = 0;  // where the numbers of the segments it refers to begin
  size_t referredCount = 0;
  size_t referredWidth = 1;  // bytes per number
};

// The segment header at bytes[at], or nothing when it is cut short.
std::optional<SegmentHeader> ReadSegmentHeader(std::string_view bytes, size_t at) {
  auto have = [&](size_t n) { return at <= bytes.size() && n <= bytes.size() - at; };
  if (!have(6)) return std::nullopt;
  const uint32_t number = ReadBe32(bytes, at);
  const auto flags = static_cast<uint8_t>(bytes[at + 4]);
  size_t size = 5;
  const auto countByte = static_cast<uint8_t>(bytes[at + size]);
  uint64_t referred = countByte >> 5;
  if (referred == 7) {  // the long form: a 29-bit count and a retention bit for each
    if (!have(size + 4)) return std::nullopt;
    referred = ReadBe32(bytes, at + size) & 0x1FFFFFFF;
    size += 4 + (referred + 8) / 8;
  } else {
    size += 1;
  }
  const size_t referredAt = at + size;
  const size_t width = number <= 256 ? 1 : (number <= 65536 ? 2 : 4);
  size += referred * width;
  size += (flags & 0x40) != 0 ? 4 : 1;
  if (!have(size + 4)) return std::nullopt;
  return SegmentHeader{number,
                       static_cast<uint8_t>(flags & 0x3F),
                       ReadBe32(bytes, at + size),
                       size + 4,
                       referredAt,
                       static_cast<size_t>(referred),
                       width};
}

// What a walk over the segment headers learns: the facts of the pages in stream order, and whether a
// segment's data runs past the end of the bytes (jbig2dec would wait for the rest and hand out a page without
// it). The walk ends at a header it cannot follow (one cut short, as by bytes trailing a PDF stream, or one
// of unknown data length); what it found stays.
struct SegmentWalk {
  std::vector<PageFacts> pages;
  std::vector<uint32_t> numbers;   // of the segments seen
  std::vector<uint32_t> referred;  // the numbers they refer to
  bool cutShort = false;
  bool oversized = false;  // a page or region above kMaxPixels, a text region of too many symbols
  bool pageOpen = false;   // a page began and no end-of-page segment followed (so far as the walk went)
};

// True when a text region's header claims more than kMaxTextInstances symbol instances. After the
// region's information (17 bytes) and flags (2) come the Huffman table choices (2) when it is Huffman
// coded and the refinement's adaptive pixels (4) when it refines with template 0, then the count.
bool TooManyInstances(std::string_view data) {
  constexpr size_t kFlagsAt = 17;
  if (data.size() < kFlagsAt + 2) return false;
  const uint32_t flags = static_cast<uint32_t>(static_cast<uint8_t>(data[kFlagsAt])) << 8 |
                         static_cast<uint8_t>(data[kFlagsAt + 1]);
  const bool huffman = (flags & 0x0001) != 0;
  const bool refineTemplate0 = (flags & 0x0002) != 0 && (flags & 0x8000) == 0;
  const size_t countAt = kFlagsAt + 2 + (huffman ? 2 : 0) + (refineTemplate0 ? 4 : 0);
  return data.size() >= countAt + 4 && ReadBe32(data, countAt) > kMaxTextInstances;
}

// True when the segment makes a page or region above kMaxPixels: by its size, or for a page of
// unknown height by the stripe jbig2dec allocates first and by the rows end-of-stripe segments add;
// or a text region of more than kMaxTextInstances symbols.
bool TooLarge(const SegmentHeader& header, std::string_view data, uint64_t pageWidth) {
  if (IsTextRegion(header.type) && TooManyInstances(data)) return true;
  if (header.type == kEndOfStripe && data.size() >= 4) {
    return pageWidth * (ReadBe32(data, 0) + uint64_t{1}) > kMaxPixels;
  }
  if ((header.type != kPageInformation && !IsRegion(header.type)) || data.size() < 8) return false;
  const uint64_t width = ReadBe32(data, 0);
  uint64_t height = ReadBe32(data, 4);
  if (header.type == kPageInformation && height == kUnknownHeight && data.size() >= 19) {
    const uint32_t striping =
        static_cast<uint32_t>(static_cast<uint8_t>(data[17])) << 8 | static_cast<uint8_t>(data[18]);
    height = (striping & 0x8000) != 0 ? std::max<uint64_t>(1, striping & 0x7FFF) : kUnstatedStripe;
  }
  return width * height > kMaxPixels;
}

SegmentWalk WalkSegments(std::string_view bytes) {
  SegmentWalk walk;
  size_t at = 0;
  bool sequential = true;
  if (IsJbig2File(bytes)) {
    if (bytes.size() < kFileId.size() + 1) return walk;
    const auto flags = static_cast<uint8_t>(bytes[kFileId.size()]);
    sequential = (flags & 0x01) != 0;
    at = kFileId.size() + 1 + ((flags & 0x02) != 0 ? 0 : 4);
  }
  auto remaining = [&] { return bytes.size() - std::min(at, bytes.size()); };
  uint64_t pageWidth = 0;
  // Takes the data part of header at `at`; false when it runs past the end.
  auto takeData = [&](const SegmentHeader& header) {
    if (header.dataLength > remaining()) {
      walk.cutShort = true;
      return false;
    }
    if (header.type == kPageInformation && header.dataLength >= 16) {
      walk.pages.push_back(PageFacts{ReadBe32(bytes, at + 8), ReadBe32(bytes, at + 12),
                                     ReadBe32(bytes, at + 4) == kUnknownHeight, 0});
      walk.pageOpen = true;
    }
    // jbig2dec keeps a page of unknown height as tall as the stripe it allocated first.
    if (header.type == kEndOfStripe && header.dataLength >= 4 && !walk.pages.empty() &&
        walk.pages.back().unknownHeight) {
      walk.pages.back().height = std::max(walk.pages.back().height, ReadBe32(bytes, at) + 1);
    }
    if (header.type == kEndOfPage) walk.pageOpen = false;
    if (header.type == kPageInformation && header.dataLength >= 19) pageWidth = ReadBe32(bytes, at);
    if (TooLarge(header, bytes.substr(at, header.dataLength), pageWidth)) walk.oversized = true;
    at += header.dataLength;
    return true;
  };
  std::vector<SegmentHeader> headers;  // random-access organisation: every header, then every data part
  while (at < bytes.size()) {
    const std::optional<SegmentHeader> header = ReadSegmentHeader(bytes, at);
    if (!header) return walk;
    walk.numbers.push_back(header->number);
    for (size_t i = 0; i < header->referredCount; ++i) {
      uint32_t number = 0;
      for (size_t b = 0; b < header->referredWidth; ++b) {
        number =
            number << 8 | static_cast<uint8_t>(bytes[header->referredAt + i * header->referredWidth + b]);
      }
      walk.referred.push_back(number);
    }
    if (header->dataLength == 0xFFFFFFFF) {  // only a generic region's end tells its length
      // jbig2dec takes any region so, decoding it at the page's end; its size and count of symbols
      // still come first in the data that follows.
      if (sequential &&
          TooLarge(*header, bytes.substr(std::min(at + header->size, bytes.size())), pageWidth)) {
        walk.oversized = true;
      }
      walk.pageOpen = true;
      return walk;
    }
    at += header->size;
    if (sequential) {
      if (!takeData(*header)) return walk;
      continue;
    }
    headers.push_back(*header);
    if (header->type == kEndOfFile) break;
  }
  for (const SegmentHeader& header : headers) {
    if (!takeData(header)) break;
  }
  return walk;
}

l_int32 DotsPerInch(uint32_t perMetre) {
  if (perMetre == 0) return 0;
  return static_cast<l_int32>(std::min<double>(1e6, perMetre * kMetresPerInch + 0.5));
}

// The decoded page as a Leptonica page (both keep 1 for black, rows from the highest bit).
PixPtr ToPix(const Jbig2Image& page, const PageFacts& facts) {
  const uint32_t height = facts.height > 0 ? std::min(facts.height, page.height) : page.height;
  PixPtr pix(pixCreate(static_cast<l_int32>(page.width), static_cast<l_int32>(height), 1));
  if (!pix) return pix;
  const size_t rowBytes = (page.width + 7) / 8;
  const auto tailMask = static_cast<uint8_t>(0xFF << ((8 - page.width % 8) % 8));
  auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix.get()));
  const size_t wplBytes = static_cast<size_t>(pixGetWpl(pix.get())) * 4;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = data + y * wplBytes;
    std::memcpy(row, page.data + static_cast<size_t>(y) * page.stride, rowBytes);
    row[rowBytes - 1] &= tailMask;
  }
  pixEndianByteSwap(pix.get());
  pixSetResolution(pix.get(), DotsPerInch(facts.xPerMetre), DotsPerInch(facts.yPerMetre));
  return pix;
}

// Takes every page jbig2dec has finished; false when the pages outgrow the cap.
bool TakePages(Jbig2Ctx* ctx, const std::vector<PageFacts>& facts, size_t maxPages, size_t& taken,
               std::vector<PixPtr>& pages) {
  size_t bytes = 0;
  for (const PixPtr& pix : pages)
    bytes += static_cast<size_t>(pixGetWpl(pix.get())) * 4 * pixGetHeight(pix.get());
  while (Jbig2Image* page = jbig2_page_out(ctx)) {
    const size_t index = taken++;
    if ((maxPages == 0 || pages.size() < maxPages) && page->width > 0 && page->height > 0) {
      const size_t size = size_t{page->stride} * page->height;
      if (size > kMaxPageBytes - std::min(bytes, kMaxPageBytes)) {
        jbig2_release_page(ctx, page);
        return false;
      }
      PixPtr pix = ToPix(*page, index < facts.size() ? facts[index] : PageFacts{});
      if (!pix) {
        jbig2_release_page(ctx, page);
        return false;
      }
      bytes += size;
      pages.push_back(std::move(pix));
    }
    jbig2_release_page(ctx, page);
  }
  return true;
}

// True when every segment the page's segments refer to is among them or the global ones: jbig2dec
// would go on without a missing one (a text region without its symbols) and report a picture.
bool ReferencesResolve(const SegmentWalk& page, const SegmentWalk& globals) {
  std::vector<uint32_t> known = page.numbers;
  known.insert(known.end(), globals.numbers.begin(), globals.numbers.end());
  std::sort(known.begin(), known.end());
  return std::all_of(page.referred.begin(), page.referred.end(),
                     [&](uint32_t n) { return std::binary_search(known.begin(), known.end(), n); });
}

// The global segments read into a context of their own; empty when there are none.
SdkStatus ReadGlobals(CappedAllocator& allocator, std::string_view globals, GlobalContext& global) {
  if (globals.empty()) return kOk;
  Context reader(jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr, IgnoreMessage, nullptr));
  if (!reader) return kOutOfMemory;
  if (jbig2_data_in(reader.get(), reinterpret_cast<const unsigned char*>(globals.data()), globals.size()) <
      0) {
    return kUnknownImageFormat;
  }
  global.reset(jbig2_make_global_ctx(reader.release()));
  return kOk;
}

SdkStatus Decode(std::string_view bytes, std::string_view globals, size_t maxPages,
                 std::vector<PixPtr>& pages) {
  const SegmentWalk walk = WalkSegments(bytes);
  const SegmentWalk globalWalk = WalkSegments(globals);
  if (walk.cutShort || walk.oversized || globalWalk.oversized || !ReferencesResolve(walk, globalWalk)) {
    return kUnknownImageFormat;
  }
  CappedAllocator allocator{{CappedAlloc, CappedFree, CappedRealloc}};
  GlobalContext global;  // outlives the page context, which refers to it
  if (const SdkStatus status = ReadGlobals(allocator, globals, global); status != kOk) return status;
  const Jbig2Options options = IsJbig2File(bytes) ? static_cast<Jbig2Options>(0) : JBIG2_OPTIONS_EMBEDDED;
  const Context ctx(jbig2_ctx_new(&allocator.base, options, global.get(), IgnoreMessage, nullptr));
  if (!ctx) return kOutOfMemory;
  if (jbig2_data_in(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) < 0) {
    return kUnknownImageFormat;
  }
  size_t taken = 0;
  if (!TakePages(ctx.get(), walk.pages, maxPages, taken, pages)) return kOutOfMemory;
  // A page without its end-of-page segment (as in every embedded stream) is finished here.
  if (walk.pageOpen && jbig2_complete_page(ctx.get()) >= 0 &&
      !TakePages(ctx.get(), walk.pages, maxPages, taken, pages)) {
    return kOutOfMemory;
  }
  return pages.empty() ? kUnknownImageFormat : kOk;
}

// The page as packed rows, thresholded to one bit when it is deeper.
std::optional<BilevelPage> ToBilevel(PIX* page) {
  PixPtr bilevel(pixGetDepth(page) == 1 && pixGetColormap(page) == nullptr ? pixClone(page)
                                                                           : pixConvertTo1(page, 128));
  if (!bilevel) return std::nullopt;
  const PixPtr swapped(pixEndianByteSwapNew(bilevel.get()));
  if (!swapped) return std::nullopt;
  BilevelPage out;
  out.width = static_cast<uint32_t>(pixGetWidth(swapped.get()));
  out.height = static_cast<uint32_t>(pixGetHeight(swapped.get()));
  out.stride = static_cast<uint32_t>(pixGetWpl(swapped.get())) * 4;
  const auto* data = reinterpret_cast<const uint8_t*>(pixGetData(swapped.get()));
  out.bits.assign(data, data + size_t{out.stride} * out.height);
  return out;
}

PageFacts FactsOf(PIX* page) {
  return PageFacts{PixelsPerMetre(pixGetXRes(page)), PixelsPerMetre(pixGetYRes(page))};
}

}  // namespace

bool IsJbig2File(std::string_view bytes) noexcept { return bytes.starts_with(kFileId); }

SdkStatus LoadJbig2FromMemory(RasterImage& image, std::string_view bytes, std::string_view globals,
                              int32_t maxPages) {
  RasterPages::Clear(image);
  RasterPages::QuietLibraries();
  std::vector<PixPtr> pages;
  const SdkStatus status = Decode(bytes, globals, static_cast<size_t>(std::max(0, maxPages)), pages);
  if (status != kOk) return status;
  for (PixPtr& pix : pages) RasterPages::Append(image, std::move(pix));
  return kOk;
}

SdkStatus EncodeSelectedPageAsEmbeddedJbig2(const RasterImage& image, std::string& stream) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  const std::optional<BilevelPage> bits = ToBilevel(page);
  if (!bits) return kUnsupportedPixelFormat;
  const PageFacts resolution = FactsOf(page);
  stream = EncodeJbig2EmbeddedPage(*bits, resolution.xPerMetre, resolution.yPerMetre);
  return kOk;
}

struct Jbig2Writer::Impl {
  std::string path;
  std::string segments;  // every page's segments, numbered from 0
  uint32_t pages = 0;
  uint32_t nextSegment = 0;
  bool started = false;

  SdkStatus AddPage(const RasterImage& image) {
    PIX* page = RasterPages::Current(image);
    if (page == nullptr) return kWrongState;
    const std::optional<BilevelPage> bits = ToBilevel(page);
    if (!bits) return kUnsupportedPixelFormat;
    const PageFacts resolution = FactsOf(page);
    const uint32_t number = pages + 1;
    segments += Jbig2Segment(
        nextSegment++, Jbig2SegmentType::PageInformation, {}, number,
        Jbig2PageInformation(bits->width, bits->height, resolution.xPerMetre, resolution.yPerMetre));
    segments += Jbig2Segment(nextSegment++, Jbig2SegmentType::ImmediateLosslessGenericRegion, {}, number,
                             Jbig2GenericRegionData(*bits));
    segments += Jbig2Segment(nextSegment++, Jbig2SegmentType::EndOfPage, {}, number, {});
    pages = number;
    return kOk;
  }
};

Jbig2Writer::Jbig2Writer() : impl_(std::make_unique<Impl>()) {}
Jbig2Writer::~Jbig2Writer() = default;
Jbig2Writer::Jbig2Writer(Jbig2Writer&&) noexcept = default;
Jbig2Writer& Jbig2Writer::operator=(Jbig2Writer&&) noexcept = default;

SdkStatus Jbig2Writer::Start(std::string_view path, const RasterImage& image) {
  if (impl_->started) return kWrongState;
  const SdkStatus status = impl_->AddPage(image);
  if (status != kOk) return status;
  impl_->path = std::string(path);
  impl_->started = true;
  return kOk;
}

SdkStatus Jbig2Writer::Add(const RasterImage& image) {
  if (!impl_->started) return kWrongState;
  return impl_->AddPage(image);
}

SdkStatus Jbig2Writer::Close() {
  if (!impl_->started) return kWrongState;
  const std::string file = Jbig2FileHeader(impl_->pages) + impl_->segments +
                           Jbig2Segment(impl_->nextSegment, Jbig2SegmentType::EndOfFile, {}, 0, {});
  const std::string path = std::move(impl_->path);
  *impl_ = Impl();
  const SdkStatus status = WriteFileBytes(file, path);
  if (status != kOk) std::remove(path.c_str());
  return status;
}

int32_t Jbig2Writer::GetPageCount() const noexcept { return static_cast<int32_t>(impl_->pages); }

}  // namespace zo::platform
