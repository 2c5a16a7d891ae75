/*
 * Tests the TGA reader and writer, with ImageMagick as the independent decoder. For reading,
 * ImageMagick writes its built-in rose image in several TGA kinds, and our decoding must match its
 * own sample for sample. For writing, sources that ImageMagick made are loaded and saved with
 * SaveAsTGA; they must read back equal and carry the expected image-type byte. Damaged, oversized
 * or unknown-type files must be refused from memory and from file. Rgba, OurRgba and SameSamples
 * form the shared comparison path.
 */
#include "platform/imagingsdk/zoSdkTga.h"

#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// ImageMagick's reading of a file as 8-bit RGBA samples, row by row from the top: the independent
// reader. ImageMagick keeps a TGA's origin as an orientation it does not apply unless asked to.
std::string Rgba(const std::string& file) {
  // "rgba:-" writes raw samples to standard output, four bytes per pixel.
  return test::RunProgram({"convert", file, "-auto-orient", "-depth", "8", "rgba:-"}).out;
}

// Equal samples, or where the first difference lies (the samples themselves are too many to print).
testing::AssertionResult SameSamples(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  return testing::AssertionFailure() << ours.size() << " against " << theirs.size()
                                     << " samples, first difference at pixel " << at / 4 << " channel "
                                     << at % 4;
}

// Our reading of a file, written as PNG by us and read back by ImageMagick.
std::string OurRgba(const std::string& file, const std::string& png) {
  RasterImage image;
  EXPECT_EQ(image.LoadFromFile(file), sdk_status::kOk) << file;
  // ImageMagick reads back the PNG we write, so our PNG writer sits in this path as well as our
  // TGA reader.
  EXPECT_EQ(image.SaveAsPNG(png), sdk_status::kOk);
  return Rgba(png);
}

void ImageMagick(std::vector<std::string> args) {
  // Once "convert" is placed in front, args[1] is the first real argument, and it is reported on
  // failure.
  args.insert(args.begin(), "convert");
  // ASSERT_EQ in this void helper only returns from the helper, so the calling test goes on.
  ASSERT_EQ(test::RunProgram(args).exitCode, 0) << args[1];
}

TEST(Tga, ReadsTheKindsImageMagickWrites) {
  test::TempDir dir;
  const struct {
    const char* note;
    std::vector<std::string> options;
  } kinds[] = {
      {"true colour", {"-compress", "None"}},
      {"true colour, run-length coded", {"-compress", "RLE"}},
      {"top-left origin", {"-orient", "TopLeft"}},
      {"grey", {"-colorspace", "Gray"}},
      {"colour-mapped, run-length coded", {"-type", "Palette", "-compress", "RLE"}},
      {"with alpha", {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.note);
    const std::string tga = dir.Folder() + "in.tga";
    std::vector<std::string> args{"rose:"};
    args.insert(args.end(), kind.options.begin(), kind.options.end());
    args.push_back(tga);
    ImageMagick(args);
    const std::string expected = Rgba(tga);
    // The rose is 70 by 46 pixels at 4 samples each, which is 12880 bytes.
    ASSERT_EQ(expected.size(), 70u * 46u * 4u);
    EXPECT_TRUE(SameSamples(OurRgba(tga, dir.Folder() + "ours.png"), expected));
  }
}

TEST(Tga, WritesWhatImageMagickReadsBack) {
  test::TempDir dir;
  const struct {
    const char* note;
    const char* source;
    std::vector<std::string> options;
    char imageType;  // run-length coded: 10 true colour, 11 grey
  } kinds[] = {
      {"colour", "rose.png", {"rose:"}, 10},
      {"grey", "grey.png", {"rose:", "-colorspace", "Gray"}, 11},
      {"one bit", "bits.pbm", {"rose:", "-threshold", "50%"}, 11},
      {"colour-mapped", "pal.png", {"rose:", "-type", "Palette"}, 10},
      {"alpha", "alpha.png", {"rose:", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel"}, 10},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.note);
    const std::string source = dir.Folder() + kind.source;
    std::vector<std::string> args = kind.options;
    args.push_back(source);
    ImageMagick(args);
    RasterImage image;
    ASSERT_EQ(image.LoadFromFile(source), sdk_status::kOk);
    const std::string tga = dir.Folder() + "out.tga";
    ASSERT_EQ(image.SaveAsTGA(tga), sdk_status::kOk);
    EXPECT_TRUE(SameSamples(Rgba(tga), Rgba(source)));
    // Byte 2 of the header is the image type. One-bit sources are written as run-length grey, and
    // colour-mapped sources as run-length true colour.
    EXPECT_EQ(test::ReadFileBytes(tga)[2], kind.imageType);
  }
}

TEST(Tga, DamagedAndOversizedFilesAreRefused) {
  test::TempDir dir;
  const std::string rle = dir.Folder() + "rle.tga";
  const std::string raw = dir.Folder() + "raw.tga";
  ImageMagick({"rose:", "-compress", "RLE", rle});
  ImageMagick({"rose:", "-compress", "None", raw});
  const std::string rleBytes = test::ReadFileBytes(rle);
  const std::string rawBytes = test::ReadFileBytes(raw);
  std::string huge = rawBytes.substr(0, 18);
  // Bytes 12 to 15 are the 16-bit width and height.
  huge[12] = huge[13] = huge[14] = huge[15] = '\xFF';  // 65535 x 65535
  // The 1000 zero bytes fall far short of the pixels such a size would need.
  huge += std::string(1000, '\0');
  std::string unknownType = rawBytes;
  // 4 is an image type the reader must refuse.
  unknownType[2] = '\x04';
  const struct {
    const char* note;
    std::string bytes;
  } cases[] = {
      {"header only", rawBytes.substr(0, 18)},
      {"uncompressed pixels cut short", rawBytes.substr(0, rawBytes.size() - 1)},
      {"run-length packets cut short", rleBytes.substr(0, rleBytes.size() / 2)},
      {"more pixels than allowed", huge},
      {"unknown image type", unknownType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    RasterImage image;
    // A valid image is loaded first, so the page count of 0 below shows that a refused load
    // empties it.
    ASSERT_EQ(image.LoadFromFile(raw), sdk_status::kOk);
    EXPECT_EQ(LoadTgaFromMemory(image, c.bytes), sdk_status::kUnknownImageFormat);
    EXPECT_EQ(image.GetPageCount(), 0);
    test::WriteFileBytes(dir.Folder() + "bad.tga", c.bytes);
    // From a file only a failure is required, not a particular status.
    EXPECT_NE(image.LoadFromFile(dir.Folder() + "bad.tga"), sdk_status::kOk);
  }
  // From memory there is no name: a plausible header decides.
  RasterImage image;
  // The whole run-length file loads from its header alone and gives the rose's 70-pixel width.
  ASSERT_EQ(LoadImageFromMemory(image, rleBytes), sdk_status::kOk);
  EXPECT_EQ(image.GetWidth(), 70);
}

}  // namespace
}  // namespace zo::platform
