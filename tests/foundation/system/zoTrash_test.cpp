// The recycle bin: TzoFiles::MoveFileToRecycleBin over the freedesktop.org Trash (platform/trash),
// on the home volume and on a tmpfs of the test's own, read back with python3's configparser.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/system/zoFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Each .trashinfo of the trash folder as "<info name>|<Path, unquoted>|<now or stale>", one a line
// in name order. The date must read as the Trash format's local "YYYY-MM-DDThh:mm:ss".
std::string TrashInfos(const std::string& trash) {
  static const char* kScript = R"PY(
import configparser, datetime, os, sys, urllib.parse
info = os.path.join(sys.argv[1], "info")
for name in sorted(os.listdir(info)):
    parser = configparser.ConfigParser(interpolation=None)
    with open(os.path.join(info, name), encoding="ascii") as f:
        parser.read_file(f)
    entry = parser["Trash Info"]
    when = datetime.datetime.strptime(entry["DeletionDate"], "%Y-%m-%dT%H:%M:%S")
    age = abs((datetime.datetime.now() - when).total_seconds())
    path = urllib.parse.unquote(entry["Path"], errors="strict")
    line = name + "|" + path + "|" + ("now" if age < 600 else "stale") + "\n"
    sys.stdout.buffer.write(line.encode("utf-8"))
)PY";
  const test::ProgramResult result = test::RunProgram({"python3", "-c", kScript, trash});
  EXPECT_EQ(result.exitCode, 0);
  return result.out;
}

bool Trash(const std::string& path) { return TzoFiles::MoveFileToRecycleBin(Utf8ToString(path)); }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A folder of the test's own beneath $HOME, so that its files lie on the home volume; the home trash
// is XDG_DATA_HOME's inside it, never the user's own.
class HomeFolder {
 public:
  HomeFolder() {
    const char* home = std::getenv("HOME");
    std::string pattern = std::string(home != nullptr ? home : "/tmp") + "/.zotest-trash-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~HomeFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  HomeFolder(const HomeFolder&) = delete;
  HomeFolder& operator=(const HomeFolder&) = delete;
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

// A tmpfs mounted beneath a temp folder for the test's life (root only).
class TmpfsVolume {
 public:
  explicit TmpfsVolume(const test::TempDir& dir) : path_(dir.Folder() + "volume") {
    fs::create_directory(path_);
    mounted_ =
        ::geteuid() == 0 && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") == 0;
  }
  ~TmpfsVolume() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TmpfsVolume(const TmpfsVolume&) = delete;
  TmpfsVolume& operator=(const TmpfsVolume&) = delete;
  [[nodiscard]] bool Mounted() const noexcept { return mounted_; }
  [[nodiscard]] std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool mounted_ = false;
};

constexpr const char* kNoTmpfs =
    "SKIPPED LOUDLY: mounting a tmpfs needs root and the right to mount; the trash of a volume other than "
    "the home one is not tested here";

TEST(RecycleBin, HomeVolumeFilesGoToTheHomeTrashWithTheirPaths) {
  const HomeFolder home;
  ASSERT_FALSE(home.Path().empty());
  const std::string base = home.Path();
  const test::ScopedEnv env("XDG_DATA_HOME", base + "/data");
  fs::create_directories(base + "/docs/a folder");
  fs::create_directories(base + "/other");
  const std::string files[] = {base + "/docs/report 1.txt", base + "/docs/Grüße € #1.txt",
                               base + "/other/report 1.txt", base + "/docs/a folder"};
  test::WriteFileBytes(files[0], "first");
  test::WriteFileBytes(files[1], "umlauts");
  test::WriteFileBytes(files[2], "second of the name");
  test::WriteFileBytes(files[3] + "/inside.txt", "in a folder");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(Trash(file));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  }

  const std::string trash = base + "/data/Trash";
  EXPECT_EQ(ModeOf(trash), 0700U);
  EXPECT_EQ(test::ReadFileBytes(trash + "/files/report 1.txt"), "first");
  EXPECT_EQ(test::ReadFileBytes(trash + "/files/report 1.txt.2"), "second of the name");
  EXPECT_EQ(test::ReadFileBytes(trash + "/files/Grüße € #1.txt"), "umlauts");
  EXPECT_EQ(test::ReadFileBytes(trash + "/files/a folder/inside.txt"), "in a folder");
  EXPECT_EQ(TrashInfos(trash), "Grüße € #1.txt.trashinfo|" + files[1] + "|now\n" + "a folder.trashinfo|" +
                                   files[3] + "|now\n" + "report 1.txt.2.trashinfo|" + files[2] + "|now\n" +
                                   "report 1.txt.trashinfo|" + files[0] + "|now\n");
}

TEST(RecycleBin, OtherVolumesUseTheTrashAtTheirTop) {
  const test::TempDir dir;
  const TmpfsVolume volume(dir);
  if (!volume.Mounted()) GTEST_SKIP() << kNoTmpfs;
  const test::ScopedEnv env("XDG_DATA_HOME", dir.Folder() + "home-data");
  fs::create_directories(volume.File("sub dir"));
  // 250 bytes: its .trashinfo name would not fit, and the cut falls inside the "ü".
  const std::string longName = std::string(244, 'x') + "ü.pdf";
  for (const std::string& name : {std::string("a file.txt"), std::string("Ünïcode ✓.txt"),
                                  std::string("sub dir/a file.txt"), longName}) {
    SCOPED_TRACE(name);
    test::WriteFileBytes(volume.File(name), name);
    EXPECT_TRUE(Trash(volume.File(name)));
    EXPECT_FALSE(fs::exists(volume.File(name)));
  }
  EXPECT_FALSE(fs::exists(dir.Folder() + "home-data")) << "nothing goes to the home trash";

  const std::string trash = volume.File(".Trash-0");
  EXPECT_EQ(ModeOf(trash), 0700U);
  const std::string cut = std::string(244, 'x');
  EXPECT_EQ(test::ReadFileBytes(trash + "/files/a file.txt.2"), "sub dir/a file.txt");
  EXPECT_EQ(test::ReadFileBytes(trash + "/files/" + cut), longName);
  EXPECT_EQ(TrashInfos(trash),
            "a file.txt.2.trashinfo|sub dir/a file.txt|now\n"
            "a file.txt.trashinfo|a file.txt|now\n" +
                cut + ".trashinfo|" + longName + "|now\n" + "Ünïcode ✓.txt.trashinfo|Ünïcode ✓.txt|now\n");

  // An administrator's .Trash is used only when it is sticky: then each user has a folder in it.
  fs::create_directory(volume.File(".Trash"));
  ::chmod(volume.File(".Trash").c_str(), 0777);
  test::WriteFileBytes(volume.File("b.txt"), "b");
  EXPECT_TRUE(Trash(volume.File("b.txt")));
  EXPECT_TRUE(fs::exists(trash + "/files/b.txt"));
  ::chmod(volume.File(".Trash").c_str(), 01777);
  test::WriteFileBytes(volume.File("b.txt"), "b again");
  EXPECT_TRUE(Trash(volume.File("b.txt")));
  EXPECT_EQ(ModeOf(volume.File(".Trash/0")), 0700U);
  EXPECT_EQ(test::ReadFileBytes(volume.File(".Trash/0/files/b.txt")), "b again");
  EXPECT_EQ(TrashInfos(volume.File(".Trash/0")), "b.txt.trashinfo|b.txt|now\n");
}

TEST(RecycleBin, RefusalsLeaveTheFileWhereItWas) {
  const test::TempDir dir;
  const TmpfsVolume volume(dir);
  if (!volume.Mounted()) GTEST_SKIP() << kNoTmpfs;
  const test::ScopedEnv env("XDG_DATA_HOME", dir.Folder() + "home-data");
  EXPECT_FALSE(Trash(volume.File("missing.txt")));
  EXPECT_FALSE(Trash(""));
  EXPECT_FALSE(Trash(volume.File("sub/..")));

  // A .Trash-$uid that is a link, or that belongs to someone else, is never used.
  const std::string file = volume.File("kept.txt");
  test::WriteFileBytes(file, "kept");
  const std::string elsewhere = volume.File("elsewhere");
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, volume.File(".Trash-0"));
  EXPECT_FALSE(Trash(file));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(volume.File(".Trash-0"));
  fs::create_directory(volume.File(".Trash-0"));
  ASSERT_EQ(::chown(volume.File(".Trash-0").c_str(), 4242, 4242), 0);
  EXPECT_FALSE(Trash(file));
  EXPECT_TRUE(fs::is_empty(volume.File(".Trash-0")));
  EXPECT_EQ(test::ReadFileBytes(file), "kept");

  // What lies in the trash stays there.
  ASSERT_EQ(::chown(volume.File(".Trash-0").c_str(), 0, 0), 0);
  ::chmod(volume.File(".Trash-0").c_str(), 0700);
  ASSERT_TRUE(Trash(file));
  EXPECT_FALSE(Trash(volume.File(".Trash-0/files/kept.txt")));
  EXPECT_FALSE(Trash(volume.File(".Trash-0")));
  EXPECT_EQ(test::ReadFileBytes(volume.File(".Trash-0/files/kept.txt")), "kept");
}

}  // namespace
}  // namespace zo
