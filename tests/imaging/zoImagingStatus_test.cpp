/*
 * Checks how TzoImaging turns SDK status codes into messages, when CheckGdPictureResult raises
 * instead of returning false, and that the SDK answers as loaded. Each table row is checked in a
 * loop, with the code as trace.
 */
#include "imaging/zoImagingStatus.h"

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// The rows mix listed codes, unlisted gaps between them and negatives. Unlisted codes fall back to
// a generic text carrying the code in ten hex digits: 26 is 0x1A, giving 000000001A, and -1 shows
// as 00FFFFFFFF, its 32-bit pattern padded to ten digits.
TEST(TzoImaging, StatusMessagesOfListedCodesGapsAndNegatives) {
  const struct {
    int32_t code;
    const char16_t* text;
  } cases[] = {
      {0, u""},
      {1, u"generic error exception"},
      {2, u"invalid parameter exception"},
      {4, u"object busy  exception"},
      {25, u"operation timed out exception"},
      {26, u"GdPicture exception (000000001A)"},
      {35, u"GdPicture exception (0000000023)"},
      {66, u"not enough tokens exception"},
      {108, u"GdPicture exception (000000006C)"},
      {512, u"pdf invalid content exception"},
      {1200, u"barcode data matrix reader plugin not loaded exception or aztec reader plugin not loaded exception"},
      {1523, u"barcode pdf 417 encoder not byte data exception"},
      {20000, u"wia generic error exception"},
      {20001, u"GdPicture exception (0000004E21)"},
      {-1, u"GdPicture exception (00FFFFFFFF)"},
  };
  for (const auto& c : cases) {
    // All rows share one assertion, so the trace is the only way to tell which code failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TzoImaging::GetGdPictureErrorMessage(c.code), c.text);
  }
}

TEST(TzoImaging, CheckResultRaisesOnlyWhenAsked) {
  // Code 0 is success whatever the raise flag says.
  EXPECT_TRUE(TzoImaging::CheckGdPictureResult(0, true));
  EXPECT_TRUE(TzoImaging::CheckGdPictureResult(0, false));
  // With the flag off, a failing code only yields false.
  EXPECT_FALSE(TzoImaging::CheckGdPictureResult(2, false));
  try {
    // With the flag on, the code's message becomes what(), and the thrown class is the base
    // Exception.
    TzoImaging::CheckGdPictureResult(2, true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "invalid parameter exception");
    EXPECT_EQ(e.ClassName(), "Exception");
  }
}

TEST(TzoImaging, SdkIsAvailableAndCollects) {
  // Both calls need the SDK library present when the tests run.
  EXPECT_TRUE(TzoImaging::IsGdPictureAvailable());
  EXPECT_TRUE(TzoImaging::ForceGarbageCollection());
}

}  // namespace
}  // namespace zo
