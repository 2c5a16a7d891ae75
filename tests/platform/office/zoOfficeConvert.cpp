// zoOfficeConvert.cpp: one office conversion as a program of its own, for tests that run it as another user
// or from another folder (tests/platform/office).
//   zo_office_convert SOURCE PDF TEMP SANDBOX   writes the PDF of SOURCE (a text document) to PDF, its job
//                                               folder below TEMP, confined by SANDBOX ("" for none); prints
//                                               why it was not done and ends with 1 then
#include <cstdio>

#include "platform/office/zoOfficeProcess.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zo_office_convert SOURCE PDF TEMP SANDBOX\n");
    return 2;
  }
  zo::platform::ConverterSettings settings = zo::platform::OfficeConverterDefaults();
  settings.tempParent = argv[3];
  settings.sandbox = argv[4];
  const zo::platform::ConversionOutcome outcome = zo::platform::ConvertOfficeDocumentToPdf(
      argv[1], argv[2], zo::platform::OfficeDocumentKind::Text, {}, settings);
  if (outcome.done) return 0;
  std::printf("%s\n", outcome.reason.c_str());
  return 1;
}
