#include "platform/fonts/zoFontLookup.h"

#include <filesystem>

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

// A long-running process (the daemon) must see a font installed or removed after its first lookup.
TEST(FindFontFace, SeesFontsInstalledAndRemovedAfterAnEarlierLookup) {
  const test::TempDir dir;
  const std::string source = test::RunProgram({"fc-match", "-f", "%{file}", "DejaVu Sans:bold"}).out;
  ASSERT_FALSE(source.empty());
  // A configuration naming only a fonts folder of the test's own, which does not exist yet.
  const std::filesystem::path fonts = dir.Path() / "fonts";
  const std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.string() +
                           "</dir><cachedir>" + (dir.Path() / "cache").string() +
                           "</cachedir></fontconfig>\n";
  test::WriteFileBytes(dir.Path() / "fonts.conf", conf);
  const test::ScopedEnv env("FONTCONFIG_FILE", (dir.Path() / "fonts.conf").string());

  EXPECT_EQ(FindFontFace("DejaVu Sans", true, false, FontList::kInstalledNow).status,
            FontLookupStatus::kFamilyNotFound);
  std::filesystem::create_directory(fonts);
  std::filesystem::copy_file(source, fonts / "installed.ttf");
  const FoundFontFace installed = FindFontFace("DejaVu Sans", true, false, FontList::kInstalledNow);
  EXPECT_EQ(installed.status, FontLookupStatus::kFound);
  EXPECT_EQ(installed.file, (fonts / "installed.ttf").string());
  std::filesystem::remove(fonts / "installed.ttf");
  EXPECT_EQ(FindFontFace("DejaVu Sans", true, false, FontList::kInstalledNow).status,
            FontLookupStatus::kFamilyNotFound);
}

}  // namespace
}  // namespace zo::platform
