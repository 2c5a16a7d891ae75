// zoComTools_bench.cpp: throughput of the tagged protocol's builder and parser on one 10 MB part.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "host/zoComTools.h"

namespace zo {
namespace {

constexpr std::size_t kPartSize = 10 * 1000 * 1000;

// Document-like bytes that deflate cannot shrink much, free of the framing bytes so the plain form
// is legal too.
const std::string& PartValue() {
  // The value is built once, on the first call, and shared by every benchmark, so no timed loop
  // pays for generating it.
  static const std::string value = [] {
    std::string s(kPartSize, '\0');
    // A xorshift32 generator with a fixed seed gives the same 10 MB on every run, so results can
    // be compared between runs.
    uint32_t x = 2463534242u;
    for (char& c : s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Each step of the generator yields one byte, its top eight bits.
      char b = static_cast<char>(x >> 24);
      // Replacing the three framing bytes with 'x' makes 'x' slightly more frequent than the other
      // bytes, but leaves the value nearly as hard to deflate.
      if (b == '<' || b == '>' || b == '\0') b = 'x';
      c = b;
    }
    return s;
  }();
  return value;
}

TComRes OneBlobPart() {
  TComRes list;
  TzoComTools::AddComParam("obj(pdf)", PartValue(), list);
  return list;
}

void Build(benchmark::State& state, bool encode, bool compress) {
  for (auto _ : state) {
    // The one-part list is rebuilt with timing paused, so only BuiltComString is measured.
    state.PauseTiming();
    TComRes list = OneBlobPart();
    state.ResumeTiming();
    AnsiString message = TzoComTools::BuiltComString("RESULT", encode, compress, list);
    benchmark::DoNotOptimize(message);
  }
  // Only the 10 MB part value is counted, not the framing or the Base64 growth. For example, 5
  // iterations report 50,000,000 bytes, whichever form was built.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPartSize));
}

void Parse(benchmark::State& state, bool encode, bool compress) {
  TComRes list = OneBlobPart();
  // The message is built once, before the loop, so each iteration times only ParseComAnswer of the
  // same text.
  const AnsiString message = TzoComTools::BuiltComString("CREATEDOCEXT", encode, compress, list);
  for (auto _ : state) {
    AnsiString type;
    TComResExt parts;
    const bool ok = TzoComTools::ParseComAnswer(message, type, parts, true);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPartSize));
}

// The three forms are no encoding and no compression, Base64 alone, and Base64 with compression;
// compression is never measured without encoding.
BENCHMARK_CAPTURE(Build, plain, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Build, base64, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Build, compressed, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, plain, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, base64, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, compressed, true, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zo
