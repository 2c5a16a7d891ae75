// zoScript_bench.cpp: the script engine against python3 on the same loop of string and integer work.
// Both programs compute the same figures (checked); the engine compiles once and each run is timed
// around Execute, python times its own loop, so neither start-up counts. Prints the best of RUNS runs
// of each and the ratio engine / python: below 1 the engine is faster.
//   zo_script_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/text/zoText.h"
#include "platform/process/zoProcess.h"
#include "platform/script/zoScripter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char16_t* kScript =
    u"var i, h, n: Integer; s, t: string;\n"
    u"begin\n"
    u"  h := 0; n := 0; s := '';\n"
    u"  for i := 1 to 1000000 do\n"
    u"  begin\n"
    u"    t := IntToStr(i);\n"
    u"    h := (h * 31 + Length(t) + Ord(t[1])) mod 1000003;\n"
    u"    if Pos('7', t) > 0 then Inc(n);\n"
    u"    if i mod 1000 = 0 then s := s + Copy(t, 1, 2);\n"
    u"  end;\n"
    u"  Emit(IntToStr(h) + ' ' + IntToStr(n) + ' ' + IntToStr(Length(s)));\n"
    u"end.";

constexpr const char* kPython =
    "import time\n"
    "start = time.perf_counter()\n"
    "h = 0; n = 0; s = ''\n"
    "for i in range(1, 1000001):\n"
    "    t = str(i)\n"
    "    h = (h * 31 + len(t) + ord(t[0])) % 1000003\n"
    "    if '7' in t: n += 1\n"
    "    if i % 1000 == 0: s = s + t[0:2]\n"
    "elapsed = time.perf_counter() - start\n"
    "print(h, n, len(s))\n"
    "print(elapsed)\n";

double EngineSeconds(zo::platform::Scripter& scripter) {
  const Clock::time_point start = Clock::now();
  scripter.Execute();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string engineResult;
  zo::platform::Scripter scripter;
  scripter.DefineMethod(u"Emit", 1, zo::platform::ScriptTypeKind::tkNone, [&engineResult](zo::platform::ScriptMachine& m) {
    engineResult = zo::StringToUtf8(m.GetInputArgAsWideString(0));
  });
  scripter.SetSourceCode(kScript);
  scripter.Compile();
  double engine = 1e9;
  double python = 1e9;
  std::string pythonResult;
  for (int i = 0; i < runs; ++i) {
    engine = std::min(engine, EngineSeconds(scripter));
    const zo::platform::ProcessResult r = zo::platform::RunProcess({"python3", "-c", kPython}, {});
    if (!r.exited || r.exitCode != 0) {
      std::fprintf(stderr, "python3 failed: %s\n", r.err.c_str());
      return 1;
    }
    const size_t newline = r.out.find('\n');
    pythonResult = r.out.substr(0, newline);
    python = std::min(python, std::atof(r.out.c_str() + newline + 1));
  }
  if (engineResult != pythonResult) {
    std::fprintf(stderr, "results differ: engine '%s', python '%s'\n", engineResult.c_str(), pythonResult.c_str());
    return 1;
  }
  std::printf("loop of 1,000,000 string and integer steps, best of %d runs\n", runs);
  std::printf("%-14s %10.1f ms\n", "script engine", engine * 1000);
  std::printf("%-14s %10.1f ms\n", "python3", python * 1000);
  std::printf("%-14s %10.2f\n", "ratio", engine / python);
  return 0;
}
