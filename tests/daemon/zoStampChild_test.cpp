// Tests of stamping in the stamp helper: ordinary files are stamped, hostile ones end the child only.
#include "daemon/zoStampChild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "foundation/text/zoException.h"
#include "foundation/text/zoSecret.h"
#include "platform/office/zoConverterOutput.h"
#include "platform/posix/zoSanitizer.h"
#include "platform/process/zoProcess.h"
#include "tests/daemon/zoHostilePdfs.h"
#include "tests/platform/office/zoSandboxTestFiles.h"
#include "tests/platform/pdfcontrol/zoPdfTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

namespace pdf = zo::test::pdf;
using std::chrono::seconds;

class StampChild : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.Folder() + name; }
  std::string Hostile(const std::string& kind) const { return test::HostilePdf(kind, File(kind + ".pdf")); }
  static StampJob Job(const std::string& file, TStampEngine engine) {
    StampJob job;
    job.File = Utf8ToString(file);
    job.Text = u"HOSTILE";
    job.Options.Engine = engine;
    job.Options.Size = 40;
    return job;
  }
  // The message RunStampChild throws, or "" when it does not.
  static std::string Failure(const std::string& helper, const StampJob& job, const TStampLimits& limits,
                             const std::string& sandbox = platform::DefaultSandboxProgram()) {
    try {
      (void)RunStampChild(helper, job, limits, std::chrono::steady_clock::now() + seconds(limits.TimeSeconds),
                          SecretMask(), sandbox);
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }
  // Only the test's own files: no job folder stays behind.
  void ExpectOnly(std::vector<std::string> names) const {
    std::sort(names.begin(), names.end());
    EXPECT_EQ(zo::test::FileNamesIn(dir_.Path()), names);
  }
  // The same once the job folder of a helper stopped at its time limit or for a bound has gone: in the
  // background, once its processes have ended.
  void ExpectOnlySoon(std::vector<std::string> names) const {
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(zo::test::Eventually([&] { return zo::test::FileNamesIn(dir_.Path()) == names; }));
    ExpectOnly(names);
  }

  zo::test::TempDir dir_;
};

TEST_F(StampChild, OrdinaryPdfIsStampedByBothEnginesKeepingItsMode) {
  for (const TStampEngine engine : {zoSE_GdPicture, zoSE_Amyuni}) {
    SCOPED_TRACE(engine);
    const std::string file = File("plain.pdf");
    pdf::MakePdf(file, 2);
    chmod(file.c_str(), 0600);
    EXPECT_EQ(RunStampChild(ZO_STAMPHELPER_PATH, Job(file, engine), {},
                            std::chrono::steady_clock::now() + seconds(60), SecretMask()),
              StampChildResult::kChanged);
    for (int page = 1; page <= 2; ++page)
      EXPECT_NE(pdf::PageText(file, page).find("HOSTILE"), std::string::npos);
    EXPECT_TRUE(pdf::QpdfCheck(file));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ExpectOnly({"plain.pdf"});
  }
}

TEST_F(StampChild, HostileFilesEndTheChildAndStayAsTheyWere) {
  TStampLimits tight;
  tight.CpuSeconds = 1;
  tight.TimeSeconds = 60;
  TStampLimits shortTime;
  shortTime.CpuSeconds = 60;
  shortTime.TimeSeconds = 1;
  TStampLimits smallMemory;  // the bomb fails sooner in less memory
  smallMemory.MemoryBaseMB = 192;
  smallMemory.TimeSeconds = 120;
  const struct {
    const char* kind;
    TStampEngine engine;
    TStampLimits limits;
    std::u16string_view expected;  // the start of the message
  } cases[] = {
      {"aes256-without-oe", zoSE_GdPicture, {}, kMsgStampHelperSignal},
      {"aes256-without-oe", zoSE_Amyuni, {}, kMsgStampHelperSignal},
      {"nested-dictionaries-deep", zoSE_GdPicture, {}, kMsgStampHelperSignal},
      {"nested-dictionaries", zoSE_GdPicture, tight, kMsgStampHelperCpu},
      {"nested-dictionaries", zoSE_Amyuni, shortTime, kMsgStampHelperTime},
      {"far-first-object", zoSE_Amyuni, tight, kMsgStampHelperCpu},
      {"short-o-u", zoSE_Amyuni, {}, u"encrypted pdf files are not supported"},
      // The 4 GiB of the object stream cannot be had within the address space: the load fails.
      // AddressSanitizer builds set no such limit; there the CPU limit ends the helper.
      {"object-stream-bomb", zoSE_GdPicture, smallMemory,
       platform::kAddressSanitizer ? kMsgStampHelperCpu : u"pdf invalid content exception"},
      {"object-stream-bomb", zoSE_Amyuni, smallMemory,
       platform::kAddressSanitizer ? kMsgStampHelperCpu : u"invalid pdf file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " engine " + std::to_string(c.engine));
    const std::string file = Hostile(c.kind);
    const std::string before = zo::test::ReadFileBytes(file);
    const std::string message = Failure(ZO_STAMPHELPER_PATH, Job(file, c.engine), c.limits);
    EXPECT_TRUE(message.starts_with(StringToUtf8(c.expected))) << message;
    EXPECT_EQ(zo::test::ReadFileBytes(file), before);
    // Past the time limit the job folder is left to the background; otherwise it goes before the return.
    if (c.expected == kMsgStampHelperTime) {
      ExpectOnlySoon({std::string(c.kind) + ".pdf"});
    } else {
      ExpectOnly({std::string(c.kind) + ".pdf"});
    }
    std::filesystem::remove(file);
  }
  EXPECT_EQ(Failure(ZO_STAMPHELPER_PATH, Job(Hostile("aes256-without-oe"), zoSE_GdPicture), {}),
            "stamp helper ended by signal (SIGSEGV)");
  EXPECT_EQ(Failure(ZO_STAMPHELPER_PATH, Job(Hostile("far-first-object"), zoSE_Amyuni), shortTime),
            "stamp helper passed its time limit (1 s)");
}

TEST_F(StampChild, MessagesTellHowTheHelperEnded) {
  const std::string file = File("broken.pdf");
  zo::test::WriteFileBytes(file, "%PDF-1.4\n1 0 obj << /Kids [");
  const struct {
    std::string helper;
    TStampEngine engine;
    std::string expected;
  } cases[] = {
      // The helper's own message.
      {ZO_STAMPHELPER_PATH, zoSE_GdPicture, "pdf invalid content exception"},
      {"/bin/false", zoSE_GdPicture, "stamp helper ended with exit code (1)"},
      {File("missing-helper"), zoSE_GdPicture,
       "cannot start " + File("missing-helper") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.helper);
    EXPECT_EQ(Failure(c.helper, Job(file, c.engine), {}), c.expected);
    ExpectOnly({"broken.pdf"});
  }
  // An address-space limit too small for the helper even to start names the limit and its settings.
  if (!platform::kAddressSanitizer) {
    for (const int base : {8, 32, 64}) {
      SCOPED_TRACE(base);
      TStampLimits small;
      small.MemoryBaseMB = base;
      small.MemoryFileFactor = 0;
      EXPECT_EQ(Failure(ZO_STAMPHELPER_PATH, Job(file, zoSE_GdPicture), small),
                "stamp helper could not start within its memory limit (" + std::to_string(base) +
                    " MB: StampMemoryLimit plus StampMemoryFileFactor times the file's size)");
      ExpectOnly({"broken.pdf"});
    }
  }
  // A file that is missing stays missing: the imaging engine does not stamp it, the component says so.
  const StampJob missing = Job(File("gone.pdf"), zoSE_GdPicture);
  EXPECT_EQ(RunStampChild(ZO_STAMPHELPER_PATH, missing, {}, std::chrono::steady_clock::now() + seconds(60),
                          SecretMask()),
            StampChildResult::kUnchanged);
  EXPECT_EQ(Failure(ZO_STAMPHELPER_PATH, Job(File("gone.pdf"), zoSE_Amyuni), {}), "cannot open file");
  ExpectOnly({"broken.pdf"});
}

// A helper taken over by its file (the misbehaving stand-in in its place): its memory counts over all
// its processes, an empty copy is no stamped file, and what it says reaches the message escaped and cut.
TEST_F(StampChild, ATakenOverHelperIsBoundedAndTold) {
  const std::string helper = File("zostamphelper");
  zo::test::WriteFileBytes(helper, zo::test::ReadFileBytes(ZO_MISBEHAVING_CONVERTER));
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  platform::ConverterBounds bounds;
  bounds.memoryBytes = uint64_t{1024} << 20;
  const struct {
    const char* said;
    std::string message;  // the start of it
  } cases[] = {
      {"misbehave=empty", "stamp helper's output is empty"},
      {"misbehave=memory", "stamp helper passed its memory limit (ConverterMemoryMB 1024) and was stopped"},
      {"misbehave=noise", "noise\\x0Dhidden\\x1B[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const std::string file = File("said.pdf");
    zo::test::WriteFileBytes(file, std::string("%PDF-1.4\n% ") + c.said + "\n");
    const std::string before = zo::test::ReadFileBytes(file);
    std::string message;
    try {
      (void)RunStampChild(helper, Job(file, zoSE_GdPicture), {},
                          std::chrono::steady_clock::now() + seconds(60), SecretMask(),
                          platform::DefaultSandboxProgram(), bounds);
    } catch (const Exception& e) {
      message = e.what();
    }
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    EXPECT_LE(message.size(), platform::kLoggableTextCap);
    EXPECT_EQ(message.find_first_of("\r\x1b"), std::string::npos);
    EXPECT_EQ(zo::test::ReadFileBytes(file), before);
    ExpectOnlySoon({"said.pdf", "zostamphelper"});
  }
}

// What a taken-over helper writes is masked before it is escaped: the instance token shows as its mask in
// every form the log masks, escaped as often as the log's masking reads escapes, though the message
// escapes it once more (a backslash becomes \x5C).
TEST_F(StampChild, TheTokenInWhatTheHelperSaysIsMasked) {
  const std::string helper = File("zostamphelper");
  zo::test::WriteFileBytes(helper, zo::test::ReadFileBytes(ZO_MISBEHAVING_CONVERTER));
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  constexpr std::string_view kToken = "5f0c2a9e41d84b7c9e3a61f2d0b8c7a4";
  const SecretMask mask(kToken);
  // Each character as Lead followed by its two hexadecimal digits ("%35", "\x5Cx35").
  const auto escaped = [&](const std::string& lead) {
    std::string out;
    for (const char c : kToken) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += lead + kHex[static_cast<unsigned char>(c) >> 4] + kHex[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
  };
  std::string upper(kToken);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string forms[] = {std::string(kToken), upper,           escaped("%"),   escaped("%25"),
                               escaped("%2525"),    escaped("%u00"), escaped("\\x"), escaped("\\x5Cx"),
                               escaped("\\x5Cx5Cx")};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    const std::string file = File("said.pdf");
    zo::test::WriteFileBytes(file, "%PDF-1.4\n% misbehave=say target=" + form + "\n");
    std::string message;
    try {
      (void)RunStampChild(helper, Job(file, zoSE_GdPicture), {},
                          std::chrono::steady_clock::now() + seconds(60), mask);
    } catch (const Exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "***c7a4");
    ExpectOnlySoon({"said.pdf", "zostamphelper"});
  }
}

TEST_F(StampChild, TheHelperReachesOnlyItsJobFolder) {
  const std::string requests = File("requests.log");
  const zo::test::PythonServer recorder(dir_, "recorder.py", zo::test::kLinkRecorderScript, {requests});
  ASSERT_NE(recorder.Port(), 0);
  const std::string outside = File("outside.pdf");
  pdf::MakePdf(outside, 1);
  // Converters of root run as a user of their own: only the sandbox, not the permissions, may keep the
  // file from the probe.
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::permissions(outside, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  // A helper that fails with the list of what it could reach.
  const std::string marker = "zo-probe-" + dir_.Path().filename().string();
  zo::test::WriteSandboxProbe(File("probe"), outside, recorder.Port(), marker, kStampExitFailed);
  const zo::test::ScopedEnv secret("ZO_PROBE_SECRET", "1");
  EXPECT_EQ(Failure(File("probe"), Job(outside, zoSE_GdPicture), {}), "probe:");
  EXPECT_FALSE(std::filesystem::exists(requests));
  EXPECT_FALSE(std::filesystem::exists("/tmp/" + marker));
  EXPECT_TRUE(zo::test::Eventually([&] { return zo::test::ProcessesNaming(marker) == 0; }));

  // Unconfined, the probe still reads what its user may read and gets this process's environment, but
  // has no network, and what it leaves in /tmp stays in its own.
  zo::test::WriteSandboxProbe(File("unconfined-probe"), zo::test::kWorldReadable, recorder.Port(), marker,
                              kStampExitFailed);
  const std::string open = Failure(File("unconfined-probe"), Job(outside, zoSE_GdPicture), {}, "");
  EXPECT_EQ(open, "probe: outside environment");
  EXPECT_FALSE(std::filesystem::exists("/tmp/" + marker));

  // Run by itself, the probe reaches the listener and the host's /tmp: the probe is sound.
  platform::ProcessOptions alone;
  alone.superviseDescendants = true;
  alone.workingFolder = dir_.Path().string();  // where it leaves what it writes
  const platform::ProcessResult reached = platform::RunProcess({File("probe")}, alone);
  EXPECT_NE(reached.out.find(" listener"), std::string::npos) << reached.out;
  EXPECT_TRUE(zo::test::Eventually([&] { return std::filesystem::exists(requests); }));
  std::filesystem::remove("/tmp/" + marker);

  // Where the kernel refuses the sandbox, nothing is stamped and the message names the setting.
  zo::test::WriteRefusingSandbox(File("refusing-bwrap"));
  const std::string before = zo::test::ReadFileBytes(outside);
  const std::string refused =
      Failure(ZO_STAMPHELPER_PATH, Job(outside, zoSE_GdPicture), {}, File("refusing-bwrap"));
  EXPECT_TRUE(refused.starts_with(std::string(platform::kMsgSandboxUnavailable) + ": bwrap: ")) << refused;
  EXPECT_EQ(zo::test::ReadFileBytes(outside), before);
  ExpectOnly({"outside.pdf", "probe", "recorder.py", "refusing-bwrap", "requests.log", "unconfined-probe",
              "written"});
}

}  // namespace
}  // namespace zo::daemon
