// zoOrientation_bench.cpp: page orientation through the imaging stand-in against Tesseract's own command
// line (`tesseract IMAGE - --psm 0`) on the same images: how often each is right, wrong or has no
// answer, by variant and by confidence floor, and the time per page of each. The corpus comes from
// bench/orientation-corpus.sh; a file's name ends in "-t<degrees>.<ext>", the turn its text stands at.
//   zo_orientation_bench CORPUS [TIMED_PAGES [WORKERS]]
// Accuracy covers every image: the stand-in on one engine for all of them, the command line run by
// WORKERS programs at once (4; 0 leaves the command line out). The times alternate the two, one page
// each, over TIMED_PAGES pages spread over the corpus (24): the stand-in loading the file and answering
// on its kept engine and on an engine made for that page alone, the command line started afresh for
// each page as a caller of it would.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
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

struct Image {
  std::string path;
  std::string variant;  // "grey300", "bw150", ...
  int turn = 0;
};

struct Answer {
  bool found = false;
  int degrees = 0;
  float confidence = 0;
};

std::vector<Image> ListCorpus(const std::string& folder) {
  static const std::regex kName(R"(.*-([a-z]+[0-9]+)-t([0-9]+)\.[a-z]+$)");
  std::vector<Image> images;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, kName)) images.push_back({entry.path().string(), m[1], std::stoi(m[2])});
  }
  std::sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.path < b.path; });
  return images;
}

Answer Ours(zo::platform::OcrEngine& ocr, const std::string& path) {
  zo::platform::RasterImage image;
  zo::platform::OrientationGuess guess;
  if (image.LoadFromFile(path) != zo::platform::sdk_status::kOk ||
      ocr.SetImage(image) != zo::platform::sdk_status::kOk ||
      ocr.GuessOrientation(guess) != zo::platform::sdk_status::kOk) {
    return {};
  }
  return {guess.found, guess.degrees, guess.confidence};
}

Answer CommandLine(const std::string& path) {
  const zo::platform::ProcessResult r = zo::platform::RunProcess({"tesseract", path, "-", "--psm", "0"});
  static const std::regex kDegrees(R"(Orientation in degrees: ([0-9]+))");
  static const std::regex kConfidence(R"(Orientation confidence: ([0-9.]+))");
  std::smatch d, c;
  if (!r.exited || r.exitCode != 0 || !std::regex_search(r.out, d, kDegrees) ||
      !std::regex_search(r.out, c, kConfidence)) {
    return {};
  }
  return {true, std::stoi(d[1]), std::stof(c[1])};
}

struct Tally {
  int right = 0, wrong = 0, none = 0;
  void Add(const Answer& a, int turn, float floor) {
    if (!a.found || a.confidence < floor) {
      ++none;
    } else if (a.degrees == turn) {
      ++right;
    } else {
      ++wrong;
    }
  }
  [[nodiscard]] int Total() const { return right + wrong + none; }
};

void PrintTally(const char* what, const Tally& t) {
  std::printf("  %-22s right %4d (%5.1f %%)  wrong %3d (%4.1f %%)  no answer %3d\n", what, t.right,
              100.0 * t.right / std::max(1, t.Total()), t.wrong, 100.0 * t.wrong / std::max(1, t.Total()),
              t.none);
}

void Report(const char* who, const std::vector<Image>& images, const std::vector<Answer>& answers,
            float floor) {
  std::printf("%s, confidence floor %.1f:\n", who, floor);
  std::map<std::string, Tally> byVariant;
  Tally all;
  for (size_t i = 0; i < images.size(); ++i) {
    all.Add(answers[i], images[i].turn, floor);
    byVariant[images[i].variant].Add(answers[i], images[i].turn, floor);
  }
  PrintTally("all", all);
  // As AutoRotate acts on them: a page without an answer stays as it stands, right when it is upright.
  Tally acted;
  for (size_t i = 0; i < images.size(); ++i) {
    const bool answered = answers[i].found && answers[i].confidence >= floor;
    if ((answered ? answers[i].degrees : 0) == images[i].turn) {
      ++acted.right;
    } else if (answered) {
      ++acted.wrong;
    } else {
      ++acted.none;
    }
  }
  PrintTally("as pages are turned", acted);
  for (const auto& [variant, t] : byVariant) PrintTally(variant.c_str(), t);
  for (size_t i = 0; i < images.size(); ++i) {
    const Answer& a = answers[i];
    if (a.found && a.confidence >= floor && a.degrees != images[i].turn) {
      std::printf("  wrong: %s answered %d at confidence %.2f\n", fs::path(images[i].path).filename().c_str(),
                  a.degrees, a.confidence);
    }
  }
  for (const float f : {0.0F, 0.5F, 1.0F, 1.5F, 2.0F, 3.0F, 5.0F}) {
    Tally t;
    for (size_t i = 0; i < images.size(); ++i) t.Add(answers[i], images[i].turn, f);
    std::printf("  at floor %.1f: right %d, wrong %d, no answer %d\n", f, t.right, t.wrong, t.none);
  }
  std::fflush(stdout);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zo_orientation_bench CORPUS [TIMED_PAGES [WORKERS]]\n");
    return 2;
  }
  const std::vector<Image> images = ListCorpus(argv[1]);
  const int timed = argc > 2 ? std::max(1, std::atoi(argv[2])) : 24;
  const int workers = argc > 3 ? std::max(0, std::atoi(argv[3])) : 4;
  if (images.empty()) {
    std::fprintf(stderr, "no images in %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu images\n", images.size());

  // The stand-in, one engine for the whole corpus.
  zo::platform::OcrEngine ocr;
  std::vector<Answer> ours(images.size());
  for (size_t i = 0; i < images.size(); ++i) ours[i] = Ours(ocr, images[i].path);
  Report("imaging stand-in", images, ours, zo::platform::kMinOrientationConfidence);

  if (workers == 0) return 0;  // the stand-in alone

  // The command line, several programs at once.
  std::vector<Answer> theirs(images.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < images.size(); i = next++) theirs[i] = CommandLine(images[i].path);
    });
  }
  for (std::thread& t : pool) t.join();
  Report("tesseract --psm 0", images, theirs, 0.0F);

  // Time per page, alternating one page of each: the kept engine, an engine made for the page alone
  // (as a call on one file does), the command line.
  std::vector<double> keptMs, freshMs, theirsMs;
  auto millis = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  const size_t step = std::max<size_t>(1, images.size() / static_cast<size_t>(timed));
  for (size_t i = 0; i < images.size() && keptMs.size() < static_cast<size_t>(timed); i += step) {
    Clock::time_point t0 = Clock::now();
    (void)Ours(ocr, images[i].path);
    keptMs.push_back(millis(t0));
    t0 = Clock::now();
    {
      zo::platform::OcrEngine fresh;
      (void)Ours(fresh, images[i].path);
    }
    freshMs.push_back(millis(t0));
    t0 = Clock::now();
    (void)CommandLine(images[i].path);
    theirsMs.push_back(millis(t0));
  }
  const double kept = Median(keptMs), fresh = Median(freshMs), cli = Median(theirsMs);
  std::printf(
      "time per page (medians of %zu): stand-in %.0f ms on its kept engine (ratio %.2f), %.0f ms on an "
      "engine of its own (ratio %.2f); tesseract --psm 0 %.0f ms\n",
      keptMs.size(), kept, kept / cli, fresh, fresh / cli, cli);
  return 0;
}
