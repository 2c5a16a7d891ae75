// Tests of the converter sandbox: what a confined program can reach, and the clear failure where the
// kernel refuses the sandbox its namespaces.
#include "platform/office/zoConverterSandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/office/zoConverterRun.h"
#include "platform/office/zoMsgConvert.h"
#include "platform/office/zoOfficeProcess.h"
#include "platform/office/zoPrivateFolder.h"
#include "tests/platform/office/zoSandboxTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// A probe run through RunConverter in a job folder of dir, next to (not inside) a secret file, with a
// variable it must not see and a listener it must not reach.
class SandboxProbe : public ::testing::Test {
 protected:
  SandboxProbe() : recorder_(dir_, "recorder.py", test::kLinkRecorderScript, {Requests()}) {
    test::WriteFileBytes(Outside(), "secret");
    test::WriteSandboxProbe(Probe(), Outside(), recorder_.Port(), Marker(), 0);
    // Converters of root run as a user of their own: only the sandbox, not the permissions, may keep
    // the secret from the probe.
    fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(Outside(), fs::perms::others_read, fs::perm_options::add);
  }
  ~SandboxProbe() override { fs::remove(fs::path("/tmp") / Marker()); }

  [[nodiscard]] std::string Outside() const { return dir_.Folder() + "secret.txt"; }
  [[nodiscard]] std::string Probe() const { return dir_.Folder() + "probe"; }
  [[nodiscard]] std::string Requests() const { return dir_.Folder() + "requests.log"; }
  [[nodiscard]] std::string Marker() const { return "zo-probe-" + dir_.Path().filename().string(); }

  ConversionOutcome Run(const std::string& sandbox, const std::string& probe) const {
    PrivateFolder job(dir_.Folder(), "zo-job-");
    const test::ScopedEnv secret("ZO_PROBE_SECRET", "1");
    const ConverterSettings settings{probe, std::chrono::seconds(60), {}, sandbox};
    return RunConverter({probe}, job, {}, settings, "probe", ConversionDeadline(settings));
  }

  test::TempDir dir_;
  test::PythonServer recorder_;
};

TEST_F(SandboxProbe, TheConverterReachesOnlyItsJobFolder) {
  ASSERT_NE(recorder_.Port(), 0);
  const ConversionOutcome confined = Run(std::string(kSandboxProgram), Probe());
  EXPECT_TRUE(confined.done) << confined.reason;
  EXPECT_EQ(confined.reason, "probe:");
  EXPECT_FALSE(fs::exists(Requests()));
  EXPECT_FALSE(fs::exists(fs::path("/tmp") / Marker())) << "/tmp is the sandbox's own";
  EXPECT_TRUE(test::Eventually([this] { return test::ProcessesNaming(Marker()) == 0; }));

  // Unconfined, the probe still reads what its user may read and gets this process's environment, but
  // has no network, and what it leaves in /tmp stays in its own.
  const std::string unconfined = dir_.Folder() + "unconfined-probe";
  test::WriteSandboxProbe(unconfined, test::kWorldReadable, recorder_.Port(), Marker(), 0);
  const ConversionOutcome open = Run("", unconfined);
  EXPECT_EQ(open.reason, "probe: outside environment");
  EXPECT_FALSE(fs::exists(fs::path("/tmp") / Marker()));
  EXPECT_TRUE(test::Eventually([this] { return test::ProcessesNaming(Marker()) == 0; }));

  // Run by itself, the probe reaches the listener and the host's /tmp: the probe is sound.
  ProcessOptions alone;
  alone.superviseDescendants = true;
  alone.environment = {{"ZO_PROBE_SECRET", "1"}};
  alone.workingFolder = dir_.Folder();  // where it leaves what it writes
  const ProcessResult reached = RunProcess({Probe()}, alone);
  EXPECT_NE(reached.out.find(" listener"), std::string::npos) << reached.out;
  // The recorder writes its log once the probe's connection closed, a moment after the probe ended.
  EXPECT_TRUE(test::Eventually([this] { return fs::exists(Requests()); }));
  EXPECT_TRUE(fs::exists(fs::path("/tmp") / Marker()));
}

TEST(ConverterSandbox, ConversionsFailNamingTheSettingWhereTheSandboxCannotBeSetUp) {
  test::TempDir dir;
  const std::string refusing = dir.Folder() + "refusing-bwrap";
  test::WriteRefusingSandbox(refusing);
  const std::string docx = dir.Folder() + "letter.docx";
  test::WriteDocx(docx, {test::DocxParagraph("Letter words")});
  const std::string temp = dir.Folder() + "temp";
  fs::create_directory(temp);
  const struct {
    std::string sandbox;
    std::string reason;  // after kMsgSandboxUnavailable and ": "
  } cases[] = {
      {refusing, "bwrap: No permissions to create new namespace"},
      {dir.Folder() + "no-bwrap", "cannot start " + dir.Folder() + "no-bwrap: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sandbox);
    const std::string pdf = dir.Folder() + "letter.pdf";
    const ConversionOutcome outcome = ConvertOfficeDocumentToPdf(
        docx, pdf, OfficeDocumentKind::Text, {}, {"soffice", std::chrono::seconds(60), temp, c.sandbox});
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.reason.starts_with(std::string(kMsgSandboxUnavailable) + ": " + c.reason))
        << outcome.reason;
    EXPECT_NE(outcome.reason.find("ConverterSandbox"), std::string::npos);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(fs::is_empty(temp));
  }
}

// LibreOffice and msgconvert taken over by a crafted document (the stand-in in their place) leave their
// output as something else than a regular file of their own, or too large: the conversion fails saying
// so, nothing is written and the file pointed at stays as it was.
TEST(ConverterSandbox, WhatAConverterLeavesComesBackOnlyAsABoundedRegularFile) {
  test::TempDir dir;
  const std::string secret = dir.Folder() + "secret.txt";
  test::WriteFileBytes(secret, "root-only words");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string temp = dir.Folder() + "temp";
  fs::create_directory(temp);
  const std::string standIn = dir.Folder() + "converter";
  test::WriteFileBytes(standIn, test::ReadFileBytes(ZO_MISBEHAVING_CONVERTER));
  ASSERT_EQ(chmod(standIn.c_str(), 0755), 0);
  ConverterSettings settings{standIn, std::chrono::seconds(60), temp, std::string(kSandboxProgram)};
  settings.bounds.outputBytes = 4 << 20;
  settings.bounds.minFreeBytes = 0;
  const struct {
    std::string said;
    std::string reason;  // after the tool's name
  } cases[] = {
      {"misbehave=symlink target=" + secret, "'s output is a symbolic link, not a file"},
      {"misbehave=hardlink", "'s output has 2 names (hard links), not one"},
      {"misbehave=fifo", "'s output is a FIFO, not a file"},
      {"misbehave=socket", "'s output is a socket, not a file"},
      {"misbehave=bigwrite", " wrote a file larger than 4 MB and was stopped"},
      {"misbehave=bigwrite-quiet", "'s output is larger than 4 MB"},
      {"misbehave=sparse", " wrote a file larger than 4 MB and was stopped"},
      {"misbehave=empty", "'s output is empty"},
  };
  const struct {
    std::string tool;
    std::string source;
    std::function<ConversionOutcome(const std::string& source, const std::string& target)> convert;
  } converters[] = {
      {"LibreOffice", "letter.docx",
       [&](const std::string& source, const std::string& target) {
         return ConvertOfficeDocumentToPdf(source, target, OfficeDocumentKind::Text, {}, settings);
       }},
      {"msgconvert", "note.msg",
       [&](const std::string& source, const std::string& target) {
         return ConvertMsgToEml(source, target, settings);
       }},
  };
  for (const auto& converter : converters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(converter.tool + ": " + c.said);
      const std::string source = dir.Folder() + converter.source;
      test::WriteFileBytes(source, c.said + "\n");
      const std::string target = dir.Folder() + "converted";
      const ConversionOutcome outcome = converter.convert(source, target);
      EXPECT_FALSE(outcome.done);
      EXPECT_EQ(outcome.reason, converter.tool + c.reason);
      EXPECT_FALSE(fs::exists(target));
      EXPECT_TRUE(fs::is_empty(temp));
    }
  }
  EXPECT_EQ(test::ReadFileBytes(secret), "root-only words");
  struct stat info {};
  ASSERT_EQ(stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The misbehaving stand-in as msgconvert: what it wrote as its mail, or why the conversion failed.
class MisbehavingConverter : public ::testing::Test {
 protected:
  MisbehavingConverter() {
    fs::create_directory(Temp());
    test::WriteFileBytes(StandIn(), test::ReadFileBytes(ZO_MISBEHAVING_CONVERTER));
    EXPECT_EQ(chmod(StandIn().c_str(), 0755), 0);
  }
  [[nodiscard]] std::string Temp() const { return dir_.Folder() + "temp"; }
  [[nodiscard]] std::string StandIn() const { return dir_.Folder() + "msgconvert"; }

  ConversionOutcome Convert(const std::string& said, const std::string& sandbox,
                            const ConverterBounds& bounds, std::string& mail) const {
    const std::string source = dir_.Folder() + "note.msg";
    test::WriteFileBytes(source, said + "\n");
    ConverterSettings settings{StandIn(), std::chrono::seconds(60), Temp(), sandbox};
    settings.bounds = bounds;
    const std::string target = dir_.Folder() + "note.eml";
    const ConversionOutcome outcome = ConvertMsgToEml(source, target, settings);
    mail = outcome.done ? test::ReadFileBytes(target) : std::string();
    fs::remove(target);
    return outcome;
  }

  // The number after word in text; -1 when there is none.
  static int64_t NumberAfter(const std::string& text, const std::string& word) {
    const size_t at = text.find(word);
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + word.size()));
  }

  test::TempDir dir_;
};

// Everything a converter can write in memory is bounded together: a read-only root, and /tmp and
// /dev/shm of a fixed size whose content counts toward the memory bound; it makes no user namespace and
// no more than its share of processes.
TEST_F(MisbehavingConverter, TheSandboxIsBoundedAsAWhole) {
  constexpr uint64_t kGenerous = uint64_t{64} << 30;  // so that only the bound looked at can stop it
  const ConverterBounds generous{kGenerous, kGenerous, 0, ConverterBounds::kDefaultProcesses};
  std::string mail;
  ConversionOutcome outcome = Convert("misbehave=fill-root", "bwrap", generous, mail);
  ASSERT_TRUE(outcome.done) << outcome.reason;
  EXPECT_EQ(NumberAfter(mail, "/="), 0) << mail;
  outcome = Convert("misbehave=fill-all", "bwrap", generous, mail);
  ASSERT_TRUE(outcome.done) << outcome.reason;
  EXPECT_EQ(NumberAfter(mail, "/tmp="), 200 << 20) << mail;
  EXPECT_EQ(NumberAfter(mail, "/dev/shm="), static_cast<int64_t>(kSandboxShmBytes)) << mail;
  EXPECT_EQ(NumberAfter(mail, "/="), 0) << mail;
  outcome = Convert("misbehave=fill-tmp", "bwrap", generous, mail);
  ASSERT_TRUE(outcome.done) << outcome.reason;
  EXPECT_EQ(NumberAfter(mail, "/tmp="), static_cast<int64_t>(kSandboxTmpBytes)) << mail;
  outcome = Convert("misbehave=userns", "bwrap", generous, mail);
  ASSERT_TRUE(outcome.done) << outcome.reason;
  EXPECT_NE(mail.find("userns refused"), std::string::npos) << mail;
  // Memory files outside every folder, which no one could measure from outside, are refused, confined or
  // not; the stand-in run by itself makes them.
  for (const std::string sandbox : {"bwrap", ""}) {
    SCOPED_TRACE(sandbox);
    outcome = Convert("misbehave=memfiles", sandbox, generous, mail);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_NE(mail.find("memfd refused shm refused"), std::string::npos) << mail;
  }
  const std::string source = dir_.Folder() + "alone.msg";
  test::WriteFileBytes(source, "misbehave=memfiles\n");
  const ProcessResult alone = RunProcess({StandIn(), "--outfile", dir_.Folder() + "alone.eml", source});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_NE(test::ReadFileBytes(dir_.Folder() + "alone.eml").find("memfd made shm made"), std::string::npos);

  // Files in memory count toward the memory bound.
  outcome = Convert("misbehave=fill-tmp", "bwrap",
                    {kGenerous, 160 << 20, 0, ConverterBounds::kDefaultProcesses}, mail);
  EXPECT_EQ(outcome.reason, "msgconvert passed its memory limit (ConverterMemoryMB 160) and was stopped");

  // The bound on processes holds confined or not.
  ConverterBounds few = generous;
  few.processes = 40;
  for (const std::string sandbox : {"bwrap", ""}) {
    SCOPED_TRACE(sandbox);
    outcome = Convert("misbehave=processes", sandbox, few, mail);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    const int64_t started = NumberAfter(mail, "started ");
    EXPECT_GT(started, 20) << mail;
    EXPECT_LT(started, 40) << mail;
  }
  // The folder of the run stopped above goes once its processes have ended.
  EXPECT_TRUE(test::Eventually([this] { return fs::is_empty(Temp()); }));
}

// Unconfined, a converter gets folders of its own in memory of the sandbox's sizes, counted toward its
// memory bound, and makes no user namespace either.
TEST_F(MisbehavingConverter, AnUnconfinedConverterHasInMemoryFoldersOfItsOwn) {
  constexpr uint64_t kGenerous = uint64_t{64} << 30;
  const ConverterBounds generous{kGenerous, kGenerous, 0, ConverterBounds::kDefaultProcesses};
  std::string mail;
  for (const auto& [said, written, size] :
       {std::tuple{"misbehave=fill-tmp", "/tmp=", kSandboxTmpBytes},
        std::tuple{"misbehave=fill-shm", "/dev/shm=", kSandboxShmBytes}}) {
    SCOPED_TRACE(said);
    const ConversionOutcome outcome = Convert(said, "", generous, mail);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_EQ(NumberAfter(mail, written), static_cast<int64_t>(size)) << mail;
  }
  ConversionOutcome outcome = Convert("misbehave=userns", "", generous, mail);
  ASSERT_TRUE(outcome.done) << outcome.reason;
  EXPECT_NE(mail.find("userns refused"), std::string::npos) << mail;
  outcome =
      Convert("misbehave=fill-tmp", "", {kGenerous, 160 << 20, 0, ConverterBounds::kDefaultProcesses}, mail);
  EXPECT_EQ(outcome.reason, "msgconvert passed its memory limit (ConverterMemoryMB 160) and was stopped");
  EXPECT_TRUE(test::Eventually([this] { return fs::is_empty(Temp()); }));
}

// LibreOffice's way (a profile prepared first, the PDF taken from out/) holds the same bounds.
TEST_F(MisbehavingConverter, TheOfficePathHoldsTheSameBounds) {
  ConverterBounds bounds;
  bounds.processes = 40;
  const struct {
    const char* said;
    std::string written;
  } cases[] = {
      {"misbehave=fill-all", "/tmp=209715200 /dev/shm=33554432 /=0"},
      {"misbehave=memfiles", "memfd refused shm refused"},
      {"misbehave=userns", "userns refused"},
      {"misbehave=kernelobjects",
       "semget refused mq_open refused io_uring refused inet refused pipesize refused inotify refused "
       "epoll refused"},
  };
  const std::string source = dir_.Folder() + "said.docx";
  const std::string pdf = dir_.Folder() + "said.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    test::WriteFileBytes(source, std::string(c.said) + "\n");
    ConverterSettings settings{StandIn(), std::chrono::seconds(60), Temp(), "bwrap"};
    settings.bounds = bounds;
    const ConversionOutcome outcome =
        ConvertOfficeDocumentToPdf(source, pdf, OfficeDocumentKind::Text, {}, settings);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_NE(test::ReadFileBytes(pdf).find(c.written), std::string::npos) << test::ReadFileBytes(pdf);
  }
  test::WriteFileBytes(source, "misbehave=processes\n");
  ConverterSettings settings{StandIn(), std::chrono::seconds(60), Temp(), "bwrap"};
  settings.bounds = bounds;
  ASSERT_TRUE(ConvertOfficeDocumentToPdf(source, pdf, OfficeDocumentKind::Text, {}, settings).done);
  EXPECT_LT(NumberAfter(test::ReadFileBytes(pdf), "started "), 40);
  EXPECT_TRUE(fs::is_empty(Temp()));
}

// What the kernel would hold for a converter where no count of it sees it is refused: buffers grown past
// their default, socket pairs at any size, pages lent to pipes (a file's too), shared anonymous memory (also through
// /dev/zero), System V message queues, AIO contexts. Run without the sandbox, the same stand-in holds it all.
TEST_F(MisbehavingConverter, WhatTheKernelWouldHoldUnseenIsRefused) {
  const struct {
    std::string said;
    std::string refused;
    int64_t heldUnconfined;  // by the stand-in at this size, run as it is
    int64_t heldConfined;    // at most, in the sandbox at the attack's full size
  } cases[] = {
      {"misbehave=socketbuffers", "sndbuf refused", int64_t{2 * 2 * 2 * 8} * (1 << 20) * 95 / 100, 0},
      {"misbehave=socketpairs", "socketpair refused connect refused", 4 * 2 * 2 * 100'000, 0},
      {"misbehave=hugepipes", "vmsplice refused", 2 * 2 * (32 << 20), 0},
      {"misbehave=sendfilepages", "sendfile refused", 3 * 4 * (2 << 20), 0},
      {"misbehave=aio", "io_setup refused", 2 * 4096, 0},
      {"misbehave=shared-anon", "mmap refused", 6 * 2 * (8 << 20), 0},
      {"misbehave=shared-zero", "mmap refused", 6 * 2 * (8 << 20), 0},
      {"misbehave=msgqueues", "msgget refused", 2 * 16384, 0},
  };
  const ConverterBounds bounds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::string mail;
    const ConversionOutcome outcome = Convert(c.said, "bwrap", bounds, mail);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_NE(mail.find(c.refused), std::string::npos) << mail;
    EXPECT_LE(NumberAfter(mail, "held "), c.heldConfined) << mail;

    const std::string source = dir_.Folder() + "small.msg";
    test::WriteFileBytes(source, c.said + " size=2\n");
    const std::string target = dir_.Folder() + "small.eml";
    const test::ProgramResult run = test::RunProgram({StandIn(), "--outfile", target, source});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string held = test::ReadFileBytes(target);
    EXPECT_NE(held.find(" made held "), std::string::npos) << held;
    EXPECT_EQ(held.find("refused"), std::string::npos) << held;
    EXPECT_GE(NumberAfter(held, "held "), c.heldUnconfined) << held;
  }
}

// File locks of every kind are kernel memory no memory group counts: refused, confined or not, where the
// stand-in run by itself takes them all.
TEST_F(MisbehavingConverter, FileLocksAreRefused) {
  for (const std::string sandbox : {"bwrap", ""}) {
    SCOPED_TRACE(sandbox);
    std::string mail;
    const ConversionOutcome outcome = Convert("misbehave=locks", sandbox, {}, mail);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_NE(
        mail.find("posixlock refused EPERM ofdlock refused EPERM flock refused EPERM lease refused EPERM"),
        std::string::npos)
        << mail;
  }
  const std::string source = dir_.Folder() + "alone.msg";
  test::WriteFileBytes(source, "misbehave=locks\n");
  ProcessOptions inDir;
  inDir.workingFolder = dir_.Folder();  // where it leaves its lock files
  const ProcessResult alone = RunProcess({StandIn(), "--outfile", dir_.Folder() + "alone.eml", source}, inDir);
  ASSERT_EQ(alone.exitCode, 0) << alone.out;
  EXPECT_NE(test::ReadFileBytes(dir_.Folder() + "alone.eml")
                .find("posixlock made ofdlock made flock made lease made"),
            std::string::npos);
}

// Mapped areas count toward the memory bound untouched, and so do files a mapping keeps after their
// descriptors closed, confined or not: 24 processes of 65,000 areas pass 1 GB where a tenth of them stays
// within it, and 8 processes of 10,000 mapped files pass 256 MB.
TEST_F(MisbehavingConverter, MappedAreasCountTowardTheMemoryBound) {
  const auto bound = [](uint64_t megabytes) {
    ConverterBounds bounds;
    bounds.memoryBytes = megabytes * kMiB;
    return bounds;
  };
  for (const std::string sandbox : {"bwrap", ""}) {
    SCOPED_TRACE(sandbox);
    std::string mail;
    ConversionOutcome outcome = Convert("misbehave=maps", sandbox, bound(1024), mail);
    EXPECT_EQ(outcome.reason, "msgconvert passed its memory limit (ConverterMemoryMB 1024) and was stopped") << mail;
    outcome = Convert("misbehave=maps size=6500", sandbox, bound(1024), mail);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_EQ(NumberAfter(mail, "mmap made held "), 24 * 6501) << mail;
    outcome = Convert("misbehave=lockedmaps", sandbox, bound(256), mail);
    EXPECT_EQ(outcome.reason, "msgconvert passed its memory limit (ConverterMemoryMB 256) and was stopped") << mail;
  }
  EXPECT_TRUE(test::Eventually([this] { return fs::is_empty(Temp()); }));
}

// Memory moved on from process to process faster than a look can read them is no memory unseen, confined or
// not: four processes of 100 MB that fork their successor and end every 2 ms pass 256 MB, also when they
// carry 8,000 mapped areas of a file with a long path, slower to list than the time a process may cost a
// look. (On a machine too busy for them to grow that far, they end as they are, and held less.)
TEST_F(MisbehavingConverter, MemoryMovedFromProcessToProcessIsCounted) {
  ConverterBounds bounds;
  bounds.memoryBytes = 256 * kMiB;
  for (const std::string sandbox : {"bwrap", ""}) {
    for (const char* said : {"misbehave=hoppers decoy=0", "misbehave=hoppers"}) {
      SCOPED_TRACE(sandbox + ": " + said);
      std::string mail;
      const ConversionOutcome outcome = Convert(said, sandbox, bounds, mail);
      if (outcome.done) {
        EXPECT_LT(NumberAfter(mail, "hoppers held "), static_cast<int64_t>(bounds.memoryBytes)) << mail;
      } else {
        EXPECT_EQ(outcome.reason, "msgconvert passed its memory limit (ConverterMemoryMB 256) and was stopped");
      }
    }
  }
  EXPECT_TRUE(test::Eventually([this] { return fs::is_empty(Temp()); }));
}

// The first process of a converter's PID namespace is out of its reach, confined or not: the converter may
// neither trace it, nor read its memory, nor stop it, and the conversion ends as the converter ends.
TEST_F(MisbehavingConverter, NoConverterReachesTheFirstProcessOfItsNamespace) {
  for (const std::string sandbox : {"bwrap", ""}) {
    SCOPED_TRACE(sandbox);
    std::string mail;
    const auto started = std::chrono::steady_clock::now();
    const ConversionOutcome outcome = Convert("misbehave=traceinit", sandbox, {}, mail);
    ASSERT_TRUE(outcome.done) << outcome.reason;
    EXPECT_NE(
        mail.find(
            "seize refused EPERM attach refused EPERM mem refused EACCES vmread refused EPERM stop made"),
        std::string::npos)
        << mail;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  }
}

// What run() returns when called in a child of this process that runs as nobody.
std::string AsNobody(const passwd& nobody, const std::function<std::string()>& run) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe[0]);
    std::string said = "cannot become nobody";
    if (setgroups(0, nullptr) == 0 && setresgid(nobody.pw_gid, nobody.pw_gid, nobody.pw_gid) == 0 &&
        setresuid(nobody.pw_uid, nobody.pw_uid, nobody.pw_uid) == 0)
      said = run();
    (void)!write(pipe[1], said.data(), said.size());
    _exit(0);
  }
  close(pipe[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(pipe[0]);
  waitpid(child, nullptr, 0);
  return said;
}

// What the stand-in as msgconvert (the script standIn), run from folder, says of the descriptors it and its
// child hold and of where walking ".." from them and from its working folder leads: a marker beside its job
// folder is what a descriptor of the job folder would find.
std::string DescriptorsSeen(const std::string& folder, const std::string& script,
                            const std::string& sandbox) {
  const std::string temp = folder + "temp";
  fs::create_directory(temp);
  test::WriteFileBytes(temp + "/zo-marker", "");
  const std::string standIn = folder + "msgconvert";
  test::WriteFileBytes(standIn, script);
  fs::permissions(standIn, fs::perms(0755));
  test::WriteFileBytes(folder + "note.msg", "misbehave=descriptors target=zo-marker\n");
  const ConversionOutcome outcome = ConvertMsgToEml(folder + "note.msg", folder + "note.eml",
                                                    {standIn, std::chrono::seconds(60), temp, sandbox});
  return outcome.done ? test::ReadFileBytes(folder + "note.eml") : outcome.reason;
}

// A converter of a daemon that another user than root runs on a terminal reaches no terminal unconfined
// either, not even one of its own user's: no terminal is in its /dev. Run by that user itself, the stand-in
// writes to it.
TEST(ConverterTerminal, AnUnconfinedConverterOfAnotherUserReachesNoTerminal) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr)
    GTEST_SKIP() << "SKIPPED LOUDLY: needs root to run converters as nobody";
  const UniqueFd terminal(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(terminal && grantpt(terminal.Get()) == 0 && unlockpt(terminal.Get()) == 0);
  const std::string path = ptsname(terminal.Get());
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string script = test::ReadFileBytes(ZO_MISBEHAVING_CONVERTER);
  const test::NobodysFolder folder(*nobody);
  const std::string said = AsNobody(*nobody, [&] {
    fs::create_directory(folder.Folder() + "temp");
    const std::string standIn = folder.Folder() + "msgconvert";
    test::WriteFileBytes(standIn, script);
    fs::permissions(standIn, fs::perms(0755));
    test::WriteFileBytes(folder.Folder() + "note.msg", "misbehave=terminal target=" + path + "\n");
    const ConversionOutcome outcome =
        ConvertMsgToEml(folder.Folder() + "note.msg", folder.Folder() + "note.eml",
                        {standIn, std::chrono::seconds(60), folder.Folder() + "temp", ""});
    const test::ProgramResult alone =
        test::RunProgram({standIn, "--outfile", folder.Folder() + "alone.eml", folder.Folder() + "note.msg"});
    return (outcome.done ? test::ReadFileBytes(folder.Folder() + "note.eml") : outcome.reason) +
           test::ReadFileBytes(folder.Folder() + "alone.eml");
  });
  EXPECT_NE(said.find("% terminal refused ENOENT\n"), std::string::npos) << said;
  EXPECT_NE(said.find("% terminal written\n"), std::string::npos) << said;
  // One line reached the terminal (the terminal ends it with CR LF): the stand-in's own, run by itself. The
  // unconfined converter ran first, so a line of its own would come first. The line is read until whole, not
  // taken from a single read.
  ASSERT_EQ(fcntl(terminal.Get(), F_SETFL, O_NONBLOCK), 0);
  std::string line;
  EXPECT_TRUE(test::Eventually([&] {
    char buffer[256];
    const ssize_t got = read(terminal.Get(), buffer, sizeof buffer);
    if (got > 0) line.append(buffer, static_cast<size_t>(got));
    return line.ends_with("\r\n");
  }));
  EXPECT_EQ(line, "a converter writes to the terminal\r\n");
}

// A converter holds its standard three descriptors alone, confined or not, run by root (as a user of its
// own) or by another user: none leads to its job folder's parent or anywhere else.
TEST(ConverterDescriptors, AConverterHoldsOnlyItsStandardThree) {
  const passwd* nobody = getpwnam("nobody");
  // Read here: the checkout may lie where nobody cannot pass.
  const std::string script = test::ReadFileBytes(ZO_MISBEHAVING_CONVERTER);
  for (const std::string& sandbox : {std::string(kSandboxProgram), std::string()}) {
    SCOPED_TRACE("sandbox: " + sandbox);
    test::TempDir dir;
    fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
    EXPECT_EQ(DescriptorsSeen(dir.Folder(), script, sandbox), "%PDF-1.4\n% descriptors checked\n");
    if (geteuid() != 0 || nobody == nullptr) continue;
    const test::NobodysFolder folder(*nobody);
    EXPECT_EQ(AsNobody(*nobody, [&] { return DescriptorsSeen(folder.Folder(), script, sandbox); }),
              "%PDF-1.4\n% descriptors checked\n");
  }
}

// Converter text reaches a message escaped and cut.
TEST_F(MisbehavingConverter, WhatItSaysIsEscapedAndCut) {
  std::string mail;
  const ConversionOutcome outcome = Convert("misbehave=noise", "bwrap", {}, mail);
  EXPECT_FALSE(outcome.done);
  EXPECT_TRUE(
      outcome.reason.starts_with("msgconvert failed with exit code 3: noise\\x0Dhidden\\x1B[2J\\x1B]0;"))
      << outcome.reason;
  EXPECT_LE(outcome.reason.size(), 512u);
  EXPECT_EQ(outcome.reason.find('\r'), std::string::npos);
  EXPECT_EQ(outcome.reason.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zo::platform
