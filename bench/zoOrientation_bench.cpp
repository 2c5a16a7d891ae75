// zoOrientation_bench.cpp: page orientation through the imaging stand-in against Tesseract's own command
// line (`tesseract IMAGE - --psm 0`) on the same images: how often each is right, wrong or has no
// answer, by variant and by kind of page, and the time per page of each. The corpora come from
// bench/orientation-corpus.sh (pages of text) and bench/orientation-sparse-corpus.py (pages with little
// text); a file's name ends in "-<variant>-t<degrees>.<ext>", the turn its text stands at, and starts
// with "<kind><nn>-" where it names a kind ("form07-..."); files named "extra-*" (a blank page, a tiny
// image, a photo, a very large page) are only timed.
//   zo_orientation_bench CORPUS [TIMED_PAGES [WORKERS]]
// Accuracy covers every image: the stand-in's answer (OcrEngine::GetOrientation) beside Tesseract's raw
// detection with the former confidence floor of 2, both on WORKERS engines at once (3), and the command
// line run by WORKERS programs at once (0 leaves the command line out). The times alternate the two,
// one page each, over TIMED_PAGES pages spread over the corpus (24) and the extras: the stand-in
// loading the file and answering on an engine made for that page alone (as GetImageOrientation does)
// and on one kept for all pages (as a job over many pages does), the command line started afresh for
// each page as a caller of it would.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/imagingsdk/zoSdkOcr.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/process/zoProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace sdk_status = zo::platform::sdk_status;

// The confidence floor of the detection's raw answer before recognition judged unsure ones.
constexpr float kFormerFloor = 2.0F;

struct Image {
  std::string path;
  std::string variant;  // "grey300", "bw150", ...
  std::string kind;     // "form", "slide", ...; empty where the name names none
  int turn = 0;
};

struct Answer {
  int degrees = 0;        // the stand-in's answer
  bool rawFound = false;  // Tesseract's detection as it stands
  int rawDegrees = 0;
  float rawConfidence = 0;
};

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<Image> Pages(const std::vector<std::string>& files) {
  static const std::regex kName(R"(.*-([a-z]+[0-9]+)-t([0-9]+)\.[a-z]+$)");
  static const std::regex kKind(R"(([a-z]+)[0-9]{2}-.*)");
  std::vector<Image> images;
  for (const std::string& path : files) {
    std::smatch m, k;
    const std::string name = fs::path(path).filename().string();
    if (!std::regex_match(name, m, kName)) continue;
    images.push_back(
        {path, m[1], std::regex_match(name, k, kKind) ? k[1].str() : std::string(), std::stoi(m[2])});
  }
  return images;
}

std::vector<std::string> Extras(const std::vector<std::string>& files) {
  std::vector<std::string> extras;
  for (const std::string& path : files) {
    if (fs::path(path).filename().string().starts_with("extra-")) extras.push_back(path);
  }
  return extras;
}

// The stand-in's answer for the file, loaded afresh; 0 when it cannot be loaded.
int Ours(zo::platform::OcrEngine& ocr, const std::string& path) {
  zo::platform::RasterImage image;
  int32_t degrees = 0;
  if (image.LoadFromFile(path) != sdk_status::kOk || ocr.SetImage(image) != sdk_status::kOk) return 0;
  (void)ocr.GetOrientation(degrees);
  return degrees;
}

Answer Judge(zo::platform::OcrEngine& ocr, const std::string& path) {
  Answer a;
  zo::platform::RasterImage image;
  if (image.LoadFromFile(path) != sdk_status::kOk || ocr.SetImage(image) != sdk_status::kOk) return a;
  zo::platform::OrientationGuess guess;
  int32_t degrees = 0;
  if (ocr.GuessOrientation(guess) == sdk_status::kOk) {
    a.rawFound = guess.found;
    a.rawDegrees = guess.degrees;
    a.rawConfidence = guess.confidence;
  }
  if (ocr.GetOrientation(degrees) == sdk_status::kOk) a.degrees = degrees;
  return a;
}

Answer CommandLine(const std::string& path) {
  const zo::platform::ProcessResult r = zo::platform::RunProcess({"tesseract", path, "-", "--psm", "0"});
  static const std::regex kDegrees(R"(Orientation in degrees: ([0-9]+))");
  static const std::regex kConfidence(R"(Orientation confidence: ([0-9.]+))");
  std::smatch d, c;
  Answer a;
  if (r.exited && r.exitCode == 0 && std::regex_search(r.out, d, kDegrees) &&
      std::regex_search(r.out, c, kConfidence)) {
    a.rawFound = true;
    a.rawDegrees = a.degrees = std::stoi(d[1]);
    a.rawConfidence = std::stof(c[1]);
  }
  return a;
}

// Runs work(i) for every index on workers threads.
void ForEach(size_t count, int workers, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < std::max(1, workers); ++w) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

// How answers act on the pages: right leaves the page upright; wrong turns it the wrong way, or keeps
// it as it stands on a sure answer of 0; no answer keeps a turned page as it stands.
struct Tally {
  int right = 0, wrong = 0, none = 0, uprightTurned = 0, turned = 0, turnedRight = 0;
  void Add(int answer, bool sure, int turn) {
    if (turn != 0) ++turned;
    if (answer == turn) {
      ++right;
      if (turn != 0) ++turnedRight;
    } else if (answer != 0 || sure) {
      ++wrong;
    } else {
      ++none;
    }
    if (turn == 0 && answer != 0) ++uprightTurned;
  }
  [[nodiscard]] int Total() const { return right + wrong + none; }
};

void PrintTally(const std::string& what, const Tally& t) {
  std::printf(
      "  %-10s right %4d (%5.1f %%)  wrong %3d (%4.1f %%)  no answer %3d  upright turned %d  turned right %d "
      "of %d\n",
      what.c_str(), t.right, 100.0 * t.right / std::max(1, t.Total()), t.wrong,
      100.0 * t.wrong / std::max(1, t.Total()), t.none, t.uprightTurned, t.turnedRight, t.turned);
}

// answer(i) gives the answer for image i and whether it was a sure one.
void Report(const std::string& who, const std::vector<Image>& images,
            const std::function<std::pair<int, bool>(size_t)>& answer) {
  std::printf("%s:\n", who.c_str());
  std::map<std::string, Tally> byVariant, byKind;
  Tally all;
  std::vector<std::string> wrong, unanswered;
  for (size_t i = 0; i < images.size(); ++i) {
    const auto [degrees, sure] = answer(i);
    all.Add(degrees, sure, images[i].turn);
    byVariant[images[i].variant].Add(degrees, sure, images[i].turn);
    if (!images[i].kind.empty()) byKind[images[i].kind].Add(degrees, sure, images[i].turn);
    if (degrees != images[i].turn && (degrees != 0 || sure)) {
      wrong.push_back(fs::path(images[i].path).filename().string() + " answered " + std::to_string(degrees));
    } else if (degrees != images[i].turn) {
      unanswered.push_back(fs::path(images[i].path).filename().string());
    }
  }
  PrintTally("all", all);
  for (const auto& [variant, t] : byVariant) PrintTally(variant, t);
  for (const auto& [kind, t] : byKind) PrintTally(kind, t);
  for (const std::string& w : wrong) std::printf("  wrong: %s\n", w.c_str());
  for (const std::string& u : unanswered) std::printf("  no answer: %s\n", u.c_str());
  std::fflush(stdout);
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

double Millis(const std::function<void()>& f) {
  const Clock::time_point t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zo_orientation_bench CORPUS [TIMED_PAGES [WORKERS]]\n");
    return 2;
  }
  const std::vector<std::string> files = ListFiles(argv[1]);
  const std::vector<Image> images = Pages(files);
  const std::vector<std::string> extras = Extras(files);
  const int timed = argc > 2 ? std::max(0, std::atoi(argv[2])) : 24;
  const int workers = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3;
  std::printf("%zu images, %zu extras\n", images.size(), extras.size());

  // The stand-in, one engine per worker for the whole corpus.
  std::vector<Answer> ours(images.size());
  {
    std::vector<zo::platform::OcrEngine> engines(static_cast<size_t>(std::max(1, workers)));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (zo::platform::OcrEngine& engine : engines) {
      pool.emplace_back([&] {
        for (size_t i = next++; i < images.size(); i = next++) ours[i] = Judge(engine, images[i].path);
      });
    }
    for (std::thread& t : pool) t.join();
  }
  Report("imaging stand-in", images, [&](size_t i) {
    const Answer& a = ours[i];
    return std::pair{a.degrees,
                     a.rawFound && a.rawConfidence >= zo::platform::kReliableOrientationConfidence};
  });
  Report("detection alone, confidence floor 2 (the former answer)", images, [&](size_t i) {
    const Answer& a = ours[i];
    const bool sure = a.rawFound && a.rawConfidence >= kFormerFloor;
    return std::pair{sure ? a.rawDegrees : 0, sure};
  });

  if (workers > 0) {
    std::vector<Answer> theirs(images.size());
    ForEach(images.size(), workers, [&](size_t i) { theirs[i] = CommandLine(images[i].path); });
    Report("tesseract --psm 0 (its answer whatever its confidence)", images, [&](size_t i) {
      return std::pair{theirs[i].degrees, theirs[i].rawFound};
    });
  }

  // Time per page, alternating one page of each: an engine made for the page alone, the kept engine,
  // the command line. Pages whose detection was unsure (and so recognition judged) are also told apart.
  std::vector<size_t> timedPages;
  const size_t step = std::max<size_t>(1, images.size() / std::max<size_t>(1, static_cast<size_t>(timed)));
  for (size_t i = 0; i < images.size() && timedPages.size() < static_cast<size_t>(timed); i += step) {
    timedPages.push_back(i);
  }
  struct Times {
    std::vector<double> freshRatios, keptRatios, freshMs, keptMs, cliMs;
  };
  Times all, judged;
  zo::platform::OcrEngine kept;
  if (!timedPages.empty()) (void)Ours(kept, images[timedPages.front()].path);  // the kept engine is started
  for (const size_t i : timedPages) {
    const std::string& path = images[i].path;
    const double fresh = Millis([&] {
      zo::platform::OcrEngine engine;
      (void)Ours(engine, path);
    });
    const double keptTime = Millis([&] { (void)Ours(kept, path); });
    const double cli = Millis([&] { (void)CommandLine(path); });
    const bool unsure =
        ours[i].rawFound && ours[i].rawConfidence < zo::platform::kReliableOrientationConfidence;
    for (Times* t : {&all, unsure ? &judged : nullptr}) {
      if (t == nullptr) continue;
      t->freshMs.push_back(fresh);
      t->keptMs.push_back(keptTime);
      t->cliMs.push_back(cli);
      t->freshRatios.push_back(fresh / cli);
      t->keptRatios.push_back(keptTime / cli);
    }
  }
  for (const auto& [what, t] :
       {std::pair{"every page timed", &all}, std::pair{"pages recognition judged", &judged}}) {
    if (t->cliMs.empty()) continue;
    std::printf(
        "time per page, %s (%zu), stand-in / tesseract --psm 0 page by page:\n"
        "  engine of its own: ratio %.2f at the median, %.2f at the 90th percentile (%.0f / %.0f ms at the "
        "median)\n"
        "  kept engine:       ratio %.2f at the median, %.2f at the 90th percentile (%.0f ms at the "
        "median)\n",
        what, t->cliMs.size(), Quantile(t->freshRatios, 0.5), Quantile(t->freshRatios, 0.9),
        Quantile(t->freshMs, 0.5), Quantile(t->cliMs, 0.5), Quantile(t->keptRatios, 0.5),
        Quantile(t->keptRatios, 0.9), Quantile(t->keptMs, 0.5));
  }
  for (const std::string& path : extras) {
    int answer = -1;
    const double fresh = Millis([&] {
      zo::platform::OcrEngine engine;
      answer = Ours(engine, path);
    });
    Answer cli;
    const double cliTime = Millis([&] { cli = CommandLine(path); });
    std::printf("  %s: answer %d in %.0f ms on an engine of its own; tesseract --psm 0 %d in %.0f ms\n",
                fs::path(path).filename().c_str(), answer, fresh, cli.degrees, cliTime);
  }
  return 0;
}
