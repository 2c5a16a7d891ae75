#include "platform/fonts/zoFontLookup.h"

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(FindFontFace, AcceptsOnlyTheFamilyOrItsMetricAliasWithTheAskedWeight) {
  const struct {
    const char* family;
    bool bold;
    FontLookupStatus status;
    const char* found;
  } cases[] = {
      {"DejaVu Sans", true, FontLookupStatus::kFound, "DejaVu Sans"},
      {"dejavusans", false, FontLookupStatus::kFound, "DejaVu Sans"},
      {"Arial", true, FontLookupStatus::kFound, "Liberation Sans"},
      {"NoSuchFontXYZ", true, FontLookupStatus::kFamilyNotFound, ""},
      {"sans-serif", true, FontLookupStatus::kFamilyNotFound, ""},
      {"", true, FontLookupStatus::kFamilyNotFound, ""},
      {"DejaVu Math TeX Gyre", true, FontLookupStatus::kStyleNotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const FoundFontFace face = FindFontFace(c.family, c.bold, false);
    EXPECT_EQ(face.status, c.status);
    EXPECT_EQ(face.family, c.status == FontLookupStatus::kFound ? c.found : face.family);
    if (c.status == FontLookupStatus::kFound) {
      const std::string weight = test::RunProgram({"fc-query", "-f", "%{weight}", face.file}).out;
      EXPECT_EQ(std::stoi(weight) >= 180, c.bold) << face.file;
    }
  }
}

}  // namespace
}  // namespace zo::platform
