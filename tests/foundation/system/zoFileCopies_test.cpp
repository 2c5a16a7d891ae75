/*
 * Exercises the copy and move helpers of TzoFiles inside a private temporary folder. It covers
 * content comparison, single-file copies under each exist mode, copies that rebuild the source
 * path below a start folder, unique-name copies and moves, forced moves and folder
 * synchronization. Make writes a file and returns its path as a String, while P only names a path,
 * for files that must not exist. Expectations check the return values together with the bytes left
 * on disk, and exception texts are compared in full against paths built from Folder().
 */
#include "foundation/system/zoFileCopies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

class FileCopiesTest : public ::testing::Test {
 protected:
  String Make(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir_.Path() / name).parent_path());
    test::WriteFileBytes(dir_.Path() / name, bytes);
    return P(name);
  }
  // Folder() is absolute and ends in "/", so names are appended directly and expected messages can
  // be built the same way.
  String P(const std::string& name) const { return Utf8ToString(dir_.Folder() + name); }
  test::TempDir dir_;
};

// The two-argument form compares bytes only and raises when a file is missing.
TEST_F(FileCopiesTest, CompareFileComparesContent) {
  const String a = Make("a.bin", "same");
  EXPECT_TRUE(TzoFiles::CompareFile(a, Make("b.bin", "same")));
  EXPECT_FALSE(TzoFiles::CompareFile(a, Make("c.bin", "other")));
  try {
    (void)TzoFiles::CompareFile(a, P("missing.bin"));
    ADD_FAILURE() << "a missing file must throw";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "file " + dir_.Folder() + "missing.bin not found");
  }
}

// The third and fourth arguments choose whether a missing first or second file raises; with that
// check off, a missing file yields false instead.
TEST_F(FileCopiesTest, CompareFileWithChecksComparesNamesToo) {
  const String one = Make("x/Doc.pdf", "pdf");
  EXPECT_TRUE(TzoFiles::CompareFile(one, Make("y/doc.PDF", "pdf"), true, true, false));
  // With the last flag on, other.pdf differs from Doc.pdf by name, so equal bytes still give
  // false.
  EXPECT_FALSE(TzoFiles::CompareFile(one, Make("y/other.pdf", "pdf"), true, true, true));
  EXPECT_FALSE(TzoFiles::CompareFile(one, P("y/missing.pdf"), true, false, true));
  EXPECT_FALSE(TzoFiles::CompareFile(P("x/missing.pdf"), one, false, true, true));

  struct Case {
    bool checkOne;
    String first;
    String second;
    std::string_view message;
  };
  // Each case turns on only the check for the side that is missing, so the message constant thrown
  // must name that side.
  const Case cases[] = {{true, P("nope.pdf"), one, kMsgFile1NotExists},
                        {false, one, P("nope.pdf"), kMsgFile2NotExists}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message));
    try {
      (void)TzoFiles::CompareFile(c.first, c.second, c.checkOne, !c.checkOne, true);
      ADD_FAILURE() << "expected a throw";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The modes run one after another on shared files, so the numbered names expected later depend on
// the copies made earlier.
TEST_F(FileCopiesTest, CopyFile32ByExistMode) {
  const String source = Make("in/a.txt", "new");
  // IF_SAME_DO_NOTHING never copies: false onto a missing destination, true onto a same one.
  EXPECT_FALSE(TzoFiles::CopyFile32(source, P("out/a.txt"), IF_SAME_DO_NOTHING));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "out/a.txt"));
  const String same = Make("out/same.txt", "new");
  EXPECT_TRUE(TzoFiles::CopyFile32(source, same, IF_SAME_DO_NOTHING));
  // Differing bytes are not replaced in this mode: the result is false and "old" remains.
  EXPECT_FALSE(TzoFiles::CopyFile32(source, Make("out/diff.txt", "old"), IF_SAME_DO_NOTHING));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/diff.txt"), "old");

  EXPECT_TRUE(TzoFiles::CopyFile32(source, P("out/diff.txt"), OVERWRITE));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/diff.txt"), "new");

  const String other = Make("out/u.txt", "old");
  // The kept target stays as it is and the copy gets a numbered name; numbering starts at -2.
  EXPECT_TRUE(TzoFiles::CopyFile32(source, other, UNIQE_FILENAME));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/u.txt"), "old");
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/u-2.txt"), "new");

  // IF_NOT_SAME_USE_UNIQUE_FILE_NAME: a same target is kept as it is, a different one gets a free name.
  EXPECT_TRUE(TzoFiles::CopyFile32(source, same, IF_NOT_SAME_USE_UNIQUE_FILE_NAME));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "out/same-1.txt"));
  // u-2.txt is taken by the earlier UNIQE_FILENAME copy, so the next free name is u-3.txt.
  EXPECT_TRUE(TzoFiles::CopyFile32(source, other, IF_NOT_SAME_USE_UNIQUE_FILE_NAME));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/u-3.txt"), "new");
  // The counting overload stays reachable beside the exist modes.
  EXPECT_TRUE(TzoFiles::CopyFile32(source, P("out/flags.txt"), uint32_t{0}));

  // Unlike StreamCopyFile, a missing source raises here, even in the mode that never copies.
  EXPECT_THROW((void)TzoFiles::CopyFile32(P("in/missing.txt"), same, IF_SAME_DO_NOTHING), Exception);
}

TEST_F(FileCopiesTest, StreamCopyFileByExistMode) {
  const String source = Make("in/a.txt", "new");
  // The out folder must exist beforehand, because a missing target folder makes the stream copy
  // raise.
  std::filesystem::create_directory(dir_.Path() / "out");
  // A missing destination of the same name is copied even by IF_SAME_DO_NOTHING.
  EXPECT_TRUE(TzoFiles::StreamCopyFile(source, P("out/a.txt"), IF_SAME_DO_NOTHING));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/a.txt"), "new");
  // A missing source returns false without raising and creates no destination.
  EXPECT_FALSE(TzoFiles::StreamCopyFile(P("in/missing.txt"), P("out/m.txt"), OVERWRITE));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "out/m.txt"));

  // Same content and name: UNIQE_FILENAME writes a second copy, OVERWRITE replaces.
  EXPECT_TRUE(TzoFiles::StreamCopyFile(source, P("out/a.txt"), UNIQE_FILENAME));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/a-2.txt"), "new");
  EXPECT_TRUE(TzoFiles::StreamCopyFile(source, P("out/a.txt"), OVERWRITE));
  // A different file of the same name is replaced by every mode but the name rule.
  Make("out/a.txt", "old");
  EXPECT_TRUE(TzoFiles::StreamCopyFile(source, P("out/a.txt"), IF_NOT_SAME_USE_UNIQUE_FILE_NAME));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/a.txt"), "old");
  // a-2.txt already exists, so the numbered copy goes to a-3.txt while a.txt keeps "old".
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/a-3.txt"), "new");
  // Here the differing file is replaced and the result is true, whereas CopyFile32 in this mode
  // returned false and kept it.
  EXPECT_TRUE(TzoFiles::StreamCopyFile(source, P("out/a.txt"), IF_SAME_DO_NOTHING));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/a.txt"), "new");
  // A target folder that does not exist fails the copy itself: that raises.
  EXPECT_THROW(TzoFiles::StreamCopyFile(source, P("nowhere/x.txt"), OVERWRITE), Exception);
}

TEST_F(FileCopiesTest, CopyKeepingPathBuildsTheTargetBelowTheStart) {
  const String source = Make("in/a/b.txt", "b");
  const std::string start = dir_.Folder() + "out/";
  // The whole source path is kept below the start; doubled separators collapse.
  const std::string expected = start + dir_.Folder().substr(1) + "in/a/b.txt";
  // The extra "/" gives "out//", which must still land on the expected path.
  EXPECT_TRUE(TzoFiles::CopyFileKeepingPath32(source, Utf8ToString(start + "/"), true, OVERWRITE));
  EXPECT_EQ(test::ReadFileBytes(expected), "b");
  EXPECT_TRUE(TzoFiles::StreamCopyFileKeepingPath(source, Utf8ToString(start), true, UNIQE_FILENAME));
  EXPECT_EQ(test::ReadFileBytes(expected.substr(0, expected.size() - 4) + "-2.txt"), "b");
  // IF_SAME_DO_NOTHING onto the same file is true and copies nothing.
  EXPECT_TRUE(TzoFiles::CopyFileKeepingPath32(source, Utf8ToString(start), true, IF_SAME_DO_NOTHING));

  // The run of x's is 255 minus the kept part's length, so the run, its "/" and the kept part add
  // 256 characters after the start, which both variants must refuse.
  const std::string longStart =
      start + std::string(255, 'x').substr(0, 255 - expected.size() + start.size()) + "/";
  try {
    (void)TzoFiles::CopyFileKeepingPath32(source, Utf8ToString(longStart), true, OVERWRITE);
    ADD_FAILURE() << "expected a throw";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kMsgDestinationPathTooLong);
  }
  EXPECT_THROW(TzoFiles::StreamCopyFileKeepingPath(source, Utf8ToString(longStart), true, OVERWRITE),
               Exception);
  // "..": the kept part would leave the start folder.
  EXPECT_FALSE(TzoFiles::CopyFileKeepingPath32(Utf8ToString(dir_.Folder() + "in/../in/a/b.txt"),
                                               Utf8ToString(start), false, OVERWRITE));
}

TEST_F(FileCopiesTest, UniqueNameCopiesAndMoves) {
  const String target = Make("out/t.txt", "old");
  // The copy lands on t-2.txt beside the existing target; t.txt itself is never written, as the
  // block's last check confirms.
  EXPECT_TRUE(TzoFiles::CopyFileWithUniqueFileName(Make("c.txt", "c"), target));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/t-2.txt"), "c");
  EXPECT_TRUE(TzoFiles::MoveFileWithUniqueFileName(Make("m.txt", "m"), target));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/t-3.txt"), "m");
  // This form returns the path it chose, and an empty String when the source is missing.
  EXPECT_EQ(TzoFiles::MoveAndGetFileWithUniqueFileName(Make("g.txt", "g"), target), P("out/t-4.txt"));
  EXPECT_EQ(TzoFiles::MoveAndGetFileWithUniqueFileName(P("gone.txt"), target), u"");
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/t.txt"), "old");

  const String ro = Make("ro.txt", "r");
  // The source is made read-only (0444); the two-argument ForceMoveFile32 still moves it, to the
  // next free name t-5.txt.
  chmod((dir_.Folder() + "ro.txt").c_str(), 0444);
  EXPECT_TRUE(TzoFiles::ForceMoveFile32(ro, target));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/t-5.txt"), "r");
}

TEST_F(FileCopiesTest, ForceMoveByExistMode) {
  const String target = Make("out/t.txt", "same");
  // 0.25 of a day puts the write time at 06:00; every source gets this date, so the moved file's
  // date can be checked.
  const double written = TzoDateTime::EncodeDate(2012, 2, 2) + 0.25;
  auto source = [&](const std::string& bytes) {
    const String s = Make("in/t.txt", bytes);
    EXPECT_TRUE(TzoFiles::SetFileLastWriteDate(s, written));
    return s;
  };
  // IF_SAME_DO_NOTHING onto an identical file: "" and both stay.
  EXPECT_EQ(TzoFiles::ForceMoveFile32(source("same"), target, IF_SAME_DO_NOTHING), u"");
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "in/t.txt"));
  // IF_NOT_SAME_USE_UNIQUE_FILE_NAME onto an identical file deletes the source.
  EXPECT_EQ(TzoFiles::ForceMoveFile32(P("in/t.txt"), target, IF_NOT_SAME_USE_UNIQUE_FILE_NAME), target);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "in/t.txt"));

  struct Case {
    TzoEXISTS_MODE mode;
    const char* chosen;
  };
  // A source whose bytes differ from the target's gets the next free numbered name in each of
  // these modes, even IF_SAME_DO_NOTHING, and it keeps its write date.
  const Case cases[] = {{IF_SAME_DO_NOTHING, "out/t-2.txt"},
                        {IF_NOT_SAME_USE_UNIQUE_FILE_NAME, "out/t-3.txt"},
                        {UNIQE_FILENAME, "out/t-4.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(TzoFiles::ForceMoveFile32(source("other"), target, c.mode), P(c.chosen));
    EXPECT_EQ(test::ReadFileBytes(dir_.Path() / c.chosen), "other");
    EXPECT_EQ(TzoFiles::GetFileChangeDate(P(c.chosen)), written);
  }
  // OVERWRITE never replaces: the move fails and still names the destination.
  EXPECT_EQ(TzoFiles::ForceMoveFile32(source("other"), target, OVERWRITE), target);
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "out/t.txt"), "same");
  // OVERWRITE onto a missing destination moves the source left behind by the previous call.
  EXPECT_EQ(TzoFiles::ForceMoveFile32(P("in/t.txt"), P("out/new.txt"), OVERWRITE), P("out/new.txt"));
  EXPECT_EQ(TzoFiles::GetFileChangeDate(P("out/new.txt")), written);
}

// The fourth argument of SyncCopyFile32 is OverWrite, the fifth makes a failed copy raise, and the
// last is an optional exclusion list.
TEST_F(FileCopiesTest, SyncCopyMirrorsAndCleansUp) {
  Make("src/a.txt", "a");
  Make("src/b.log", "b");
  Make("src/sub/c.txt", "c");
  Make("src/skip/d.txt", "d");
  Make("dst/stale.txt", "s");
  Make("dst/keep.log", "k");
  // A nested empty folder with no source counterpart is removed entirely.
  std::filesystem::create_directories(dir_.Path() / "dst/gone/empty");
  // gone2 has no source folder; its x.txt matches the mask and is removed, while y.dat outside the
  // mask keeps the folder alive.
  Make("dst/gone2/x.txt", "x");
  Make("dst/gone2/y.dat", "y");
  // A link in the target tree to a folder outside must not be followed.
  Make("outside/victim.txt", "v");
  std::filesystem::create_directory_symlink(dir_.Path() / "outside", dir_.Path() / "dst/sub2");

  TStringList exclusions;
  exclusions.Add(Utf8ToString(dir_.Folder() + "src/skip/"));
  const int32_t copied = TzoFiles::SyncCopyFile32(P("src/*.txt"), P("dst"), true, true, true, &exclusions);
  // Only a.txt and sub/c.txt are copied: b.log fails the mask and skip/ is excluded.
  EXPECT_EQ(copied, 2);
  // The call rewrites the exclusion list in place, in upper case.
  EXPECT_EQ(exclusions.Strings(0), UpperCaseText(Utf8ToString(dir_.Folder() + "src/skip/")));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "dst/a.txt"), "a");
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "dst/sub/c.txt"), "c");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "dst/b.log"));       // not matching the mask
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "dst/skip/d.txt"));  // excluded
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "dst/stale.txt"));   // gone from the source
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "dst/keep.log"));     // outside the mask
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "dst/gone"));        // empty, source gone
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "dst/gone2/x.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "dst/gone2/y.dat"));  // not empty: stays
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "outside/victim.txt"), "v");

  // Without OverWrite files with the same packed time are skipped; changed ones are copied again.
  EXPECT_EQ(TzoFiles::SyncCopyFile32(P("src/*.txt"), P("dst/"), true, false, true, nullptr),
            1);  // skip/d.txt
  // New bytes alone do not count, so the write date is also moved to make the packed time differ.
  Make("src/a.txt", "a2");
  ASSERT_TRUE(TzoFiles::SetFileLastWriteDate(P("src/a.txt"), TzoDateTime::EncodeDate(2020, 1, 1)));
  EXPECT_EQ(TzoFiles::SyncCopyFile32(P("src/*.txt"), P("dst/"), false, false, true, nullptr), 1);
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "dst/a.txt"), "a2");
}

TEST_F(FileCopiesTest, SyncCopyReportsFailedCopies) {
  Make("src/a.txt", "a");
  // A folder named a.txt in the target makes the only copy fail.
  Make("dst/a.txt/inside", "a folder stands where the copy goes");
  // With the fifth argument false, the failure is not raised; it only leaves the count at 0.
  EXPECT_EQ(TzoFiles::SyncCopyFile32(P("src/*.txt"), P("dst"), false, true, false, nullptr), 0);
  try {
    (void)TzoFiles::SyncCopyFile32(P("src/*.txt"), P("dst"), false, true, true, nullptr);
    ADD_FAILURE() << "expected a throw";
  } catch (const Exception& e) {
    // The message ends with the system error text in parentheses.
    EXPECT_EQ(std::string(e.what()), "copy file " + dir_.Folder() + "src/a.txt to " + dir_.Folder() +
                                         "dst/a.txt failed (Is a directory)");
  }
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "dst/a.txt/inside"), "a folder stands where the copy goes");
}

}  // namespace
}  // namespace zo
