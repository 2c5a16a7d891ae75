/*
 * Checks icon and bitmap behaviour. Damaged or truncated ICO bytes must fail and leave the icon
 * empty. File-type icons take their size from the small flag and their picture from the extension.
 * Bitmap lines and rectangles stop short of their end coordinates, and StretchDraw scales a source
 * over a target rectangle.
 */
#include "platform/imagingsdk/zoSdkIcon.h"

#include "platform/imagingsdk/zoSdkBitmap.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(Icon, DamagedIconFilesNeverReadBeyondTheirBytes) {
  const std::string good = Icon::FileTypeIcon(".pdf", true).SaveToIcoBytes();
  ASSERT_EQ(Icon::CountIcoImages(good), 1);
  // Every proper prefix of a good file, including the empty one, must be refused and must not
  // leave a partly loaded icon behind.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Icon icon;
    EXPECT_NE(icon.LoadFromIcoBytes(good.substr(0, cut)), sdk_status::kOk) << cut;
    EXPECT_TRUE(icon.Empty());
  }
  // A directory entry pointing past the end, and an absurd image size.
  std::string far = good;
  // With one 16-byte directory entry after the 6-byte header, byte 18 is the low byte of that
  // entry's data offset.
  far[18] = '\x7F';
  Icon icon;
  EXPECT_EQ(icon.LoadFromIcoBytes(far), sdk_status::kUnknownImageFormat);
  std::string huge = good;
  // The image data starts at byte 22. Bytes 4 to 6 of its info header are the low three bytes of a
  // little-endian width, so 00 00 01 reads as 65536.
  huge[22 + 4] = '\x00';
  huge[22 + 5] = '\x00';
  huge[22 + 6] = '\x01';  // width 65536
  EXPECT_EQ(icon.LoadFromIcoBytes(huge), sdk_status::kUnknownImageFormat);
  // The file holds a single image, so index 1 is out of range while index 0 loads.
  EXPECT_EQ(icon.LoadFromIcoBytes(good, 1), sdk_status::kInvalidParameter);
  EXPECT_EQ(icon.LoadFromIcoBytes(good, 0), sdk_status::kOk);
}

TEST(Icon, FileTypeIconsDifferByExtension) {
  const Icon pdf = Icon::FileTypeIcon("pdf", false);
  const Icon none = Icon::FileTypeIcon("", false);
  EXPECT_EQ(pdf.Width(), kLargeIconSize);
  EXPECT_EQ(Icon::FileTypeIcon(".PDF", true).Width(), kSmallIconSize);
  EXPECT_NE(pdf.SaveToIcoBytes(), none.SaveToIcoBytes());
  // The top byte of a pixel is its alpha, so 0 at the corner means nothing is drawn there.
  EXPECT_EQ(pdf.GetPixel(0, 0) >> 24, 0u);  // transparent around the page
}

TEST(Bitmap, LinesAndRectanglesLeaveOutTheirEndEdges) {
  Bitmap b(5, 5, 0xFFFFFF);
  b.SetPenColor(0x0000FF);
  b.MoveTo(0, 0);
  // LineTo leaves out its end point, so (4,0) keeps the background.
  b.LineTo(4, 0);
  EXPECT_EQ(b.GetPixel(3, 0), 0x0000FFu);
  EXPECT_EQ(b.GetPixel(4, 0), 0xFFFFFFu);
  b.SetBrushColor(0x00FF00);
  // The rectangle spans x 0 to 3 and y 1 to 4. Its outline takes the pen colour and its inside
  // takes the brush.
  b.Rectangle(0, 1, 4, 5);
  EXPECT_EQ(b.GetPixel(0, 1), 0x0000FFu);
  EXPECT_EQ(b.GetPixel(3, 4), 0x0000FFu);
  EXPECT_EQ(b.GetPixel(1, 2), 0x00FF00u);
  EXPECT_EQ(b.GetPixel(4, 2), 0xFFFFFFu);
  EXPECT_EQ(b.GetPixel(5, 0), 0xFFFFFFFFu);  // outside
  Bitmap small(2, 1, 0);
  small.SetPixel(1, 0, 0x123456);
  // Each of the two source pixels covers a 2 x 2 square of the target. Column 1 comes from source
  // pixel 0 and column 2 from source pixel 1.
  b.StretchDraw(0, 0, 4, 2, small);
  EXPECT_EQ(b.GetPixel(1, 1), 0u);
  EXPECT_EQ(b.GetPixel(2, 1), 0x123456u);
}

}  // namespace
}  // namespace zo::platform
