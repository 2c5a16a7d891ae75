// zoSdkJbig2Encoder.cpp: the MQ coder's encoding procedures, template 0 contexts kept in three
// sliding windows, and the segment layouts of the sequential file organisation.
#include "platform/imagingsdk/zoSdkJbig2Encoder.h"

#include <array>
#include <cassert>
#include <cmath>

#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

// One row of the probability estimation table, read by Encode: qe is the probability estimate
// subtracted from A, nmps and nlps are the table indices a context moves to after coding its more
// or its less probable symbol, and a nonzero switchMps flips the context's more probable symbol
// when a less probable one is coded there.
struct QeEntry {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switchMps;
};

// The probability estimation table of the MQ coder.
constexpr std::array<QeEntry, 47> kQe = {{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

// The context of the one decision that tells a row repeats the row above (template 0).
constexpr size_t kTypicalRowContext = 0x9B25;
// Set in the segment header's flags byte when the page number does not fit in one byte, so that
// the page association is written as four bytes.
constexpr uint8_t kPageAssociationWide = 0x40;

// True when row y is pixel for pixel equal to the row above it; this is the test typical
// prediction needs.
bool RowRepeats(const BilevelPage& page, uint32_t y) {
  const size_t used = (page.width + 7) / 8;
  const uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.stride;
  if (y == 0) {  // the row above the page is white
    for (size_t i = 0; i < used; ++i) {
      if (row[i] != 0) return false;
    }
    return true;
  }
  const uint8_t* above = row - page.stride;
  // Bits past the width are no pixels: compare the last byte under a mask.
  const auto tailMask = static_cast<uint8_t>(0xFF << ((8 - page.width % 8) % 8));
  for (size_t i = 0; i + 1 < used; ++i) {
    if (row[i] != above[i]) return false;
  }
  return ((row[used - 1] ^ above[used - 1]) & tailMask) == 0;
}

// Codes every pixel of row y; pixels outside the page read as 0, so the top rows and the edges
// need no special case.
void EncodeRow(const BilevelPage& page, uint32_t y, std::span<MqContext> contexts, MqEncoder& encoder) {
  const int64_t row = y;
  // Window of the row (x-4..x-1), of the row above (x-3..x+3) and of the row two above (x-2..x+2),
  // the pixel nearest the right in bit 0 of each.
  uint32_t current = 0;
  // At x = 0 the window covers x-3..x+3 of the row above, so its three left positions are still 0
  // and pixels 0..3 fill the low four bits.
  uint32_t above = static_cast<uint32_t>(page.Pixel(0, row - 1) << 3 | page.Pixel(1, row - 1) << 2 |
                                         page.Pixel(2, row - 1) << 1 | page.Pixel(3, row - 1));
  uint32_t twoAbove = static_cast<uint32_t>(page.Pixel(0, row - 2) << 2 | page.Pixel(1, row - 2) << 1 |
                                            page.Pixel(2, row - 2));
  for (int64_t x = 0; x < page.width; ++x) {
    // Four bits from the current row, seven from the row above and five from the row two above
    // make a 16-bit context, which is why 65536 contexts are required.
    const uint32_t context = (current & 0xF) | (above & 0x7F) << 4 | (twoAbove & 0x1F) << 11;
    const int bit = page.Pixel(x, row);
    encoder.Encode(contexts[context], bit);
    current = current << 1 | static_cast<uint32_t>(bit);
    above = above << 1 | static_cast<uint32_t>(page.Pixel(x + 4, row - 1));
    twoAbove = twoAbove << 1 | static_cast<uint32_t>(page.Pixel(x + 3, row - 2));
  }
}

}  // namespace

MqEncoder::MqEncoder() : out_(1, '\0') {}

void MqEncoder::Encode(MqContext& context, int bit) {
  const QeEntry& entry = kQe[context.index];
  const uint32_t qe = entry.qe;
  a_ -= qe;
  // Coding the more probable symbol: while A keeps its top bit no renormalisation is needed.
  // Otherwise the conditional exchange gives the symbol the larger subinterval, and the context
  // moves to its next state.
  if (bit == context.mps) {
    if ((a_ & 0x8000) != 0) {
      c_ += qe;
      return;
    }
    if (a_ < qe) {
      a_ = qe;
    } else {
      c_ += qe;
    }
    context.index = entry.nmps;
  } else {
    // Coding the less probable symbol uses the reverse exchange and always ends in a
    // renormalisation, which restores A to at least 0x8000.
    if (a_ < qe) {
      c_ += qe;
    } else {
      a_ = qe;
    }
    if (entry.switchMps != 0) context.mps = static_cast<uint8_t>(1 - context.mps);
    context.index = entry.nlps;
  }
  Renormalise();
}

void MqEncoder::Renormalise() {
  do {
    a_ <<= 1;
    c_ <<= 1;
    // CT counts the bits that are left before the next byte is due.
    if (--ct_ == 0) ByteOut();
  } while ((a_ & 0x8000) == 0);
}

void MqEncoder::ByteOut() {
  // The placeholder in out_[0] makes back() valid for the first byte, and it absorbs any carry
  // that comes before real output.
  auto& last = reinterpret_cast<uint8_t&>(out_.back());
  // After a 0xFF byte only seven bits are emitted, so the next byte has a stuffed zero bit on top
  // and the marker stays unambiguous.
  if (last == 0xFF) {
    out_.push_back(static_cast<char>(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
    return;
  }
  // A carry out of bit 27 is added to the byte already emitted. If that makes it 0xFF, the byte
  // that follows it takes seven bits.
  if (c_ >= 0x8000000) {  // carry into the byte already out
    ++last;
    c_ &= 0x7FFFFFF;
    if (last == 0xFF) {
      out_.push_back(static_cast<char>(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
      return;
    }
  }
  out_.push_back(static_cast<char>(c_ >> 19));
  c_ &= 0x7FFFF;
  ct_ = 8;
}

std::string MqEncoder::Finish() {
  // Set as many low bits of C as the interval allows, then push the rest out.
  const uint32_t top = c_ + a_;
  c_ |= 0xFFFF;
  // When setting the low 16 bits would push C to the upper end of the interval or past it,
  // dropping bit 15 brings C back inside.
  if (c_ >= top) c_ -= 0x8000;
  c_ <<= ct_;
  ByteOut();
  c_ <<= ct_;
  ByteOut();
  // A last byte of 0xFF already serves as the marker's first byte, so only 0xAC is added after it.
  if (static_cast<uint8_t>(out_.back()) != 0xFF) out_.push_back(static_cast<char>(0xFF));
  out_.push_back(static_cast<char>(0xAC));
  std::string coded = out_.substr(1);
  *this = MqEncoder();
  return coded;
}

void EncodeGenericRegion(const BilevelPage& page, bool typicalPrediction, std::span<MqContext> contexts,
                         MqEncoder& encoder) {
  assert(contexts.size() >= 65536);
  assert(page.stride >= (page.width + 7) / 8 && page.bits.size() >= size_t{page.stride} * page.height);
  bool repeating = false;
  for (uint32_t y = 0; y < page.height; ++y) {
    if (typicalPrediction) {
      const bool repeats = RowRepeats(page, y);
      // What is coded is whether the repeat state changes. For example, a blank first row codes 1
      // because it repeats the white row above while the state was false; an identical second row
      // codes 0; both rows are skipped.
      encoder.Encode(contexts[kTypicalRowContext], repeats != repeating ? 1 : 0);
      repeating = repeats;
      if (repeats) continue;
    }
    EncodeRow(page, y, contexts, encoder);
  }
}

std::string Jbig2Segment(uint32_t number, Jbig2SegmentType type, std::span<const uint32_t> referred,
                         uint32_t page, std::string_view data) {
  assert(referred.size() <= 4);
  std::string out;
  PutBe32(out, number);
  const bool widePage = page > 0xFF;
  out.push_back(static_cast<char>(static_cast<uint8_t>(type) | (widePage ? kPageAssociationWide : 0)));
  // The count of referred-to segments goes in the top three bits, which is why at most four are
  // allowed.
  out.push_back(static_cast<char>(referred.size() << 5));
  // Referred-to numbers take as many bytes as this segment's number needs.
  const int width = number <= 256 ? 1 : (number <= 65536 ? 2 : 4);
  for (const uint32_t r : referred) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((r >> shift) & 0xFF));
  }
  if (widePage) {
    PutBe32(out, page);
  } else {
    out.push_back(static_cast<char>(page));
  }
  // The data length is written as four bytes before the data itself.
  PutBe32(out, static_cast<uint32_t>(data.size()));
  out.append(data);
  return out;
}

std::string Jbig2PageInformation(uint32_t width, uint32_t height, uint32_t xPerMetre, uint32_t yPerMetre) {
  std::string out;
  PutBe32(out, width);
  PutBe32(out, height);
  PutBe32(out, xPerMetre);
  PutBe32(out, yPerMetre);
  out.push_back('\x01');  // eventually lossless; white background; regions combined with OR
  out.append(2, '\0');    // not striped
  return out;
}

std::string Jbig2RegionInformation(uint32_t width, uint32_t height) {
  std::string out;
  PutBe32(out, width);
  PutBe32(out, height);
  PutBe32(out, 0);
  PutBe32(out, 0);
  out.push_back('\0');
  return out;
}

std::string Jbig2GenericRegionData(const BilevelPage& page) {
  std::string out = Jbig2RegionInformation(page.width, page.height);
  out.push_back('\x08');  // arithmetic coding, template 0, typical prediction on
  for (const int8_t at : kGenericTemplate0At) out.push_back(static_cast<char>(at));
  // Each region is coded with fresh contexts and a fresh encoder, so its coded bytes depend on
  // nothing that came before.
  std::vector<MqContext> contexts(65536);
  MqEncoder encoder;
  EncodeGenericRegion(page, true, contexts, encoder);
  out += encoder.Finish();
  return out;
}

std::string Jbig2FileHeader(uint32_t pages) {
  // The eight-byte identification string, followed by the flags byte and the four-byte page count.
  std::string out("\x97JB2\r\n\x1A\n", 8);
  out.push_back('\x01');  // sequential organisation, number of pages known
  PutBe32(out, pages);
  return out;
}

std::string EncodeJbig2EmbeddedPage(const BilevelPage& page, uint32_t xPerMetre, uint32_t yPerMetre) {
  // Segment 0 describes page 1 and segment 1 holds its generic region; neither segment refers to
  // another.
  return Jbig2Segment(0, Jbig2SegmentType::PageInformation, {}, 1,
                      Jbig2PageInformation(page.width, page.height, xPerMetre, yPerMetre)) +
         Jbig2Segment(1, Jbig2SegmentType::ImmediateLosslessGenericRegion, {}, 1,
                      Jbig2GenericRegionData(page));
}

uint32_t PixelsPerMetre(double dotsPerInch) noexcept {
  // The negated test also rejects NaN, and the upper cap keeps the rounded result within uint32_t.
  // For example, 300 dpi / 0.0254 = 11811.02, which rounds to 11811.
  if (!(dotsPerInch > 0) || dotsPerInch > 1e6) return 0;
  return static_cast<uint32_t>(std::lround(dotsPerInch / 0.0254));
}

}  // namespace zo::platform
