// Tests of TzoEngineManager's user exits and engine configuration over the real test engine library.
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/engines/zoExportTestSupport.h"

namespace zo {
namespace {

// Registers the real test engine through the export fixture. Userexit passes zoET_UserExit and an
// optional init text, such as Answer400=done or FailData=B, that tells the test engine what to
// answer or where to fail.
class TzoEngineManagerUserexit : public test::ExportFixture {
 protected:
  int32_t Userexit(const String& name, const std::string& init = "") {
    return Engine(name, init, zoET_UserExit);
  }
};

TEST_F(TzoEngineManagerUserexit, SendsTheFieldsAndTakesTheAnswers) {
  const int32_t id = Userexit(u"Exit");
  // Config is set after registration and is sent as the data of message 110, the first message of
  // the sequence.
  m_->Engines[static_cast<size_t>(id)].Config = u"Message110=cfg";
  // Each entry holds an availability flag, a name and a value. The exit receives name=value pairs
  // and answers new values.
  TzoUserexitResultSet set = {{true, u"A", u"x"}, {false, u"B", u"y"}};

  // Message is streamed because it explains why ExecuteUserexit returned false.
  ASSERT_TRUE(m_->ExecuteUserexit(id, u"Customer", set)) << StringToUtf8(m_->Message);
  EXPECT_TRUE(m_->Message.starts_with(u"successfully processed: Y (")) << StringToUtf8(m_->Message);
  // Only the prefix and the ms) suffix are checked, because the elapsed time varies.
  EXPECT_EQ(m_->Message.substr(m_->Message.size() - 3), u"ms)");
  // The expected order is: 110 with the config, 102, 200 with the field name, one 300 per pair,
  // 400 with the field name, then one 500 per name asking for its answer.
  const std::vector<std::string> expected = {
      "zoWideUserexit 110 Message110=cfg",
      "zoWideUserexit 102 True",
      "zoWideUserexit 200 Customer",
      "zoWideUserexit 300 A=x",
      "zoWideUserexit 300 B=y",
      "zoWideUserexit 400 Customer",
      "zoWideUserexit 500 A",
      "zoWideUserexit 500 B",
  };
  EXPECT_EQ(TakeRecords(), expected);
  // The answers to the 500 messages replace the values, so x becomes X and y becomes Y.
  EXPECT_EQ(set[0].Value, u"X");
  EXPECT_EQ(set[1].Value, u"Y");
  EXPECT_TRUE(set[0].Avail);  // the caller's flag is left alone
  EXPECT_FALSE(set[1].Avail);
}

// With no pairs, the 300 and 500 messages are skipped, and the message reports the answer the
// engine gave to 400.
TEST_F(TzoEngineManagerUserexit, EmptySetReportsTheAnswerOf400) {
  const int32_t id = Userexit(u"Exit", "Answer400=done");
  TzoUserexitResultSet set;
  ASSERT_TRUE(m_->ExecuteUserexit(id, u"F", set)) << StringToUtf8(m_->Message);
  EXPECT_TRUE(m_->Message.starts_with(u"successfully processed: done (")) << StringToUtf8(m_->Message);
  EXPECT_EQ(TakeCodes(), "110 102 200 400");
}

TEST_F(TzoEngineManagerUserexit, FailureKeepsTheAnswersGivenSoFar) {
  // Values are written back as each 500 is answered. A therefore already holds X when the request
  // for B fails, and B keeps y.
  const int32_t id = Userexit(u"Exit", "FailData=B");  // the 500 asking for B fails
  TzoUserexitResultSet set = {{false, u"A", u"x"}, {false, u"B", u"y"}};
  EXPECT_FALSE(m_->ExecuteUserexit(id, u"F", set));
  // The message nests the failing code 500 and the engine's own error text.
  EXPECT_EQ(
      m_->Message,
      u"library returned an error (500) - Exception - engine library returned an error (500 - test failure)");
  EXPECT_EQ(set[0].Value, u"X");
  EXPECT_EQ(set[1].Value, u"y");
}

// Every guard rejects the call before any message reaches the engine: the set stays untouched and
// no codes are recorded.
TEST_F(TzoEngineManagerUserexit, Guards) {
  const int32_t old = Userexit(u"Old", "InterfaceVersion=1");
  const int32_t exporter = Engine(u"Exp");
  const int32_t unregistered = Userexit(u"Gone");
  ASSERT_TRUE(m_->UnRegisterEngine(unregistered));
  const int32_t cold = Register(*m_, test::kTestEngine, u"Cold", zoET_UserExit);
  // Discards the records made during setup, so the final TakeCodes sees only calls made by the
  // guard cases.
  TakeRecords();
  std::vector<GuardCase> cases = GuardCases(*m_, exporter, unregistered, cold);
  // InterfaceVersion=1 in the init text makes this engine fail the server-processing check.
  cases.push_back({old, u"engine is not designed for server processing"});
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.id);
    TzoUserexitResultSet set = {{false, u"A", u"x"}};
    EXPECT_FALSE(m_->ExecuteUserexit(c.id, u"F", set));
    EXPECT_EQ(m_->Message, c.message);
    EXPECT_EQ(set[0].Value, u"x");
  }
  EXPECT_EQ(TakeCodes(), "");
}

// ---- engine configuration ----

TEST_F(TzoEngineManagerUserexit, ConfigureEngineKeepsTheNewConfiguration) {
  // Answer850 makes the test engine reply to message 850 with the new configuration.
  const int32_t id = Engine(u"Conv", "Answer850=Message110=configured", zoET_ConversionEngine);
  m_->Engines[static_cast<size_t>(id)].Config = u"old";
  // ConfigureEngine sends 110 with the old config, then 800 and 850, and returns the answer to
  // 850.
  EXPECT_EQ(m_->ConfigureEngine(id), u"Message110=configured");
  EXPECT_EQ(TakeRecords(),
            (std::vector<std::string>{"zoWideConvert 110 old", "zoWideConvert 800 ", "zoWideConvert 850 "}));
  // The answer is also stored as the engine's Config.
  EXPECT_EQ(m_->Engines[static_cast<size_t>(id)].Config, u"Message110=configured");
  // The next sequence of that engine starts with it.
  TzoDocumentBlobs none;
  // A conversion run then starts with message 110 carrying the stored configuration.
  ASSERT_TRUE(
      m_->ExecuteConversion(id, Utf8ToString(Dest()), u"", fields_, table_, none, false, false, false, true))
      << StringToUtf8(m_->Message);
  EXPECT_EQ(DataOf(TakeRecords(), 110), std::vector<std::string>{"Message110=configured"});
}

TEST_F(TzoEngineManagerUserexit, ConfigureEngineFailuresChangeNothing) {
  // FailCode=800 makes the engine fail at message 800, so configuring it raises.
  const int32_t failing = Engine(u"Failing", "FailCode=800");
  const int32_t unregistered = Engine(u"Gone");
  ASSERT_TRUE(m_->UnRegisterEngine(unregistered));
  const int32_t cold = Register(*m_, test::kTestEngine, u"Cold", zoET_ExportService);
  m_->Engines[static_cast<size_t>(failing)].Config = u"kept";
  struct Case {
    int32_t id;
    const char16_t* message;
  };
  // -1 is an invalid id. The other three cases fail at registration, at initialization and at the
  // engine's own reply to 800.
  const Case cases[] = {{-1, u"bad engineid selected"},
                        {unregistered, u"engine is not registered"},
                        {cold, u"engine is not initialized"},
                        {failing,
                         u"library returned an error (800) - Exception - engine library returned an error "
                         u"(800 - test failure)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    try {
      (void)m_->ConfigureEngine(c.id);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // The failing engine raised, yet its Config is still kept.
  EXPECT_EQ(m_->Engines[static_cast<size_t>(failing)].Config, u"kept");
}

}  // namespace
}  // namespace zo
