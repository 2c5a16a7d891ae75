// zoHostilePdfs.h: the PDFs that broke the PDF library, as tests/support/hostile_pdfs.py builds them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::daemon::test {

// Writes the file of the given kind (see hostile_pdfs.py) to path and returns path.
inline std::string HostilePdf(const std::string& kind, const std::string& path) {
  EXPECT_EQ(zo::test::RunProgram({"python3", ZO_HOSTILE_PDFS, kind, path}).exitCode, 0) << kind;
  return path;
}

}  // namespace zo::daemon::test
