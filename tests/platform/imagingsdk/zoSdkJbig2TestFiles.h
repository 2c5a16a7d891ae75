// zoSdkJbig2TestFiles.h: one-bit pictures as PBM files, drawn here or by ImageMagick, and decoded
// JBIG2 read back through the jbig2dec command (tests/platform/imagingsdk).
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform::test_jbig2 {

// A one-bit picture: rows of (width + 7) / 8 bytes, the leftmost pixel in the highest bit, 1 black,
// bits past the width cleared.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::string rows;
  bool operator==(const Bitmap&) const = default;
};

inline int RowBytes(int width) { return (width + 7) / 8; }

// Clears the bits past the width in every row.
inline void ClearTails(Bitmap& b) {
  if (b.width % 8 == 0) return;
  const auto mask = static_cast<char>(0xFF << (8 - b.width % 8));
  for (int y = 0; y < b.height; ++y) b.rows[static_cast<size_t>(y + 1) * RowBytes(b.width) - 1] &= mask;
}

// Every raw PBM (P4) picture in bytes, in order; comments are not expected.
inline std::vector<Bitmap> ReadPbms(const std::string& bytes) {
  std::vector<Bitmap> out;
  size_t at = 0;
  auto number = [&]() {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    int value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  while (at + 2 <= bytes.size() && bytes.compare(at, 2, "P4") == 0) {
    at += 2;
    Bitmap b;
    b.width = number();
    b.height = number();
    ++at;  // the one white-space byte before the rows
    const size_t size = static_cast<size_t>(RowBytes(b.width)) * b.height;
    if (at + size > bytes.size()) break;
    b.rows = bytes.substr(at, size);
    at += size;
    ClearTails(b);
    out.push_back(std::move(b));
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  }
  return out;
}

// The picture as a PBM file. Leptonica tells formats by the first 12 bytes, so a tiny picture's
// header is padded with blanks (which PBM allows) to reach them.
inline std::string Pbm(const Bitmap& b) {
  std::string header = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
  if (header.size() + b.rows.size() < 12) header.insert(3, 12 - header.size() - b.rows.size(), ' ');
  return header + b.rows;
}

// width x height of pseudo-random pixels.
inline Bitmap Noise(int width, int height, unsigned seed) {
  Bitmap b{width, height, test::RandomBytes(static_cast<size_t>(RowBytes(width)) * height, seed)};
  ClearTails(b);
  return b;
}

// width x height, every pixel black or every pixel white.
inline Bitmap Plain(int width, int height, bool black) {
  Bitmap b{width, height, std::string(static_cast<size_t>(RowBytes(width)) * height, black ? '\xFF' : '\0')};
  ClearTails(b);
  return b;
}

// A picture ImageMagick draws: the arguments between "convert" and the output "pbm:-".
inline Bitmap FromImageMagick(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-monochrome", "pbm:-"});
  const std::vector<Bitmap> read = ReadPbms(test::RunProgram(argv).out);
  EXPECT_EQ(read.size(), 1u) << args.front();
  return read.empty() ? Bitmap{} : read.front();
}

// The selected page of image as a bitmap: black where its pixels are black.
inline Bitmap BitmapOf(const RasterImage& image) {
  Bitmap b{image.GetWidth(), image.GetHeight(), {}};
  b.rows.assign(static_cast<size_t>(RowBytes(b.width)) * b.height, '\0');
  std::vector<uint8_t> rgb;
  EXPECT_EQ(GetPixelArray(image, 0, 0, b.width, b.height, rgb), sdk_status::kOk);
  for (int x = 0; x < b.width; ++x) {
    for (int y = 0; y < b.height; ++y) {
      if (rgb[(static_cast<size_t>(x) * b.height + y) * 3] == 0) {
        b.rows[static_cast<size_t>(y) * RowBytes(b.width) + x / 8] |= static_cast<char>(0x80 >> (x % 8));
      }
    }
  }
  return b;
}

// The pages the jbig2dec command decodes from file (with globals first when given; embedded when
// the file has no file header).
inline std::vector<Bitmap> Jbig2decPages(const std::string& file, const std::string& globals = {},
                                         bool embedded = false) {
  std::vector<std::string> argv{"jbig2dec", "-q", "-t", "pbm", "-o", "-"};
  if (embedded) argv.push_back("-e");
  if (!globals.empty()) argv.push_back(globals);
  argv.push_back(file);
  return ReadPbms(test::RunProgram(argv).out);
}

}  // namespace zo::platform::test_jbig2
