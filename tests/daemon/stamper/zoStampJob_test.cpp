#include "daemon/stamper/zoStampJob.h"

#include <gtest/gtest.h>

#include "foundation/text/zoException.h"

namespace zo::daemon {
namespace {

TEST(StampJob, EveryFieldSurvivesTheRoundTrip) {
  StampJob job;
  job.Kind = StampJobKind::kRemoveStamps;
  job.File = u"/tmp/a b/\u00FCber:12.pdf";
  job.Text = String(u"NUL\0, lone \xD800 surrogate, 5:x", 28);
  job.Options.Engine = zoSE_Amyuni;
  job.Options.Font = u"DejaVu Sans";
  job.Options.Left = -1;
  job.Options.Top = INT32_MIN;
  job.Options.Rotation = 225;
  job.Options.Size = INT32_MAX;
  job.Options.Red = 255;
  job.Options.Alpha = 0;
  job.RemoveDefs = {{u"COPY", u"ARIAL", 15, 99}, {u"", u"", -3, 0}};
  const StampJob back = DecodeStampJob(EncodeStampJob(job));
  EXPECT_EQ(back.Kind, job.Kind);
  EXPECT_EQ(back.File, job.File);
  EXPECT_EQ(back.Text, job.Text);
  EXPECT_EQ(back.Options.Engine, zoSE_Amyuni);
  EXPECT_EQ(back.Options.Font, job.Options.Font);
  EXPECT_EQ(back.Options.Left, -1);
  EXPECT_EQ(back.Options.Top, INT32_MIN);
  EXPECT_EQ(back.Options.Rotation, 225);
  EXPECT_EQ(back.Options.Size, INT32_MAX);
  EXPECT_EQ(back.Options.Red, 255);
  EXPECT_EQ(back.Options.Green, job.Options.Green);
  EXPECT_EQ(back.Options.Blue, job.Options.Blue);
  EXPECT_EQ(back.Options.Alpha, 0);
  ASSERT_EQ(back.RemoveDefs.size(), 2U);
  EXPECT_EQ(back.RemoveDefs[0].TextPart, u"COPY");
  EXPECT_EQ(back.RemoveDefs[0].MaxFontSize, 99);
  EXPECT_EQ(back.RemoveDefs[1].MinFontSize, -3);
}

TEST(StampJob, AnythingElseIsRefused) {
  const std::string good = EncodeStampJob(StampJob{});
  const struct {
    std::string data;
    const char* note;
  } cases[] = {
      {"", "empty"},
      {good.substr(0, good.size() - 1), "cut short"},
      {good + "1:x", "trailing field"},
      {"zostampjob 2\n" + good.substr(13), "other version"},
      {"zostampjob 1\n1:7", "kind out of range"},
      {"zostampjob 1\n99999999999999999999:0", "length overflows"},
      {"zostampjob 1\n-1:0", "negative length"},
      {"zostampjob 1\n1:0" "1:x", "odd text bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    try {
      (void)DecodeStampJob(c.data);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), kMsgBadStampJob);
    }
  }
}

}  // namespace
}  // namespace zo::daemon
