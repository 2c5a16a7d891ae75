// zoRatio.h: measures a piece of work against its ceiling in one run (bench).
// Runs both alternately, rounds times, each for a fixed count of calls, and reports the medians of
// their rates and the ratio work / ceiling.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zo::bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Calls per second of f over calls calls.
inline double Rate(const std::function<void()>& f, int calls) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  return calls / dt.count();
}

// Prints "<what>: work R/s, ceiling C/s, ratio X" (rates scaled by unitsPerCall, named unit) and
// returns the ratio.
inline double CompareWithCeiling(const std::string& what, const std::function<void()>& work,
                                 const std::function<void()>& ceiling, int calls, int rounds,
                                 double unitsPerCall, const std::string& unit) {
  work();  // warm both up: first-touch costs are no part of the figure
  ceiling();
  std::vector<double> w, c;
  for (int r = 0; r < rounds; ++r) {
    w.push_back(Rate(work, calls) * unitsPerCall);
    c.push_back(Rate(ceiling, calls) * unitsPerCall);
  }
  const double mw = Median(w), mc = Median(c);
  std::printf("%s: %.1f %s, ceiling %.1f %s, ratio %.2f (medians of %d alternating rounds)\n", what.c_str(), mw,
              unit.c_str(), mc, unit.c_str(), mw / mc, rounds);
  std::fflush(stdout);
  return mw / mc;
}

// bytes of incompressible data, the same in every run (xorshift64).
inline std::string RandomBytes(size_t bytes) {
  std::string blob(bytes, '\0');
  uint64_t seed = 88172645463325252ULL;
  for (char& c : blob) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    c = static_cast<char>(seed);
  }
  return blob;
}

}  // namespace zo::bench
