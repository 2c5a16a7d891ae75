#include "platform/office/zoOfficeProcess.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process/zoProcessTable.h"
#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// A stand-in for soffice: notes its arguments and TMPDIR in the notes folder, leaves a sleeper
// behind, then does what `then` says (with $out the --outdir folder).
std::string StandIn(const test::TempDir& dir, const std::string& then) {
  const std::string path = dir.Folder() + "soffice";
  test::WriteScript(path, "notes=" + dir.Folder() + "notes\n" + R"SH(mkdir -p "$notes"
out=; prev=
for a in "$@"; do [ "$prev" = --outdir ] && out=$a; prev=$a; done
printf '%s\n' "$@" > "$notes/args.$$"
echo "$TMPDIR" > "$notes/tmpdir.$$"
sleep 60 &
echo $! > "$notes/sleeper.$$"
)SH" + then + "\n");
  return path;
}

// The notes the stand-in took, one file of each kind per run.
std::vector<std::string> Notes(const test::TempDir& dir, const std::string& kind) {
  std::vector<std::string> notes;
  if (!fs::exists(dir.Path() / "notes")) return notes;
  for (const std::string& name : test::FileNamesIn(dir.Path() / "notes"))
    if (name.starts_with(kind + ".")) notes.push_back(test::ReadFileBytes(dir.Path() / "notes" / name));
  return notes;
}

void ExpectSleepersGone(const test::TempDir& dir) {
  for (const std::string& pid : Notes(dir, "sleeper")) {
    EXPECT_TRUE(test::Eventually([&] { return !IsProcessRunning(std::atoi(pid.c_str())); })) << pid;
  }
}

TEST(ConvertOfficeDocumentToPdf, EachRunHasAPrivateProfileAndLeavesNothing) {
  test::TempDir dir;
  const std::string temp = dir.Folder() + "temp dir";
  fs::create_directory(temp);
  const ConverterSettings settings{StandIn(dir, R"(printf '%%PDF-1.4 made' > "$out/Report.pdf")"),
                                   std::chrono::seconds(30), temp};
  const std::string source = dir.Folder() + "-Report.docx";
  test::WriteFileBytes(source, "document");
  for (const std::string& target : {dir.Folder() + "one.pdf", dir.Folder() + "two.pdf"}) {
    const ConversionOutcome outcome =
        ConvertOfficeDocumentToPdf(source, target, OfficeDocumentKind::Spreadsheet, {}, settings);
    EXPECT_TRUE(outcome.done) << outcome.reason;
    EXPECT_EQ(test::ReadFileBytes(target), "%PDF-1.4 made");
  }
  // A target on another file system (tmpfs, where there is one) is copied there.
  struct stat tempFs {
  }, shmFs{};
  if (::stat(temp.c_str(), &tempFs) == 0 && ::stat("/dev/shm", &shmFs) == 0 &&
      tempFs.st_dev != shmFs.st_dev) {
    const std::string elsewhere = "/dev/shm/" + fs::path(dir.Path()).filename().string() + ".pdf";
    const ConversionOutcome outcome =
        ConvertOfficeDocumentToPdf(source, elsewhere, OfficeDocumentKind::Spreadsheet, {}, settings);
    EXPECT_TRUE(outcome.done) << outcome.reason;
    EXPECT_EQ(test::ReadFileBytes(elsewhere), "%PDF-1.4 made");
    fs::remove(elsewhere);
  }
  EXPECT_TRUE(fs::is_empty(temp)) << "profiles, temporary files and output are removed";
  ExpectSleepersGone(dir);

  const std::vector<std::string> args = Notes(dir, "args");
  ASSERT_GE(args.size(), 2U);
  EXPECT_NE(args[0], args[1]);
  for (const std::string& a : args) {
    // The profile is a file URL of a folder inside the private one; the space is escaped.
    const std::string profile = "-env:UserInstallation=file://" + dir.Folder() + "temp%20dir/zo-office-";
    EXPECT_TRUE(a.starts_with(profile)) << a;
    EXPECT_NE(a.find("\n--headless\n"), std::string::npos) << a;
    EXPECT_NE(a.find("\npdf:calc_pdf_Export:{\"Quality\":{\"type\":\"long\",\"value\":\"90\"}"),
              std::string::npos)
        << a;
    EXPECT_TRUE(a.ends_with("\n" + source + "\n")) << a;
  }
  for (const std::string& tmp : Notes(dir, "tmpdir"))
    EXPECT_TRUE(tmp.starts_with(temp + "/zo-office-")) << tmp;
}

TEST(ConvertOfficeDocumentToPdf, FailuresSayWhy) {
  using std::chrono::milliseconds;
  const struct {
    const char* then;
    milliseconds limit;
    const char* reason;
  } cases[] = {
      {"echo 'Warning: failed to launch javaldx' >&2; echo 'Error: source file could not be loaded' >&2",
       milliseconds(60000), "LibreOffice wrote no PDF: Error: source file could not be loaded"},
      {"echo 'convert: disk full' >&2; exit 3", milliseconds(60000),
       "LibreOffice failed with exit code 3: convert: disk full"},
      {"kill -9 $$", milliseconds(60000), "LibreOffice ended by signal 9"},
      {"wait", milliseconds(300), "LibreOffice did not finish within 0.3 s and was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.then);
    test::TempDir dir;
    const std::string target = dir.Folder() + "out.pdf";
    const ConverterSettings settings{StandIn(dir, c.then), c.limit, dir.Folder()};
    const auto start = std::chrono::steady_clock::now();
    const ConversionOutcome outcome =
        ConvertOfficeDocumentToPdf(dir.Folder() + "in.doc", target, OfficeDocumentKind::Text, {}, settings);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_FALSE(fs::exists(target));
    ExpectSleepersGone(dir);
    for (const std::string& name : test::FileNamesIn(dir.Path()))
      EXPECT_FALSE(name.starts_with("zo-office-")) << "the private folder is removed";
  }

  test::TempDir dir;
  const ConversionOutcome missing =
      ConvertOfficeDocumentToPdf("in.doc", dir.Folder() + "out.pdf", OfficeDocumentKind::Text, {},
                                 {dir.Folder() + "no-such-soffice", std::chrono::seconds(5), dir.Folder()});
  EXPECT_FALSE(missing.done);
  EXPECT_EQ(missing.reason, "cannot start " + dir.Folder() + "no-such-soffice: No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
}  // namespace zo::platform
