// Tests of the converter sandbox: what a confined program can reach, and the clear failure where the
// kernel refuses the sandbox its namespaces.
#include "platform/office/zoConverterSandbox.h"

#include <filesystem>
#include <string>

#include "platform/office/zoConverterRun.h"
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

}  // namespace
}  // namespace zo::platform
