/*
 * Exercises DynamicLibrary against the ZO_TEST_MODULE library. It opens the library, fetches
 * exported functions and data by name, and calls two entry points, one taking char buffers and one
 * taking char16_t buffers. It checks that a failed Open throws an Exception whose text carries the
 * path and the loader's reason. It also checks that a moved-from or closed holder reports not
 * open, has an empty path and finds no symbols.
 */
#include "platform/dynlib/zoDynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using AnsiEntry = int32_t(int32_t, char*, int32_t, char*);
using WideEntry = int32_t(int32_t, char16_t*, int32_t, char16_t*);

TEST(DynamicLibrary, CallsBothEntryWidths) {
  const DynamicLibrary library = DynamicLibrary::Open(ZO_TEST_MODULE);
  ASSERT_TRUE(library.IsOpen());
  EXPECT_EQ(library.Path(), ZO_TEST_MODULE);

  AnsiEntry* ansi = library.Function<AnsiEntry>("zoTestAnsi");
  ASSERT_NE(ansi, nullptr);
  // The literal is split so that 'd' is not read as a third hex digit of the \xFC escape; the
  // buffer holds five bytes plus the terminator.
  char data[16] = "abc\xFC" "d";
  char msg[16] = "stale";
  // With command 1, the ASCII letters are upper-cased and byte 0xFC is left as it is. msg is
  // cleared from "stale", and the expected return of 5 is the length of the text.
  EXPECT_EQ(ansi(1, data, sizeof data, msg), 5);
  EXPECT_STREQ(data, "ABC\xFC" "D");
  EXPECT_STREQ(msg, "");
  // Command 7 comes back as the return value, and "failed" is written into msg.
  EXPECT_EQ(ansi(7, data, sizeof data, msg), 7);
  EXPECT_STREQ(msg, "failed");

  WideEntry* wide = library.Function<WideEntry>("zoTestWide");
  ASSERT_NE(wide, nullptr);
  char16_t wdata[8] = u"\u00E4b\u20AC";
  char16_t wmsg[8] = {};
  // The size passed is sizeof in bytes, 16 here, not a count of char16_t units. The three
  // characters come back reversed in wmsg.
  EXPECT_EQ(wide(1, wdata, sizeof wdata, wmsg), 3);
  EXPECT_EQ(std::u16string(wmsg), u"\u20ACb\u00E4");

  // Exported data is found like a function; hidden and unknown names are not.
  const auto* flag = static_cast<const int32_t*>(library.Symbol("zoSTDCALLSupport"));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(*flag, 1);
  EXPECT_EQ(library.Symbol("zoTestHidden"), nullptr);
  EXPECT_EQ(library.Symbol("ArchiveRequest"), nullptr);
}

TEST(DynamicLibrary, OpenFailuresCarryTheLoaderText) {
  test::TempDir dir;
  const std::string notElf = (dir.Path() / "text.so").string();
  // A 200-byte file of 'x' has the right name ending but no ELF header, so the loader rejects it
  // for its content, not for its path.
  test::WriteFileBytes(notElf, std::string(200, 'x'));
  // The loader's text names the file and the reason.
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {(dir.Path() / "missing.so").string(), "cannot open shared object file"},
      {notElf, "invalid ELF header"},
      {dir.Path().string(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      (void)DynamicLibrary::Open(c.path);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.path), std::string::npos) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
  }
}

TEST(DynamicLibrary, MoveAndCloseLeaveAnEmptyHolder) {
  DynamicLibrary first = DynamicLibrary::Open(ZO_TEST_MODULE);
  DynamicLibrary second = std::move(first);
  // After a move, first must be empty and all its lookups must return null instead of touching the
  // library that second now owns.
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_TRUE(first.Path().empty());
  EXPECT_EQ(first.Symbol("zoTestAnsi"), nullptr);
  ASSERT_NE(second.Symbol("zoTestAnsi"), nullptr);

  DynamicLibrary third;
  third = std::move(second);
  EXPECT_NE(third.Function<AnsiEntry>("zoTestAnsi"), nullptr);
  third.Close();
  EXPECT_FALSE(third.IsOpen());
  EXPECT_EQ(third.Symbol("zoTestAnsi"), nullptr);
  // Close on an already closed holder must not fail or throw.
  third.Close();  // a second close is harmless
}

}  // namespace
}  // namespace zo::platform
