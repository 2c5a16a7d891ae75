#include "platform/office/zoOfficeProcess.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoOfficeLaunch.h"
#include "platform/process/zoProcess.h"
#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/platform/office/zoSandboxTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// A name for the sleepers a test's stand-ins leave behind, found again in the process list.
std::string Marker(const test::TempDir& dir) { return "zo-sleeper-" + dir.Path().filename().string(); }

// The line that ends one run's note.
constexpr std::string_view kNoteEnd = "==";

// A stand-in for soffice: it counts its runs in the profile (profile/user/runs, in its working folder)
// and adds a note of its arguments and TMPDIR to profile/user/notes there, leaves a sleeper and the file
// /tmp/<marker> behind, then does what `then` says (with $out the --outdir folder and $runs the count).
// The notes stay in the job folder, the one place a converter reaches in every mode, and come back in
// the profile of the template and in what `then` writes. Converters of root run as a user of their own:
// the folder lets it by.
std::string StandIn(const test::TempDir& dir, const std::string& then) {
  fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
  const std::string path = dir.Folder() + "soffice";
  test::WriteScript(path, "marker=" + Marker(dir) + "\nend=" + std::string(kNoteEnd) + "\n" + R"SH(
out=; prev=
for a in "$@"; do [ "$prev" = --outdir ] && out=$a; prev=$a; done
{ printf '%s\n' "$@"; printf 'TMPDIR=%s\n%s\n' "$TMPDIR" "$end"; } >> profile/user/notes
echo run >> profile/user/runs
runs=$(wc -l < profile/user/runs)
sh -c 'sleep 60' "$marker" &
touch "/tmp/$marker"
)SH" + then + "\n");
  return path;
}

// A run's note: its arguments, one a line, and its TMPDIR.
struct RunNote {
  std::string args;
  std::string tmpdir;
};

// The notes in text (what the stand-in wrote to its notes file), in the order of the runs.
std::vector<RunNote> NotesIn(std::string_view text) {
  std::vector<RunNote> notes;
  const std::string end = "\n" + std::string(kNoteEnd) + "\n";
  constexpr std::string_view kTmpdir = "TMPDIR=";
  for (size_t at = 0, next = 0; (next = text.find(end, at)) != std::string_view::npos;
       at = next + end.size()) {
    const std::string_view note = text.substr(at, next - at);
    const size_t tmpdir = note.rfind(kTmpdir);
    if (tmpdir == std::string_view::npos || (tmpdir != 0 && note[tmpdir - 1] != '\n')) return {};
    notes.push_back({std::string(note.substr(0, tmpdir)), std::string(note.substr(tmpdir + kTmpdir.size()))});
  }
  return notes;
}

void ExpectSleepersGone(const test::TempDir& dir) {
  EXPECT_TRUE(test::Eventually([&] { return test::ProcessesNaming(Marker(dir)) == 0; }));
}

// Whether a stand-in left /tmp/<marker> in the system's /tmp; removes it.
bool LeftInTmp(const test::TempDir& dir) { return fs::remove(fs::path("/tmp") / Marker(dir)); }

TEST(ConvertOfficeDocumentToPdf, EachRunCopiesTheTemplateProfileAndLeavesNothing) {
  test::TempDir dir;
  const std::string temp = dir.Folder() + "temp dir";
  fs::create_directory(temp);
  // Unconfined, and the PDF carries the run count and the notes of the runs its profile saw.
  const ConverterSettings settings{
      StandIn(dir, R"(printf '%%PDF-1.4 made after %s runs\n' $runs > "$out/Report.pdf"
cat profile/user/notes >> "$out/Report.pdf")"),
      std::chrono::seconds(30), temp, ""};
  const std::string source = dir.Folder() + "-Report.docx";
  test::WriteFileBytes(source, "document");
  std::vector<std::string> targets{dir.Folder() + "one.pdf", dir.Folder() + "two.pdf"};
  // A target on another file system (tmpfs, where there is one) is copied there.
  struct stat tempFs {
  }, shmFs{};
  if (::stat(temp.c_str(), &tempFs) == 0 && ::stat("/dev/shm", &shmFs) == 0 && tempFs.st_dev != shmFs.st_dev)
    targets.push_back("/dev/shm/" + fs::path(dir.Path()).filename().string() + ".pdf");
  std::vector<RunNote> templateNotes;
  std::vector<RunNote> conversionNotes;
  constexpr std::string_view kMade = "%PDF-1.4 made after 2 runs\n";
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const ConversionOutcome outcome =
        ConvertOfficeDocumentToPdf(source, target, OfficeDocumentKind::Spreadsheet, {}, settings);
    EXPECT_TRUE(outcome.done) << outcome.reason;
    const std::string pdf = test::ReadFileBytes(target);
    if (target.starts_with("/dev/shm/")) fs::remove(target);
    // The template's first run and this one: each conversion starts from the template, not afresh and
    // not from the conversion before.
    ASSERT_TRUE(pdf.starts_with(kMade)) << pdf;
    const std::vector<RunNote> notes = NotesIn(std::string_view(pdf).substr(kMade.size()));
    ASSERT_EQ(notes.size(), 2U) << pdf;
    templateNotes.push_back(notes[0]);
    conversionNotes.push_back(notes[1]);
  }
  EXPECT_TRUE(fs::is_empty(temp)) << "profiles, copies, temporary files and output are removed";
  EXPECT_EQ(test::ReadFileBytes(source), "document");
  ExpectSleepersGone(dir);
  EXPECT_FALSE(LeftInTmp(dir));

  // Where the converter sees its private folder: at its own path, or, as root's converters see it,
  // where it is shown to them.
  const std::string job = JobView(temp + "/zo-office-", "");
  // The profile is a file URL of a folder inside the private one; the space is escaped.
  const std::string profile =
      "-env:UserInstallation=file://" + (geteuid() == 0 ? job : dir.Folder() + "temp%20dir/zo-office-");
  for (const RunNote& note : templateNotes) {
    EXPECT_EQ(note.args, templateNotes[0].args) << "one template for every conversion";
    EXPECT_TRUE(note.args.starts_with(profile)) << note.args;
    EXPECT_NE(note.args.find("\n--headless\n"), std::string::npos) << note.args;
    EXPECT_TRUE(note.args.ends_with("/profile.txt\n")) << note.args;
    EXPECT_TRUE(note.tmpdir.starts_with(job)) << note.tmpdir;
  }
  for (const RunNote& note : conversionNotes) {
    EXPECT_TRUE(note.args.starts_with(profile)) << note.args;
    EXPECT_NE(note.args.find("\n--headless\n"), std::string::npos) << note.args;
    EXPECT_NE(note.args.find("\npdf:calc_pdf_Export:{\"Quality\":{\"type\":\"long\",\"value\":\"90\"}"),
              std::string::npos)
        << note.args;
    // LibreOffice reads a copy in the private folder, and keeps its temporary files there too.
    EXPECT_TRUE(note.args.ends_with("/in/-Report.docx\n")) << note.args;
    EXPECT_NE(note.args.find("\n" + job), std::string::npos) << note.args;
    EXPECT_TRUE(note.tmpdir.starts_with(job)) << note.tmpdir;
  }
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
      // Time enough for the stand-in to leave its marker in /tmp before it waits, however busy the machine.
      {"wait", milliseconds(2500), "LibreOffice did not finish within 2.5 s and was stopped"},
      // A PDF without the figure a helper program should have drawn.
      {R"(printf '%%PDF-1.4\n' > "$out/in.pdf"; echo gs >> "$ZO_LAUNCH_RECORD")", milliseconds(60000),
       "LibreOffice could not start a program the document needs (gs)"},
      // A PDF of a run that left no record of the launch library. Its sleeper ends first, the shell and the
      // sleep it started, held still so that it starts nothing more: a process starting later would load the
      // library and write the record again.
      {R"(printf '%%PDF-1.4\n' > "$out/in.pdf"; kill -STOP $!; pkill -KILL -P $!; kill -KILL $!; wait;
          rm "$ZO_LAUNCH_RECORD")",
       milliseconds(60000),
       "LibreOffice ran without zoofficelaunch.so (it left no record: the library could not be loaded), which "
       "the programs a document's figures need are started through"},
  };
  // Confined or not, a failure reads the same.
  for (const std::string sandbox : {"", "bwrap"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(sandbox + ": " + c.then);
      test::TempDir dir;
      const std::string target = dir.Folder() + "out.pdf";
      test::WriteFileBytes(dir.Folder() + "in.doc", "document");
      const ConverterSettings settings{StandIn(dir, c.then), c.limit, dir.Folder(), sandbox};
      const auto start = std::chrono::steady_clock::now();
      const ConversionOutcome outcome =
          ConvertOfficeDocumentToPdf(dir.Folder() + "in.doc", target, OfficeDocumentKind::Text, {}, settings);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
      EXPECT_FALSE(outcome.done);
      EXPECT_EQ(outcome.reason, c.reason);
      EXPECT_FALSE(fs::exists(target));
      ExpectSleepersGone(dir);
      // Even a run killed at its time limit leaves nothing in /tmp: confined or not, it was its own.
      EXPECT_FALSE(LeftInTmp(dir));
      // The private folder is removed, that of a killed run once its processes have ended.
      EXPECT_TRUE(test::Eventually([&dir] {
        const std::vector<std::string> names = test::FileNamesIn(dir.Path());
        return std::none_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.starts_with("zo-office-"); });
      }));
    }
  }

  test::TempDir dir;
  const std::string source = dir.Folder() + "in.doc";
  test::WriteFileBytes(source, "document");
  for (const std::string sandbox : {"", "bwrap"}) {
    SCOPED_TRACE(sandbox);
    const ConversionOutcome missing = ConvertOfficeDocumentToPdf(
        source, dir.Folder() + "out.pdf", OfficeDocumentKind::Text, {},
        {dir.Folder() + "no-such-soffice", std::chrono::seconds(5), dir.Folder(), sandbox});
    EXPECT_FALSE(missing.done);
    EXPECT_EQ(missing.reason, "cannot start " + dir.Folder() + "no-such-soffice: No such file or directory");
  }
  const ConversionOutcome gone =
      ConvertOfficeDocumentToPdf(dir.Folder() + "gone.doc", dir.Folder() + "out.pdf",
                                 OfficeDocumentKind::Text, {}, OfficeConverterDefaults());
  EXPECT_FALSE(gone.done);
  EXPECT_EQ(gone.reason, "cannot copy " + dir.Folder() + "gone.doc: No such file or directory");
  EXPECT_EQ(test::FileNamesIn(dir.Path()), std::vector<std::string>{"in.doc"});
}

// Real LibreOffice in the sandbox, on documents that link to files outside the job and to a listener
// on loopback; both are converted at once.
TEST(ConvertOfficeDocumentToPdf, LinkedFilesAndAddressesStayOutOfThePdf) {
  test::TempDir dir;
  const std::string requests = dir.Folder() + "requests.log";
  const test::PythonServer recorder(dir, "recorder.py", test::kLinkRecorderScript, {requests});
  ASSERT_NE(recorder.Port(), 0);
  fs::create_directory(dir.Path() / "secret");
  fs::create_directory(dir.Path() / "temp");
  test::WriteLinkingDocuments(dir.Folder(), dir.Folder() + "secret", recorder.Port());
  ConverterSettings settings = OfficeConverterDefaults();
  ASSERT_EQ(settings.sandbox, kSandboxProgram) << "the sandbox is on by default";
  settings.tempParent = dir.Folder() + "temp";

  const struct {
    std::string source;
    std::vector<std::string> words;
  } cases[] = {
      {"linked.odt", {"Visible odt words", "Cached section words"}},
      {"linked.docx",
       {"Visible docx words", "Cached picture words", "Cached web picture words", "Cached include words",
        "Cached link words"}},
  };
  std::vector<ConversionOutcome> outcomes(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      outcomes[i] =
          ConvertOfficeDocumentToPdf(dir.Folder() + cases[i].source, dir.Folder() + cases[i].source + ".pdf",
                                     OfficeDocumentKind::Text, {}, settings);
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].source);
    ASSERT_TRUE(outcomes[i].done) << outcomes[i].reason;
    const std::string pdf = dir.Folder() + cases[i].source + ".pdf";
    // The linked pictures (48 and 40 pixels square) would be the PDF's only images.
    const std::string images = test::RunProgram({"pdfimages", "-list", pdf}).out;
    EXPECT_EQ(images.find(" 48    48 "), std::string::npos) << images;
    EXPECT_EQ(images.find(" 40    40 "), std::string::npos) << images;
    const std::string text = test::RunProgram({"pdftotext", pdf, "-"}).out;
    for (const std::string& word : cases[i].words) EXPECT_NE(text.find(word), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRETWORDS"), std::string::npos) << text;
    EXPECT_EQ(text.find("MACRORAN"), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(requests)) << test::ReadFileBytes(requests);
  EXPECT_TRUE(fs::is_empty(dir.Path() / "temp"));
  EXPECT_TRUE(test::Eventually([&] { return test::ProcessesNaming(dir.Folder() + "temp") == 0; }));
}

// A .docx of one table of rows rows of three cells, which takes LibreOffice long to lay out (300,000 rows:
// half a minute and over a gigabyte).
void WriteTableDocx(const std::string& path, int rows) {
  std::string table = "<w:tbl>";
  for (int row = 0; row < rows; ++row) {
    table += "<w:tr>";
    for (int cell = 0; cell < 3; ++cell)
      table += "<w:tc><w:p><w:r><w:t>r" + std::to_string(row) + "c" + std::to_string(cell) +
               "</w:t></w:r></w:p></w:tc>";
    table += "</w:tr>";
  }
  test::WriteDocx(path, {table + "</w:tbl>"});
}

// Real LibreOffice on a document that takes it ten times its time limit on any machine.
TEST(ConvertOfficeDocumentToPdf, AConversionStoppedAtItsTimeLimitLeavesNothing) {
  test::TempDir dir;
  const std::string docx = dir.Folder() + "table.docx";
  WriteTableDocx(docx, 300000);
  const std::string temp = dir.Folder() + "temp";
  fs::create_directory(temp);
  ConverterSettings settings = OfficeConverterDefaults();
  settings.tempParent = temp;
  settings.timeLimit = std::chrono::seconds(3);
  const ConversionOutcome outcome =
      ConvertOfficeDocumentToPdf(docx, dir.Folder() + "table.pdf", OfficeDocumentKind::Text, {}, settings);
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.reason, "LibreOffice did not finish within 3 s and was stopped");
  // Past the time limit what is left of the private folder is removed in the background.
  EXPECT_TRUE(test::Eventually([&] { return fs::is_empty(temp); }));
  EXPECT_TRUE(test::Eventually([&] { return test::ProcessesNaming(temp) == 0; }));
  // LibreOffice's pipe and other files in /tmp went with the sandbox's own /tmp (FailuresSayWhy shows
  // it for a run killed at its limit; other programs' LibreOffice pipes come and go in the system's).
}

// The resident memory and page tables of LibreOffice's processes below this one, summed.
uint64_t OfficeMemoryBelowUs() {
  std::map<int, int> parents;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test::ReadFileBytes(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;  // no process, or gone
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  uint64_t total = 0;
  for (const auto& [pid, parent] : parents) {
    int above = parent;
    while (above > 1 && above != getpid()) above = parents.contains(above) ? parents[above] : 0;
    const std::string base = "/proc/" + std::to_string(pid);
    if (above != getpid() || fs::read_symlink(base + "/exe", error) != kOfficeProgram) continue;
    const std::string status = test::ReadFileBytes(base + "/status");
    for (const char* key : {"VmRSS:", "VmPTE:"}) {
      const size_t at = status.find(key);
      if (at != std::string::npos) total += std::stoull(status.substr(at + 6)) << 10;
    }
  }
  return total;
}

// A table of 300,000 rows takes LibreOffice well past a gigabyte to lay out: its processes stay within
// the memory bound together (as the watch sees them, every 50 ms: LibreOffice adds a few megabytes in one
// look at this document), and the conversion fails saying so, or succeeds within it.
TEST(ConvertOfficeDocumentToPdf, AHugeTableStaysWithinTheMemoryBound) {
  test::TempDir dir;
  const std::string docx = dir.Folder() + "table.docx";
  WriteTableDocx(docx, 300000);
  fs::create_directory(dir.Path() / "temp");
  ConverterSettings settings = OfficeConverterDefaults();
  settings.tempParent = dir.Folder() + "temp";
  settings.bounds.memoryBytes = 1024 * kMiB;
  std::atomic<bool> converting{true};
  uint64_t peak = 0;
  std::thread sampler([&] {
    while (converting) {
      peak = std::max(peak, OfficeMemoryBelowUs());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const ConversionOutcome outcome =
      ConvertOfficeDocumentToPdf(docx, dir.Folder() + "table.pdf", OfficeDocumentKind::Text, {}, settings);
  converting = false;
  sampler.join();
  constexpr uint64_t kOneLook = 32 * kMiB;
  EXPECT_LE(peak, settings.bounds.memoryBytes + kOneLook);
  EXPECT_GT(peak, settings.bounds.memoryBytes / 2) << "the table did not take LibreOffice far";
  if (!outcome.done) {
    EXPECT_EQ(outcome.reason, "LibreOffice passed its memory limit (ConverterMemoryMB 1024) and was stopped");
  }
  // A stopped run's folder goes once its processes have ended.
  EXPECT_TRUE(test::Eventually([&dir] { return fs::is_empty(dir.Path() / "temp"); }));
}

// A figure in EPS, which LibreOffice has Ghostscript draw, is in the PDF, confined or not, as LibreOffice
// run by itself draws it.
TEST(ConvertOfficeDocumentToPdf, AnEpsFigureIsDrawn) {
  test::TempDir dir;
  const std::string odt = dir.Folder() + "figure.odt";
  test::WriteEpsOdt(odt);
  fs::create_directory(dir.Path() / "outside");
  ASSERT_EQ(
      test::RunProgram(test::OfficeWrites(odt, "pdf", dir.Folder() + "outside", dir.Folder() + "profile"))
          .exitCode,
      0);
  ASSERT_EQ(test::PdfImageCount(dir.Folder() + "outside/figure.pdf"), 1);
  fs::create_directory(dir.Path() / "temp");
  for (const std::string& sandbox : {std::string(kSandboxProgram), std::string()}) {
    SCOPED_TRACE("sandbox: " + sandbox);
    ConverterSettings settings = OfficeConverterDefaults();
    settings.tempParent = dir.Folder() + "temp";
    settings.sandbox = sandbox;
    const std::string pdf = dir.Folder() + "figure.pdf";
    const ConversionOutcome outcome =
        ConvertOfficeDocumentToPdf(odt, pdf, OfficeDocumentKind::Text, {}, settings);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_EQ(test::PdfImageCount(pdf), 1);
    EXPECT_NE(test::RunProgram({"pdftotext", pdf, "-"}).out.find("A figure in EPS follows."),
              std::string::npos);
  }
  EXPECT_TRUE(test::Eventually([&dir] { return fs::is_empty(dir.Path() / "temp"); }));
}

// A conversion of a user who is not root, its program and the launch library under /tmp (which the
// converter's own /tmp covers where it runs unconfined), keeps its EPS figure; with an empty file in the
// library's place it fails saying that LibreOffice ran without it, never done with the figure missing.
TEST(ConvertOfficeDocumentToPdf, TheLaunchLibraryIsReachedOrTheConversionFailsSayingSo) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "SKIPPED LOUDLY: needs root and the user nobody";
  const struct {
    bool library;
    std::string sandbox;
  } cases[] = {{true, ""}, {false, std::string(kSandboxProgram)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library ? "the library" : "an empty file") + ", sandbox: " + c.sandbox);
    const test::NobodysFolder folder(*nobody);
    const std::string program = folder.Folder() + "zo_office_convert";
    fs::copy_file(ZO_OFFICE_CONVERT, program);
    const std::string launcher = folder.Folder() + std::string(kOfficeLaunchLibrary);
    if (c.library) {
      fs::copy_file(ZO_OFFICE_LAUNCH, launcher);
    } else {
      test::WriteFileBytes(launcher, "");
    }
    const std::string odt = folder.Folder() + "figure.odt";
    test::WriteEpsOdt(odt);
    const std::string temp = folder.Folder() + "temp";
    fs::create_directory(temp);
    for (const std::string& path : {program, launcher, odt, temp}) {
      ASSERT_EQ(chmod(path.c_str(), 0755), 0);
      ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::string pdf = temp + "/figure.pdf";
    ProcessOptions options;
    options.identity = ProcessIdentity{nobody->pw_uid, nobody->pw_gid};
    options.environment = {{"HOME", temp}};
    const ProcessResult run = RunProcess({program, odt, pdf, temp, c.sandbox}, options);
    if (c.library) {
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(test::PdfImageCount(pdf), 1);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.out.find("LibreOffice ran without zoofficelaunch.so (it left no record"), std::string::npos)
          << run.out;
      EXPECT_FALSE(fs::exists(pdf));
    }
  }
}

struct PhotoReport {
  const char* name;
  std::vector<std::string> photos;  // as WritePhotoReport takes them
  bool mayPassTheBound;             // its photos may need more than the default bound holds
};

void PrintTo(const PhotoReport& report, std::ostream* out) { *out << report.name; }

class PhotoReports : public ::testing::TestWithParam<PhotoReport> {};

// Photo reports convert with every photo under the default bounds; one whose photo needs more memory than
// they hold fails saying so. None is done with a photo missing.
TEST_P(PhotoReports, KeepEveryPhotoOrFailForMemory) {
  const PhotoReport& report = GetParam();
  test::TempDir dir;
  const std::string docx = dir.Folder() + "report.docx";
  test::WritePhotoReport(docx, report.photos);
  fs::create_directory(dir.Path() / "temp");
  ConverterSettings settings = OfficeConverterDefaults();
  settings.tempParent = dir.Folder() + "temp";
  settings.bounds = ConverterBounds{};
  const std::string pdf = dir.Folder() + "report.pdf";
  const ConversionOutcome outcome =
      ConvertOfficeDocumentToPdf(docx, pdf, OfficeDocumentKind::Text, {}, settings);
  if (outcome.done || !report.mayPassTheBound) {
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_EQ(test::PdfImageCount(pdf), static_cast<int>(report.photos.size()));
  } else {
    EXPECT_EQ(outcome.reason, "LibreOffice passed its memory limit (ConverterMemoryMB " +
                                  std::to_string(ConverterBounds::kDefaultMemoryBytes / kMiB) +
                                  ") and was stopped");
  }
  EXPECT_TRUE(test::Eventually([&dir] { return fs::is_empty(dir.Path() / "temp"); }));
}

std::vector<std::string> Photos(size_t count, const std::string& size) { return {count, size}; }

INSTANTIATE_TEST_SUITE_P(ConvertOfficeDocumentToPdf, PhotoReports,
                         ::testing::Values(PhotoReport{"TwentyFourOf12MP", Photos(24, "4000x3000"), false},
                                           PhotoReport{"SixteenOf12MPAndOneOf48MP",
                                                       [] {
                                                         std::vector<std::string> photos =
                                                             Photos(16, "4000x3000");
                                                         photos.emplace_back("8000x6000");
                                                         return photos;
                                                       }(),
                                                       false},
                                           PhotoReport{"OneOf300MP", Photos(1, "20000x15000smooth"), true}),
                         [](const ::testing::TestParamInfo<PhotoReport>& info) {
                           return std::string(info.param.name);
                         });

// A workbook of 25 sheets of 40 rows with formulas and a bar chart on the first, made by openpyxl.
constexpr const char* kWorkbookScript = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
book = openpyxl.Workbook()
for number in range(1, 26):
    sheet = book.active if number == 1 else book.create_sheet()
    sheet.title = f"Region {number}"
    sheet.append(["Product", "Quarter one", "Quarter two", "Total", "Remark"])
    sheet.column_dimensions["A"].width = 30
    for row in range(2, 42):
        sheet.append([f"Item {row} of sheet {number}", row * 3, row * 5, f"=B{row}+C{row}", f"note {row}"])
    if number == 1:
        chart = BarChart()
        chart.add_data(Reference(sheet, min_col=2, min_row=1, max_col=3, max_row=41), titles_from_data=True)
        chart.set_categories(Reference(sheet, min_col=1, min_row=2, max_row=41))
        sheet.add_chart(chart, "G2")
book.save(sys.stdin.read())
)PY";

// LibreOffice converts a spreadsheet with a chart with all its text, every time, under the defaults; where
// a tight bound leaves it too little memory, the conversion fails rather than bring back a PDF without text.
TEST(ConvertOfficeDocumentToPdf, ASpreadsheetKeepsItsTextOrFails) {
  test::TempDir dir;
  const std::string workbook = dir.Folder() + "regions.xlsx";
  test::Python(kWorkbookScript, workbook);
  ASSERT_TRUE(fs::exists(workbook));
  fs::create_directory(dir.Path() / "temp");
  const std::string pdf = dir.Folder() + "regions.pdf";
  const auto convert = [&](uint64_t memoryBytes) {
    ConverterSettings settings = OfficeConverterDefaults();
    settings.tempParent = dir.Folder() + "temp";
    settings.bounds.memoryBytes = memoryBytes;
    fs::remove(pdf);
    return ConvertOfficeDocumentToPdf(workbook, pdf, OfficeDocumentKind::Spreadsheet, {}, settings);
  };
  const auto hasItsText = [&pdf] {
    const std::string text = test::RunProgram({"pdftotext", pdf, "-"}).out;
    return text.find("Item 2 of sheet 1") != std::string::npos &&
           text.find("Item 41 of sheet 25") != std::string::npos;
  };
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE(run);
    const ConversionOutcome outcome = convert(ConverterBounds::kDefaultMemoryBytes);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_TRUE(hasItsText());
  }
  for (const uint64_t tight : {300 * kMiB, 400 * kMiB}) {
    SCOPED_TRACE(tight / kMiB);
    const ConversionOutcome outcome = convert(tight);
    if (outcome.done) {
      EXPECT_TRUE(hasItsText());
    }
  }
  EXPECT_TRUE(test::Eventually([&dir] { return fs::is_empty(dir.Path() / "temp"); }));
}

// The first conversion of a set-up prepares the profile template within its own time limit.
TEST(ConvertOfficeDocumentToPdf, TheFirstConversionEndsWithinItsTimeLimit) {
  test::TempDir dir;
  const std::string docx = dir.Folder() + "letter.docx";
  test::WriteDocx(docx, {test::DocxParagraph("Letter words")});
  fs::create_directory(dir.Path() / "temp");
  ConverterSettings settings = OfficeConverterDefaults();
  // A set-up of its own (LibreOffice by another path), so its template is prepared here.
  settings.program = fs::path(kOfficeProgram).parent_path().string() + "/../program/soffice.bin";
  settings.tempParent = dir.Folder() + "temp";
  settings.timeLimit = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  const ConversionOutcome outcome =
      ConvertOfficeDocumentToPdf(docx, dir.Folder() + "letter.pdf", OfficeDocumentKind::Text, {}, settings);
  EXPECT_LE(std::chrono::steady_clock::now() - started, settings.timeLimit + std::chrono::seconds(5));
  if (!outcome.done) {
    EXPECT_EQ(outcome.reason, "LibreOffice did not finish within 2 s and was stopped");
  }
  EXPECT_TRUE(test::Eventually([&dir] { return fs::is_empty(dir.Path() / "temp"); }));
}

}  // namespace
}  // namespace zo::platform
