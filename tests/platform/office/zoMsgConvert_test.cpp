/*
 * Tests ConvertMsgToEml end to end. It writes an Outlook message into a temporary folder, converts
 * it with the temporary parent set to that folder, and reads the result back through Python's
 * parser. A file that is not a message then checks the failure path: no output, and a reason
 * giving msgconvert's exit code.
 */
#include "platform/office/zoMsgConvert.h"

#include <filesystem>
#include <string>

#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(ConvertMsgToEml, WritesTheMailOfAnOutlookMessage) {
  test::TempDir dir;
  const std::string msg = dir.Folder() + "note.msg";
  test::WriteOutlookMessage(msg, "Quarterly report", "Dear Bob,\r\nthe numbers are attached \xE2\x82\xAC.");
  ConverterSettings settings = MsgConverterDefaults();
  // Putting the converter's scratch space in the test folder lets the listings below show that it
  // is cleaned up.
  settings.tempParent = dir.Folder();
  const std::string eml = dir.Folder() + "note.eml";
  const ConversionOutcome outcome = ConvertMsgToEml(msg, eml, settings);
  ASSERT_TRUE(outcome.done) << outcome.reason;
  // Python's mail parser is the oracle for the written file.
  const std::string parsed = test::Python(R"PY(
import email, email.policy, sys
m = email.message_from_binary_file(sys.stdin.buffer, policy=email.policy.default)
print(m['Subject']); print(m['From']); print(m.get_content().strip())
)PY",
                                          test::ReadFileBytes(eml));
  EXPECT_EQ(
      parsed,
      "Quarterly report\nAnn Sender <ann@example.org>\nDear Bob,\nthe numbers are attached \xE2\x82\xAC.\n");
  // Only the source and the EML remain, so anything the conversion made under tempParent is gone.
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"note.eml", "note.msg"}));

  // A file that is no compound file: msgconvert's complaint is the reason, and nothing is written.
  const std::string broken = dir.Folder() + "broken.msg";
  test::WriteFileBytes(broken, "not a message");
  const ConversionOutcome failed = ConvertMsgToEml(broken, dir.Folder() + "broken.eml", settings);
  EXPECT_FALSE(failed.done);
  EXPECT_TRUE(failed.reason.starts_with("msgconvert failed with exit code ")) << failed.reason;
  // The failed run adds no broken.eml and no scratch folder; the only new name is the input
  // written above.
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"broken.msg", "note.eml", "note.msg"}));
}

}  // namespace
}  // namespace zo::platform
