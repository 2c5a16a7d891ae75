// zoSdkPdfMatrix.h: the affine matrices of PDF content, for the stand-in's content walkers
// (platform/imagingsdk). Internal to platform/imagingsdk; plain values, nothing shared.
#pragma once

#include <podofo/podofo.h>

#include <array>
#include <cstddef>

namespace zo::platform::pdf_internal {

// The affine matrix [a b c d e f] of PDF, applied to row vectors (x y 1).
struct PdfMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// m applied first, then n.
[[nodiscard]] inline PdfMatrix Then(const PdfMatrix& m, const PdfMatrix& n) {
  return PdfMatrix{m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
                   m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// The matrix of the six PDF values from first on; false (m unchanged) when one of them is no number.
// Requires: six values from first.
template <typename Iterator>
bool ReadMatrix(Iterator first, PdfMatrix& m) {
  std::array<double, 6> v{};
  for (size_t i = 0; i < v.size(); ++i, ++first) {
    const PoDoFo::PdfVariant& value = *first;
    if (!value.IsNumber() && !value.IsReal()) return false;
    v[i] = value.GetReal();
  }
  m = PdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

}  // namespace zo::platform::pdf_internal
