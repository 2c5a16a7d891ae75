// zoTestModule.cpp: a tiny plug-in with one 8-bit and one 16-bit entry point, loaded by the tests.
#include <cstdint>

extern "C" {

// Exported data: its presence alone is what a library uses to declare a calling convention.
__attribute__((visibility("default"))) int32_t zoSTDCALLSupport = 1;

// Upper-cases ASCII letters of data in place; code 7 fails with a message. Returns the length read.
__attribute__((visibility("default"))) int32_t zoTestAnsi(int32_t code, char* data, int32_t size,
                                                          char* msg) {
  if (code == 7) {
    const char text[] = "failed";
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof text); ++i) msg[i] = text[i];
    return 7;
  }
  int32_t n = 0;
  for (; n < size && data[n] != '\0'; ++n) {
    if (data[n] >= 'a' && data[n] <= 'z') data[n] = static_cast<char>(data[n] - 'a' + 'A');
  }
  msg[0] = '\0';
  return n;
}

// Writes the code units of data reversed into msg; returns the number of units.
__attribute__((visibility("default"))) int32_t zoTestWide(int32_t, char16_t* data, int32_t size,
                                                          char16_t* msg) {
  int32_t n = 0;
  while (n * 2 < size && data[n] != u'\0') ++n;
  for (int32_t i = 0; i < n; ++i) msg[i] = data[n - 1 - i];
  msg[n] = u'\0';
  return n;
}

// Not exported: must stay out of the export names.
__attribute__((visibility("hidden"))) int32_t zoTestHidden() { return 3; }

}  // extern "C"
