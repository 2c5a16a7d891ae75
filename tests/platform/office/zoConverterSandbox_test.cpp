// Tests of the converter sandbox: what a confined program can reach, and the clear failure where the
// kernel refuses the sandbox its namespaces.
#include "platform/office/zoConverterSandbox.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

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
  }
  ~SandboxProbe() override { fs::remove(fs::path("/tmp") / Marker()); }

  [[nodiscard]] std::string Outside() const { return dir_.Folder() + "secret.txt"; }
  [[nodiscard]] std::string Probe() const { return dir_.Folder() + "probe"; }
  [[nodiscard]] std::string Requests() const { return dir_.Folder() + "requests.log"; }
  [[nodiscard]] std::string Marker() const { return "zo-probe-" + dir_.Path().filename().string(); }

  ConversionOutcome Run(const std::string& sandbox) const {
    const PrivateFolder job(dir_.Folder(), "zo-job-");
    const test::ScopedEnv secret("ZO_PROBE_SECRET", "1");
    const ConverterSettings settings{Probe(), std::chrono::seconds(60), {}, sandbox};
    return RunConverter({Probe()}, job, {}, settings, "probe", ConversionDeadline(settings));
  }

  test::TempDir dir_;
  test::PythonServer recorder_;
};

TEST_F(SandboxProbe, TheConverterReachesOnlyItsJobFolder) {
  ASSERT_NE(recorder_.Port(), 0);
  const ConversionOutcome confined = Run(std::string(kSandboxProgram));
  EXPECT_TRUE(confined.done) << confined.reason;
  EXPECT_EQ(confined.reason, "probe:");
  EXPECT_FALSE(fs::exists(Requests()));
  EXPECT_FALSE(fs::exists(fs::path("/tmp") / Marker())) << "/tmp is the sandbox's own";
  EXPECT_TRUE(test::Eventually([this] { return test::ProcessesNaming(Marker()) == 0; }));

  // The same probe unconfined sees what the sandbox hides, so the probe itself is sound.
  const ConversionOutcome open = Run("");
  for (const char* word : {" outside", " environment", " listener"})
    EXPECT_NE(open.reason.find(word), std::string::npos) << open.reason;
  EXPECT_TRUE(fs::exists(Requests()));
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

}  // namespace
}  // namespace zo::platform
