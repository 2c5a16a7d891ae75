/*
 * Tests TzoTIFF::ReadTIFFInfo on real files and on hand-made bytes. Real files are made with
 * tiffcp and cross-checked with tiffinfo. TiffBytes appends little-endian fields to one string,
 * and Read writes that string to a temp file before handing its path to the reader. The chain
 * cases seed Images with -7 to tell success from failure. On failure Images must stay untouched;
 * on success it must hold the number of IFDs visited before the chain loops or runs out.
 */
#include "imaging/zoTIFF.h"

#include <vector>

#include "foundation/system/zoFileSaveLoad.h"
#include "foundation/text/zoException.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Builds TIFF bytes by hand: little-endian, every IFD has the entries given and a next offset.
class TiffBytes {
 public:
  // Low byte first: 42 (0x002A) appends 0x2A then 0x00.
  void U16(uint16_t v) { bytes_ += static_cast<char>(v & 0xFF), bytes_ += static_cast<char>(v >> 8); }
  void U32(uint32_t v) {
    // The low half goes first, so the whole value is little-endian; 4000000000 needs all 32 bits
    // and still fits.
    U16(static_cast<uint16_t>(v & 0xFFFF));
    U16(static_cast<uint16_t>(v >> 16));
  }
  // The header with the first IFD offset.
  void Header(uint32_t first, uint16_t magic = 42) {
    // Assigning rather than appending resets the buffer, so Header must be called before any Ifd.
    bytes_ = "II";
    U16(magic);
    U32(first);
  }
  // An IFD at the current end: a compression entry (SHORT) and next; returns its offset.
  uint32_t Ifd(uint16_t compression, uint32_t next) {
    // Each IFD is 2 count + 12 entry + 4 next = 18 bytes, so IFDs appended straight after the
    // 8-byte header land at 8, 26 and 44.
    const auto at = static_cast<uint32_t>(bytes_.size());
    U16(1);
    // Tag 259 with type 3 (SHORT) and count 1; the value fills the first two bytes of the
    // four-byte value field and a zero pads the rest.
    U16(259), U16(3), U32(1), U16(compression), U16(0);
    // The next offset sits 14 bytes after the IFD start, which is where the self-pointing case
    // aims.
    U32(next);
    return at;
  }
  std::string& Bytes() { return bytes_; }

 private:
  std::string bytes_;
};

bool Read(const std::string& bytes, TzoTIFFInfo& info) {
  // A fresh folder per call keeps cases from reading each other's files.
  test::TempDir dir;
  const std::string path = dir.Folder() + "t.tif";
  test::WriteFileBytes(path, bytes);
  return TzoTIFF::ReadTIFFInfo(Utf8ToString(path), info);
}

TEST(TzoTIFF, BothByteOrdersGiveTheSameFactsAsTiffinfo) {
  test::TempDir dir;
  const std::string p1 = dir.Folder() + "p1.tif";
  const std::string p2 = dir.Folder() + "p2.tif";
  const std::string le = dir.Folder() + "le.tif";
  const std::string be = dir.Folder() + "be.tif";
  test::WriteTiffPage(p1, 1, 300, 200);
  test::WriteTiffPage(p2, 8, 50, 40);
  const std::string g4 = dir.Folder() + "g4.tif";
  // g4 holds p1 recompressed; le and be then join g4 and p2, so both files have two pages and
  // their first page is the 300 x 200 G4 one.
  ASSERT_EQ(test::RunProgram({"tiffcp", "-c", "g4", p1, g4}).exitCode, 0);
  ASSERT_EQ(test::RunProgram({"tiffcp", "-L", g4, p2, le}).exitCode, 0);
  ASSERT_EQ(test::RunProgram({"tiffcp", "-B", g4, p2, be}).exitCode, 0);
  // tiffinfo gives an independent reading of the facts that the reader must then reproduce.
  const std::string facts = test::RunProgram({"tiffinfo", le}).out;
  ASSERT_NE(facts.find("Image Width: 300 Image Length: 200"), std::string::npos) << facts;
  ASSERT_NE(facts.find("CCITT Group 4"), std::string::npos) << facts;
  ASSERT_NE(facts.find("Resolution: 200, 200"), std::string::npos) << facts;
  for (const std::string& file : {le, be}) {
    SCOPED_TRACE(file);
    TzoTIFFInfo info;
    ASSERT_TRUE(TzoTIFF::ReadTIFFInfo(Utf8ToString(file), info));
    // Images counts every page, while the other fields come from the first page only.
    EXPECT_EQ(info.Images, 2);
    EXPECT_EQ(info.Width, 300);
    EXPECT_EQ(info.Height, 200);
    EXPECT_EQ(info.CompType, 4);
    EXPECT_EQ(info.CompStr, "CCITT Group 4");
    EXPECT_EQ(info.XRes, 200);
    EXPECT_EQ(info.YRes, 200);
  }
}

TEST(TzoTIFF, ChainsThatLoopOrEndShortStillEnd) {
  struct Case {
    const char* note;
    std::string bytes;
    bool ok;
    int32_t images;
  };
  std::vector<Case> cases;
  {
    TiffBytes t;
    // A wrong magic number fails even though a valid IFD follows.
    t.Header(8, 43);
    t.Ifd(1, 0);
    cases.push_back({"II with 43", t.Bytes(), false, 0});
  }
  {
    TiffBytes t;
    t.Header(0);
    t.Ifd(1, 0);
    cases.push_back({"first offset 0", t.Bytes(), false, 0});
  }
  {
    TiffBytes t;
    t.Header(8);
    // Only the header exists, so offset 8 is exactly the file size.
    cases.push_back({"first IFD beyond the end", t.Bytes(), false, 0});
  }
  {
    // IFDs are 18 bytes: 8, 26, 44; the last points back to the first.
    TiffBytes t;
    t.Header(8);
    t.Ifd(1, 26);
    t.Ifd(1, 44);
    t.Ifd(1, 8);
    cases.push_back({"last points back to the first", t.Bytes(), true, 3});
  }
  {
    TiffBytes t;
    t.Header(8);
    t.Ifd(1, 26);
    t.Ifd(1, 26 + 14);  // the next offset's own position
    cases.push_back({"next offset points at itself", t.Bytes(), true, 2});
  }
  {
    TiffBytes t;
    t.Header(8);
    t.Ifd(1, 26);
    t.Ifd(1, 44);
    t.Ifd(1, 26);
    cases.push_back({"loop back to a later IFD", t.Bytes(), true, 3});
  }
  {
    TiffBytes t;
    t.Header(8);
    t.Ifd(1, 26);
    t.Ifd(1, 44);
    // The second IFD spans 26 to 43; cutting at 34 keeps its count and part of its entry, and it
    // still counts.
    t.Bytes().resize(34);
    cases.push_back({"cut inside the second IFD", t.Bytes(), true, 2});
  }
  {
    TiffBytes t;
    t.Header(8);
    t.Ifd(1, 26);
    t.Ifd(1, 4000000000U);
    cases.push_back({"next offset far beyond the end", t.Bytes(), true, 2});
  }
  {
    TiffBytes t;
    t.Header(8);
    // The lone IFD counts even though none of its claimed entries are present.
    t.U16(60000);  // claims 60000 entries, file ends at once
    cases.push_back({"entry count beyond the end", t.Bytes(), true, 1});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    TzoTIFFInfo info;
    // -7 is not a valid count, so an unchanged value after a failed read shows that failure writes
    // nothing.
    info.Images = -7;
    EXPECT_EQ(Read(c.bytes, info), c.ok);
    EXPECT_EQ(info.Images, c.ok ? c.images : -7);
  }
}

TEST(TzoTIFF, CompressionNames) {
  const struct {
    uint16_t code;
    const char* name;
  } cases[] = {{1, "No"},    {2, "CCITT 1D"},   {3, "CCITT Group 3"}, {4, "CCITT Group 4"},
               {5, "LZW"},   {6, "JPEG"},       {32771, "No"},        {32773, "PackBits"},
               {7, "an Invalid (00000007) type of"}, {65535, "an Invalid (0000FFFF) type of"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TiffBytes t;
    t.Header(8);
    t.Ifd(c.code, 0);
    TzoTIFFInfo info;
    // Unknown codes still read successfully; only CompStr marks them, with the code as eight hex
    // digits.
    ASSERT_TRUE(Read(t.Bytes(), info));
    EXPECT_EQ(info.CompType, c.code);
    EXPECT_EQ(info.CompStr, c.name);
  }
}

TEST(TzoTIFF, OpenFailureRaises) {
  test::TempDir dir;
  TzoTIFFInfo info;
  // Neither a missing file nor a folder returns false; both raise Exception.
  EXPECT_THROW((void)TzoTIFF::ReadTIFFInfo(Utf8ToString(dir.Folder() + "none.tif"), info), Exception);
  EXPECT_THROW((void)TzoTIFF::ReadTIFFInfo(Utf8ToString(dir.Folder()), info), Exception);
}

}  // namespace
}  // namespace zo
