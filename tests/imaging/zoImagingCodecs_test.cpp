// JBIG2 and TGA images through the imaging operations that load, save and read them by type.
#include <filesystem>

#include "imaging/zoImaging.h"
#include "platform/imagingsdk/zoSdkJbig2.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/platform/imagingsdk/zoSdkJbig2TestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;
using platform::test_jbig2::Bitmap;

using test::U;

// Runs with a private temp folder and an empty registry (the product counts as not installed).
class ImagingCodecsTest : public ::testing::Test {
 protected:
  ImagingCodecsTest()
      : env_("TMPDIR", MadeFolder("tmp")), registry_("NORVO_REGISTRY", MadeFolder("registry")) {}

  [[nodiscard]] std::string F(const std::string& name) const { return dir_.Folder() + name; }

  // A one-bit picture of text that ImageMagick draws.
  static Bitmap TextPicture(const std::string& text) {
    return platform::test_jbig2::FromImageMagick({"-size", "900x110", "-font", "DejaVu-Sans", "-pointsize",
                                                  "56", "label:" + text, "-threshold", "50%"});
  }

  // name (under the test folder) holding bitmap as a JBIG2 file, or, embedded, as the segments of a
  // PDF stream without a file header.
  std::string Jbig2File(const std::string& name, const Bitmap& bitmap, bool embedded = false) {
    const std::string pbm = F(name + ".pbm");
    test::WriteFileBytes(pbm, platform::test_jbig2::Pbm(bitmap));
    platform::RasterImage image;
    EXPECT_EQ(image.LoadFromFile(pbm), platform::sdk_status::kOk);
    if (embedded) {
      std::string stream;
      EXPECT_EQ(platform::EncodeSelectedPageAsEmbeddedJbig2(image, stream), platform::sdk_status::kOk);
      test::WriteFileBytes(F(name), stream);
    } else {
      EXPECT_EQ(image.SaveAsJBIG2(F(name)), platform::sdk_status::kOk);
    }
    fs::remove(pbm);
    return F(name);
  }

  // A PDF named name whose one page shows bitmap as a JBIG2 image, one pixel per point.
  std::string Jbig2Pdf(const std::string& name, const Bitmap& bitmap) {
    const std::string stream = Jbig2File(name + ".jb2e", bitmap, true);
    platform::test_jbig2::WriteJbig2Pdf(F(name), bitmap.width, bitmap.height, stream, {}, false);
    fs::remove(stream);
    return F(name);
  }

 private:
  std::string MadeFolder(const std::string& name) {
    fs::create_directory(dir_.Path() / name);
    return (dir_.Path() / name).string();
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  test::ScopedEnv registry_;
};

// The pages of a file as ImageMagick reads them, at one bit.
std::vector<Bitmap> PagesOf(const std::string& file) {
  return platform::test_jbig2::ReadPbms(test::RunProgram({"convert", file, "pbm:-"}).out);
}

TEST_F(ImagingCodecsTest, Jbig2ImagesInPdfsAreExtractedDrawnAndRead) {
  const Bitmap text = TextPicture("QUICK BROWN FOX");
  const std::string pdf = Jbig2Pdf("Report.pdf", text);

  TStringList files;
  ASSERT_TRUE(TzoImaging::ExtractPDFImages(U(pdf), U(F("out/")), &files));
  ASSERT_EQ(test::Items(files), std::vector<String>{U(F("out/Report_1_1.tif"))});
  EXPECT_EQ(test::TiffField(F("out/Report_1_1.tif"), "Bits/Sample"), "1");
  EXPECT_EQ(test::TiffField(F("out/Report_1_1.tif"), "Compression Scheme"), "CCITT Group 4");
  EXPECT_EQ(PagesOf(F("out/Report_1_1.tif")), std::vector<Bitmap>{text});

  int32_t images = 0;
  ASSERT_TRUE(TzoImaging::RenderPDFImageOnly(U(pdf), U(F("only.tif")), images, 0, 72));
  EXPECT_EQ(images, 1);
  // Drawn one pixel per point (and one pixel wider and higher): the text's ink, give or take its edges.
  const int ink = std::stoi(test::DarkPixelsPerPage(F("only.tif"), F("scratch.tif")));
  int expectedInk = 0;
  for (const char c : text.rows) expectedInk += std::popcount(static_cast<uint8_t>(c));
  EXPECT_NEAR(ink, expectedInk, expectedInk / 10);

  String words;
  ASSERT_TRUE(TzoImaging::GetFullText(U(pdf), words));
  EXPECT_NE(words.find(u"QUICK BROWN FOX"), String::npos) << StringToUtf8(words);
}

TEST_F(ImagingCodecsTest, Jbig2FilesLoadByNameWithOrWithoutTheFileHeader) {
  const Bitmap noise = platform::test_jbig2::Noise(77, 31, 4);
  for (const auto& [name, embedded] :
       {std::pair{"page.jbig2", false}, std::pair{"page.jb2", true}, std::pair{"PAGE.JBG", true}}) {
    SCOPED_TRACE(name);
    const std::string file = Jbig2File(name, noise, embedded);
    ASSERT_TRUE(TzoImaging::Convert(U(file), U(F("page.tif")), false, -1, 80, 200, false, false, 0, false, 6,
                                    0, 0, zoBM_Default));
    EXPECT_EQ(PagesOf(F("page.tif")), std::vector<Bitmap>{noise});
  }
}

TEST_F(ImagingCodecsTest, CreateJbig2WritesOnePagePerImage) {
  const std::string png = F("first.png");
  test::WritePng(png, 40, 30, 72, 0, 15);  // black box over the left half of the top rows
  const std::vector<Bitmap> tiffPages = {platform::test_jbig2::Noise(64, 48, 1),
                                         platform::test_jbig2::Noise(17, 9, 2), TextPicture("THIRD")};
  std::vector<std::string> args{"convert"};
  for (size_t i = 0; i < tiffPages.size(); ++i) {
    args.push_back(F("p" + std::to_string(i) + ".pbm"));
    test::WriteFileBytes(args.back(), platform::test_jbig2::Pbm(tiffPages[i]));
  }
  args.insert(args.end(), {"-compress", "Group4", F("three.tif")});
  ASSERT_EQ(test::RunProgram(args).exitCode, 0);

  // Every page of every TIFF goes in, wherever it stands in the list.
  const std::string target = F("made/all.jb2");
  ASSERT_TRUE(TzoImaging::CreateJBIG2(test::Sources({png, F("three.tif")}), U(target)));
  std::vector<Bitmap> expected = tiffPages;
  Bitmap box = platform::test_jbig2::Plain(40, 30, false);
  for (int y = 0; y < 15; ++y) box.rows.replace(static_cast<size_t>(y) * 5, 3, "\xFF\xFF\xF0");
  expected.insert(expected.begin(), box);
  EXPECT_EQ(platform::test_jbig2::Jbig2decPages(target), expected);

  ASSERT_TRUE(TzoImaging::CreateJBIG2(test::Sources({F("three.tif")}), U(target)));
  EXPECT_EQ(platform::test_jbig2::Jbig2decPages(target), tiffPages);

  ASSERT_TRUE(TzoImaging::CreateJBIG2(test::Sources({F("three.tif"), F("three.tif")}), U(target)));
  expected = tiffPages;
  expected.insert(expected.end(), tiffPages.begin(), tiffPages.end());
  EXPECT_EQ(platform::test_jbig2::Jbig2decPages(target), expected);
}

TEST_F(ImagingCodecsTest, TgaAndJbig2FilesAreStampedInTheirOwnFormat) {
  const std::string tga = F("photo.TGA");
  ASSERT_EQ(test::RunProgram({"convert", "rose:", "-resize", "400%", "-compress", "RLE", tga}).exitCode, 0);
  const std::string before = test::RunProgram({"convert", tga, "-depth", "8", "rgb:-"}).out;
  ASSERT_TRUE(TzoImaging::Stamp(U(tga), u"COPY", -1, -1, 0, u"DejaVu Sans", 40, 255, 0, 0, 255));
  EXPECT_NE(test::RunProgram({"file", tga}).out.find("Targa image data - RGB - RLE 280 x 184"),
            std::string::npos);
  const std::string after = test::RunProgram({"convert", tga, "-depth", "8", "rgb:-"}).out;
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);

  const Bitmap white = platform::test_jbig2::Plain(400, 100, false);
  const std::string jb2 = Jbig2File("scan.jb2", white);
  ASSERT_TRUE(TzoImaging::Stamp(U(jb2), u"COPY", 20, -1, 0, u"DejaVu Sans", 40, 0, 0, 0, 255));
  const std::vector<Bitmap> stamped = platform::test_jbig2::Jbig2decPages(jb2);
  ASSERT_EQ(stamped.size(), 1u);
  EXPECT_EQ(stamped[0].width, 400);
  EXPECT_NE(stamped[0], white);
  for (const std::string& name : test::FileNamesIn(F("")))
    EXPECT_EQ(name.find("~~~"), std::string::npos) << name;
}

}  // namespace
}  // namespace zo
