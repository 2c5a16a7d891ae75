// Tests of the file and path script functions, run through small scripts on a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engines/zoScriptFunctions.h"
#include "foundation/system/zoFiles.h"
#include "tests/engines/zoScriptFunctionsTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Passed to every run, so the scripts can call the functions that DefineFileScriptFunctions
// registers.
constexpr test::ScriptFamily kFileFamily = DefineFileScriptFunctions;

// Each test owns its own temporary folder through dir_, and the helpers let both the script and
// the C++ side address files by names relative to it.
class FileScriptFunctions : public testing::Test {
 protected:
  // Runs source with D holding the temporary folder (ending in "/") and X bound to x.
  test::ScriptRun Run(const String& source, Variant x = {}) {
    // The folder is spliced into the script as a quoted literal assigned to D, so every script
    // builds its paths as D + 'name'.
    return test::RunFamilyScript(kFileFamily, u"D := '" + Utf8ToString(dir_.Folder()) + u"';\n" + source,
                                 std::move(x));
  }
  // Wraps an expression in an assignment to R and returns only R, dropping the final value of X.
  Variant R(const String& expression, Variant x = {}) {
    return Run(u"R := " + expression + u";", std::move(x)).r;
  }
  void Write(const std::string& name, const std::string& bytes) {
    // Missing parent folders are created first, so a name such as "x/w/sub/old.log" works in one
    // call.
    fs::create_directories((dir_.Path() / name).parent_path());
    test::WriteFileBytes(dir_.Path() / name, bytes);
  }
  [[nodiscard]] std::string Read(const std::string& name) const {
    return test::ReadFileBytes(dir_.Path() / name);
  }
  [[nodiscard]] bool Exists(const std::string& name) const { return fs::exists(dir_.Path() / name); }
  [[nodiscard]] std::string PathOf(const std::string& name) const { return (dir_.Path() / name).string(); }

  // Folder() feeds the script's D, while Path() serves the C++ reads, writes and checks.
  test::TempDir dir_;
};

TEST_F(FileScriptFunctions, ContentsRoundTripAsBytes) {
  const std::string bytes = test::AllBytes();
  // The bytes travel as an Ansi variant, and both readers below must return them byte for byte.
  EXPECT_EQ(R(u"WriteStringToFile(D + 'a.bin', X)", Variant::Ansi(bytes)), Variant(true));
  EXPECT_EQ(Read("a.bin"), bytes);
  EXPECT_EQ(R(u"ReadFileToString(D + 'a.bin')"), Variant::Ansi(bytes));
  EXPECT_EQ(R(u"LoadFileToString(D + 'a.bin')"), Variant::Ansi(bytes));
  // A missing file reads as an empty Ansi string, not as an error.
  EXPECT_EQ(R(u"ReadFileToString(D + 'missing')"), Variant::Ansi(""));
  EXPECT_EQ(R(u"SaveStringToFile(D + 'b.txt', 'one')"), Variant(true));
  // True as the third argument appends, so "two" lands after "one"; False in the next call
  // replaces the whole content.
  EXPECT_EQ(R(u"SaveStringToFile2(D + 'b.txt', 'two', True)"), Variant(true));
  EXPECT_EQ(Read("b.txt"), "onetwo");
  EXPECT_EQ(R(u"SaveStringToFile2(D + 'b.txt', 'new', False)"), Variant(true));
  EXPECT_EQ(Read("b.txt"), "new");
  // Missing folders are not created, so the write fails and returns False.
  EXPECT_EQ(R(u"WriteStringToFile(D + 'no/such/folder/c.txt', 'x')"), Variant(false));
}

TEST_F(FileScriptFunctions, HashesAndChecksumsMatchPython) {
  // This content's CRC-32 has its top bit set, so a signed reading would be negative.
  const std::string bytes = "The quick brown fox";
  Write("f.txt", bytes);
  const std::string crc =
      test::Python("import zlib,sys; print(zlib.crc32(sys.stdin.buffer.read()), end='')", bytes);
  // Guards the premise of the comment above: the value exceeds 0x7FFFFFFF, so the UInt32
  // comparison below would catch a negative, signed result.
  ASSERT_GT(std::stoull(crc), 0x7FFFFFFFull);
  EXPECT_EQ(R(u"GenerateFileCRC(D + 'f.txt')"), Variant::UInt32(static_cast<uint32_t>(std::stoull(crc))));
  const std::string md5 = test::Python(
      "import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper(), end='')", bytes);
  // The hash is expected as uppercase hexadecimal MD5 text, computed by Python over the same
  // bytes.
  EXPECT_EQ(R(u"GenerateFileHash(D + 'f.txt')"), Variant::Ansi(md5));
  Write("g.txt", bytes);
  Write("h.txt", bytes + ".");
  EXPECT_EQ(R(u"CompareFile(D + 'f.txt', D + 'g.txt')"), Variant(true));
  // One extra trailing byte is enough to make the files differ.
  EXPECT_EQ(R(u"CompareFile(D + 'f.txt', D + 'h.txt')"), Variant(false));
  // The routine raises for a missing file; the function answers False.
  EXPECT_EQ(R(u"CompareFile(D + 'f.txt', D + 'missing')"), Variant(false));
}

TEST_F(FileScriptFunctions, TestsSizesAndAges) {
  Write("f.txt", "12345");
  EXPECT_EQ(R(u"FileExists(D + 'f.txt')"), Variant(true));
  EXPECT_EQ(R(u"FileExists(D + 'g.txt')"), Variant(false));
  EXPECT_EQ(R(u"PathExists(D)"), Variant(true));
  EXPECT_EQ(R(u"GetFileSize(D + 'f.txt')"), Variant::Int64(5));
  // A missing file reports size 0 rather than raising.
  EXPECT_EQ(R(u"GetFileSize(D + 'g.txt')"), Variant::Int64(0));
  // A file written moments ago is under one minute old, so its age counts as 0.
  EXPECT_EQ(R(u"GetFileAgeInMinutes(D + 'f.txt')"), Variant::Int64(0));
  EXPECT_EQ(R(u"FileInUse(D + 'f.txt')"), Variant(false));
  // A missing file also counts as not in use.
  EXPECT_EQ(R(u"FileInUse(D + 'g.txt')"), Variant(false));
}

TEST_F(FileScriptFunctions, CreatesRenamesAndDeletes) {
  EXPECT_EQ(R(u"CreatePath(D + 'x/y/')"), Variant(true));
  EXPECT_EQ(R(u"CreatePath(D + 'x/y/')"), Variant(true));  // an existing path counts as success
  EXPECT_EQ(R(u"CreateFile(D + 'x/y/e.txt')"), Variant(true));
  // A second CreateFile on an existing file fails.
  EXPECT_EQ(R(u"CreateFile(D + 'x/y/e.txt')"), Variant(false));
  Write("x/y/full.txt", "keep");
  EXPECT_EQ(R(u"RenameFile(D + 'x/y/e.txt', D + 'x/y/full.txt')"), Variant(false));  // never replaces
  EXPECT_EQ(Read("x/y/full.txt"), "keep");
  EXPECT_EQ(R(u"RenameFile(D + 'x/y/e.txt', D + 'x/z.txt')"), Variant(true));
  // Renaming the folder carries full.txt along, which the next check confirms.
  EXPECT_EQ(R(u"RenameFile(D + 'x/y', D + 'x/w')"), Variant(true));  // folders too
  EXPECT_TRUE(Exists("x/w/full.txt"));
  Write("x/w/sub/old.log", "1");
  Write("x/w/new.log", "2");
  // With True the mask also reaches the sub folder, deleting both logs, and the result is the
  // number of files removed.
  EXPECT_EQ(R(u"DeleteFile(D + 'x/w/*.log', 0, True)"), Variant::Int32(2));
  EXPECT_EQ(R(u"DeleteFile(D + 'x/w/full.txt', 0, False)"), Variant::Int32(1));
  // The folder is removed even though it still holds the emptied sub folder.
  EXPECT_EQ(R(u"DeletePath(D + 'x/w/')"), Variant(true));
  EXPECT_FALSE(Exists("x/w"));
}

TEST_F(FileScriptFunctions, CopyAndMoveOneFileOrAMask) {
  Write("src/a.txt", "a");
  Write("src/sub/b.txt", "b");
  Write("src/sub/c.dat", "c");
  Write("dst/a.txt", "old");
  fs::create_directories(dir_.Path() / "into");
  // A destination folder ending in "/" receives the file under its own name.
  EXPECT_EQ(R(u"CopyFile(D + 'src/a.txt', D + 'into/', False)"), Variant::Int32(1));
  EXPECT_EQ(Read("into/a.txt"), "a");
  // An existing target file is overwritten, and the call still counts one copied file.
  EXPECT_EQ(R(u"CopyFile(D + 'src/a.txt', D + 'dst/a.txt', False)"), Variant::Int32(1));  // overwrites
  EXPECT_EQ(Read("dst/a.txt"), "a");
  // A missing source copies nothing and returns 0.
  EXPECT_EQ(R(u"CopyFile(D + 'src/none.txt', D + 'into/', False)"), Variant::Int32(0));
  // With True the mask copies a.txt and sub/b.txt, recreating sub under the new tree folder; c.dat
  // does not match.
  EXPECT_EQ(R(u"CopyFile(D + 'src/*.txt', D + 'tree/', True)"), Variant::Int32(2));
  EXPECT_EQ(Read("tree/sub/b.txt"), "b");
  // Without recursion only the top-level a.txt matches.
  EXPECT_EQ(R(u"CopyFile(D + 'src/*.txt', D + 'flat/', False)"), Variant::Int32(1));
  // Unlike CopyFile into the missing tree/ above, MoveFile does not create its target folder and
  // moves nothing.
  EXPECT_EQ(R(u"MoveFile(D + 'src/a.txt', D + 'moved/', False)"), Variant::Int32(0));  // no such folder
  fs::create_directories(dir_.Path() / "moved");
  EXPECT_EQ(R(u"MoveFile(D + 'src/a.txt', D + 'moved/', False)"), Variant::Int32(1));
  // A move removes the source file.
  EXPECT_FALSE(Exists("src/a.txt"));
  // The recursive move keeps the relative sub folder under the target.
  EXPECT_EQ(R(u"MoveFile(D + 'src/*.dat', D + 'moved/', True)"), Variant::Int32(1));
  EXPECT_EQ(Read("moved/sub/c.dat"), "c");
}

TEST_F(FileScriptFunctions, PathPartsAndFreeNames) {
  const struct {
    const char16_t* call;
    const char16_t* expected;
  } cases[] = {
      {u"ExtractFilePath('/a/b/c.txt')", u"/a/b/"},   {u"ExtractFilePath('c.txt')", u""},
      {u"ExtractFileName('/a/b/c.txt')", u"c.txt"},   {u"ExtractFileName('/a/b/')", u""},
      {u"ExtractFileExt('/a/b.d/c.tar.gz')", u".gz"}, {u"ExtractFileExt('/a/b.d/c')", u""},
      {u"CheckPathExt('  /a/b ')", u"/a/b/"},         {u"CheckPathExt('')", u""},
  };
  // Results become text through VarToStr before comparing: ExtractFileExt takes only the part
  // after the last dot of the name, so a dot in a folder gives no extension, and CheckPathExt
  // trims blanks and adds a trailing "/" but leaves an empty string empty.
  for (const auto& c : cases) EXPECT_EQ(TzoTypes::VarToStr(R(c.call)), c.expected) << StringToUtf8(c.call);
  Write("a.txt", "");
  const String taken = Utf8ToString(PathOf("a.txt"));
  // The script must match the library call with the same base name and separator, the count
  // 99999999 and both flags false.
  EXPECT_EQ(R(u"GetFreeFileName(D + 'a.txt', '_')"),
            Variant(TzoFiles::GetFreeFileName(taken, 99999999, u"_", false, false)));
  EXPECT_NE(R(u"GetFreeFileName(D + 'a.txt', '_')"), Variant(taken));
  // A free name comes back unchanged.
  EXPECT_EQ(R(u"GetFreeFileName(D + 'b.txt', '-')"), Variant(Utf8ToString(PathOf("b.txt"))));
}

TEST_F(FileScriptFunctions, ListsAreSortedArraysAndEmptyWhenNothingMatches) {
  fs::create_directories(dir_.Path() / "empty");
  // X starts as "old"; with no match the count is 0 and X is replaced by an empty variant.
  const test::ScriptRun none = Run(u"R := GetFileList(D + 'empty/*.*', 0, 1, X);", Variant(u"old"));
  EXPECT_EQ(none.r, Variant::Int32(0));
  EXPECT_TRUE(none.x.IsEmpty());

  // d.log is there to be filtered out by the *.txt mask.
  for (const char* name : {"b.txt", "A.txt", "c.txt", "d.log"}) Write(std::string("files/") + name, "x");
  const test::ScriptRun files = Run(u"R := GetFileList(D + 'files/*.txt', 0, 1, X);");
  EXPECT_EQ(files.r, Variant::Int32(3));
  // Entries are full paths in the order A.txt, b.txt, c.txt.
  const Variant expected = Variant::Array(kVarVariant, {Variant(Utf8ToString(PathOf("files/A.txt"))),
                                                        Variant(Utf8ToString(PathOf("files/b.txt"))),
                                                        Variant(Utf8ToString(PathOf("files/c.txt")))});
  EXPECT_EQ(files.x, expected);
  // Every file is younger than a day, none older.
  EXPECT_EQ(Run(u"R := GetFileList(D + 'files/*.*', 1440, 0, X);").r, Variant::Int32(4));
  EXPECT_EQ(Run(u"R := GetFileList(D + 'files/*.*', 1440, 1, X);").r, Variant::Int32(0));

  fs::create_directories(dir_.Path() / "tree/b/deep");
  fs::create_directories(dir_.Path() / "tree/A");
  // The list reaches into b/deep, giving three folders, each entry a full path ending in "/".
  const test::ScriptRun paths = Run(u"R := GetPathList(D + 'tree/', False, True, X);");
  EXPECT_EQ(paths.r, Variant::Int32(3));
  ASSERT_TRUE(paths.x.IsArray());
  EXPECT_EQ(paths.x.At(0), Variant(Utf8ToString(PathOf("tree/A/"))));
  EXPECT_EQ(paths.x.At(1), Variant(Utf8ToString(PathOf("tree/b/"))));
  // The other flag combination counts the same three folders.
  EXPECT_EQ(Run(u"R := GetPathList(D + 'tree/', True, False, X);").r, Variant::Int32(3));
}

TEST_F(FileScriptFunctions, AttributesAndZip) {
  Write("r.txt", "x");
  // A successful change returns 0.
  EXPECT_EQ(R(u"SetFileAttribute(D + 'r.txt', 1)"), Variant::Int32(0));
  struct stat info {};
  ASSERT_EQ(stat(PathOf("r.txt").c_str(), &info), 0);
  // Attribute 1 must clear every write permission bit, as read back by stat.
  EXPECT_EQ(info.st_mode & 0222, 0u);
  EXPECT_EQ(R(u"SetFileAttribute(D + 'r.txt', 32)"), Variant::Int32(0));
  ASSERT_EQ(stat(PathOf("r.txt").c_str(), &info), 0);
  // Attribute 32 restores the owner's write bit.
  EXPECT_NE(info.st_mode & 0200, 0u);
  // A missing file returns 2 instead of raising.
  EXPECT_EQ(R(u"SetFileAttribute(D + 'missing.txt', 1)"), Variant::Int32(2));

  Write("z1.txt", "one");
  Write("z2.txt", "two");
  EXPECT_EQ(R(u"AddFileToZip(D + 'z1.txt', D + 'a.zip')"), Variant(true));
  // The second call adds to the existing archive instead of replacing it, since the listing below
  // shows both entries.
  EXPECT_EQ(R(u"AddFileToZip(D + 'z2.txt', D + 'a.zip')"), Variant(true));
  // A missing source fails, and the archive keeps the two entries already added.
  EXPECT_EQ(R(u"AddFileToZip(D + 'none.txt', D + 'a.zip')"), Variant(false));
  // Python's zipfile reads every entry, sorted and stored under its bare file name, and checks
  // each one's content.
  EXPECT_EQ(
      test::Python("import zipfile,sys; z = zipfile.ZipFile(sys.argv[1] if len(sys.argv) > 1 else '" +
                   PathOf("a.zip") +
                   "'); print(','.join(n + '=' + z.read(n).decode() for n in sorted(z.namelist())), end='')"),
      "z1.txt=one,z2.txt=two");
}

TEST_F(FileScriptFunctions, JpegIconOfAFileType) {
  // letter.pdf is never written, so the icon is derived from the file type alone; the file utility
  // must then report a 64x64 JPEG.
  EXPECT_EQ(R(u"GetJpegIconFromFile(D + 'letter.pdf', D + 'icon.jpg', 64, True)"), Variant(true));
  EXPECT_EQ(test::RunProgram({"file", "-b", PathOf("icon.jpg")}).out.find("JPEG image data"), 0u);
  EXPECT_NE(test::RunProgram({"file", "-b", PathOf("icon.jpg")}).out.find("64x64"), std::string::npos);
}

}  // namespace
}  // namespace zo
