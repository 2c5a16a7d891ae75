// Scripts that try to take the process down: deep nesting, long expressions, endless recursion, huge
// values and damaged sources. Each runs on the main thread and on threads with small stacks; every one
// must end normally or with a ScriptError naming a line.
#include <pthread.h>

#include <functional>
#include <random>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/script/zoScriptTestSupport.h"

namespace zo::platform {
namespace {

// Runs fn on a new thread with a stack of `bytes` and waits for it.
void OnThreadWithStack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  const auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

String Repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return Utf8ToString(out);
}

struct Hostile {
  const char* name;
  String source;
  std::string result;  // the exact output, or "error: line <n>" and the message after the column
  std::string errorTail;
  bool stackBound = true;  // depends on the stack; the others need not run again on small stacks
};

std::vector<Hostile> HostileScripts() {
  std::vector<Hostile> cases;
  cases.push_back({"50,000 terms", u"x := 1" + Repeat(" + 1", 49999) + u"; Emit(VarToStr(x));", "50000", ""});
  cases.push_back({"50,000 strings", u"s := 'a'" + Repeat(" + 'a'", 49999) + u"; Emit(IntToStr(Length(s)));", "50000", ""});
  cases.push_back({"20,000 statements", u"var i: Integer; begin" + Repeat(" Inc(i);", 20000) + u" Emit(IntToStr(i)); end.", "20000", "", false});
  cases.push_back({"16,000 brackets", u"x := " + Repeat("(", 16000) + u"1" + Repeat(")", 16000) + u";", "error: line 1", "Nesting too deep"});
  cases.push_back({"200,000 blocks", Repeat("begin ", 200000) + u"Emit('x');" + Repeat(" end", 200000) + u".", "error: line 1",
                   "Nesting too deep"});
  cases.push_back({"100,000 ifs", Repeat("if True then ", 100000) + u"Emit('x');", "error: line 1", "Nesting too deep"});
  cases.push_back({"20,000 calls", u"x := " + Repeat("Abs(", 20000) + u"1" + Repeat(")", 20000) + u";", "error: line 1",
                   "Nesting too deep"});
  cases.push_back({"100,000 minus signs", u"x := " + Repeat("- ", 100000) + u"1;", "error: line 1", "Nesting too deep"});
  cases.push_back({"5,000 array levels", u"type T = " + Repeat("array of ", 5000) + u"Integer;", "error: line 1", "Nesting too deep"});
  cases.push_back({"endless recursion", u"procedure P(n: Integer);\nbegin\n  P(n + 1);\nend;\nbegin P(0); end.", "error: line 3",
                   "Stack overflow"});
  cases.push_back({"recursion caught", u"procedure P; begin P; end;\nbegin try P; except on E: EStackOverflow do Emit('caught'); end; end.",
                   "caught", ""});
  cases.push_back({"division on line 3", u"var a: Integer;\nbegin\n  a := 10 div a;\nend.", "error: line 3", "Division by zero"});
  cases.push_back({"huge array", u"var a: array of Integer; begin SetLength(a, MaxInt); end.", "error: line 1", "Out of memory", false});
  cases.push_back({"doubling text", u"s := 'x'; while True do s := s + s;", "error: line 1", "Out of memory", false});
  cases.push_back({"frames of big arrays", u"procedure P; var a: array[1..300000] of Byte; begin P; end;\nbegin P; end.",
                   "error: line 1", "Stack overflow"});
  return cases;
}

void ExpectHostileEnds(const Hostile& c) {
  const std::string out = test::RunLines(c.source);
  if (c.errorTail.empty()) {
    EXPECT_EQ(out, c.result) << c.name;
  } else {
    EXPECT_EQ(out.rfind(c.result + ", column ", 0), 0u) << c.name << ": " << out;
    EXPECT_TRUE(out.ends_with(": " + c.errorTail)) << c.name << ": " << out;
  }
}

TEST(ScriptRobustness, HostileScriptsEndOnTheMainThread) {
  for (const Hostile& c : HostileScripts()) ExpectHostileEnds(c);
}

TEST(ScriptRobustness, HostileScriptsEndOnSmallWorkerStacks) {
  const std::vector<Hostile> cases = HostileScripts();
  for (const size_t kb : {256, 64}) {
    SCOPED_TRACE(std::to_string(kb) + " KB stack");
    OnThreadWithStack(kb * 1024, [&cases] {
      for (const Hostile& c : cases) {
        if (c.stackBound) ExpectHostileEnds(c);
      }
    });
  }
}

// Damaged variants of a real program: bytes changed, cut and repeated. None may crash; every run ends
// normally or with a ScriptError.
TEST(ScriptRobustness, DamagedSourcesEndWithAnErrorOrRun) {
  const std::string original = ::zo::test::ReadFileBytes(test::ScriptFixtureFolder() / "text_cleanup.pas");
  ASSERT_FALSE(original.empty());
  std::mt19937 random(1234);
  const std::string alphabet = "();:=.,[]'#$0123456789+-*/<>^@{} \nabcdefghijklmnopqrstuvwxyzBEGINENDIFTHEN";
  test::EmitScripter e;
  e.scripter.SetLimits(ScriptLimits{200000, std::chrono::milliseconds(2000), 200});
  const std::regex kErrorLine("^error: line [0-9]+, column [0-9]+: .");
  for (int round = 0; round < 300; ++round) {
    std::string source = original;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !source.empty(); ++i) {
      const size_t at = random() % source.size();
      switch (random() % 3) {
        case 0:
          source[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          source.erase(at, random() % 40);
          break;
        default:
          source.insert(at, source.substr(at, random() % 60));
          break;
      }
    }
    const std::string out = e.Run(Utf8ToString(source));
    const std::string last = out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    if (last.starts_with("error: ")) {
      EXPECT_TRUE(std::regex_search(last, kErrorLine)) << "round " << round << ": " << last;
    }
  }
}

}  // namespace
}  // namespace zo::platform
