/*
 * Checks ResolveFontFace against the installed fonts, with fc-query confirming the weight of the
 * file it chose.
 */
#include "platform/imagingsdk/zoSdkFonts.h"

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(ResolveFontFace, AcceptsOnlyTheFamilyOrItsMetricAliasWithTheAskedWeight) {
  const struct {
    const char* family;
    bool bold;
    SdkStatus status;
    const char* found;
  } cases[] = {
      {"DejaVu Sans", true, sdk_status::kOk, "DejaVu Sans"},
      {"dejavusans", false, sdk_status::kOk, "DejaVu Sans"},
      {"Arial", true, sdk_status::kOk, "Liberation Sans"},
      {"NoSuchFontXYZ", true, sdk_status::kFontFamilyNotFound, ""},
      {"sans-serif", true, sdk_status::kFontFamilyNotFound, ""},
      {"", true, sdk_status::kFontFamilyNotFound, ""},
      {"DejaVu Math TeX Gyre", true, sdk_status::kFontStyleNotFound, ""},
  };
  // Names match without regard to case or spaces, and generic names are refused. A family lacking
  // the asked weight gives a style error rather than another family.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const FontFace face = ResolveFontFace(c.family, c.bold, false);
    EXPECT_EQ(face.status, c.status);
    // On failure the family is compared with itself, so only successful cases check the name.
    EXPECT_EQ(face.family, c.status == sdk_status::kOk ? c.found : face.family);
    if (c.status == sdk_status::kOk) {
      const std::string weight = test::RunProgram({"fc-query", "-f", "%{weight}", face.file}).out;
      // A weight of 180 or more on fontconfig's scale counts as bold.
      EXPECT_EQ(std::stoi(weight) >= 180, c.bold) << face.file;
    }
  }
}

}  // namespace
}  // namespace zo::platform
