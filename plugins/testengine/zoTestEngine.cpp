// zoTestEngine.cpp: a scriptable engine library for tests (plugins/testengine).
// One source, built in variants (see CMakeLists.txt): with the UTF-16 entry points (zoWideConvert,
// zoWideExport, zoWideUserexit, zoWideRecoEngine), the 8-bit ones (zoConvert, ...), the stdcall marker
// zoSTDCALLSupport, with and without a version section. Its behaviour is chosen by switches, one
// "name=value" each, separated by line breaks or ";", read from the environment variable
// ZO_TESTENGINE_CONFIG, the data of code 100 and the data of code 110 (a later source wins). As a
// conversion engine it answers the codes of a conversion run and writes its result files; as an export
// engine it delivers its inputs into a destination folder; as a user exit it answers upper-cased
// values; as a recognition engine it answers the zone codes from its Zone switches. Every call is appended to the record file as "<entry> <code> <data>" ("\", CR and LF
// escaped). See plugins/README.md.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMessageBufferBytes = 100'000;  // the size of the message buffer the caller passes

using Switches = std::vector<std::pair<std::string, std::string>>;

// The engine's state between calls; a fresh load starts from nothing.
struct State {
  std::string initSwitches;    // data of the last code 100
  std::string configSwitches;  // data of the last code 110
  std::string outFolder;       // code 130
  std::string baseName;        // code 115 "DefaultBlobNameTemplate="
  std::vector<std::string> inputs;
  std::vector<std::string> results;
  std::vector<std::pair<std::string, std::string>> fieldValues;  // user exit: code 300 "name=value"
};

// What an entry point does with the codes of its kind; recognition entries answer like conversion.
enum class Kind { kConvert, kExport, kUserexit, kRecognition };

State& TheState() {
  static State state;
  return state;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "name=value" items separated by CR, LF or an unescaped ";"; names upper-cased.
void ParseSwitches(std::string_view text, Switches& into) {
  std::string item;
  auto flush = [&] {
    const size_t eq = item.find('=');
    if (eq != std::string::npos && eq > 0)
      into.emplace_back(Upper(item.substr(0, eq)), Unescape(item.substr(eq + 1)));
    item.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      item += c;
      item += text[++i];
    } else if (c == '\n' || c == '\r' || c == ';') {
      flush();
    } else {
      item += c;
    }
  }
  flush();
}

Switches CurrentSwitches() {
  Switches all;
  if (const char* env = std::getenv("ZO_TESTENGINE_CONFIG")) ParseSwitches(env, all);
  ParseSwitches(TheState().initSwitches, all);
  ParseSwitches(TheState().configSwitches, all);
  return all;
}

// The value of the last switch of that name; fallback when there is none.
std::string Switch(const Switches& switches, std::string_view name, std::string fallback = {}) {
  const std::string wanted = Upper(name);
  for (auto it = switches.rbegin(); it != switches.rend(); ++it) {
    if (it->first == wanted) return it->second;
  }
  return fallback;
}

bool HasSwitch(const Switches& switches, std::string_view name) {
  const std::string wanted = Upper(name);
  return std::any_of(switches.begin(), switches.end(), [&](const auto& s) { return s.first == wanted; });
}

int64_t ToInt(const std::string& text, int64_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0' ? value : fallback;
}

// ---- texts in and out ----

std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    ++i;
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Writes text and a zero into a buffer of bytes bytes, cut to fit.
[[maybe_unused]] void Put(char* buffer, size_t bytes, std::string_view text) {
  if (buffer == nullptr || bytes == 0) return;
  const size_t count = std::min(text.size(), bytes - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
}

[[maybe_unused]] void Put(char16_t* buffer, size_t bytes, std::string_view text) {
  const size_t units = bytes / sizeof(char16_t);
  if (buffer == nullptr || units == 0) return;
  const std::u16string wide = Utf8ToUtf16(text);
  const size_t count = std::min(wide.size(), units - 1);
  std::copy_n(wide.data(), count, buffer);
  buffer[count] = u'\0';
}

[[maybe_unused]] std::string Text(const char* data) {
  return data != nullptr ? std::string(data) : std::string();
}
[[maybe_unused]] std::string Text(const char16_t* data) {
  return data != nullptr ? Utf16ToUtf8(data) : std::string();
}

// Fills the whole buffer with "x", leaving no terminating zero.
template <typename Char>
void FillWithoutZero(Char* buffer, size_t bytes) {
  std::fill_n(buffer, bytes / sizeof(Char), static_cast<Char>('x'));
}

// ---- record, crash and failure ----

std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void Record(const Switches& switches, const char* entry, int32_t code, std::string_view data) {
  const std::string file = Switch(switches, "RecordFile");
  if (file.empty()) return;
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << entry << ' ' << code << ' ' << Escape(data) << '\n';
}

// Faults the way CrashKind says. Pointer and operands go through volatiles so the compiler cannot see
// what they hold and must emit the faulting instructions.
void Crash(const std::string& kind) {
  if (kind == "divide") {
    volatile int zero = 0;
    volatile int dividend = 7;
    volatile int quotient = dividend / zero;
    (void)quotient;
  } else if (kind == "illegal") {
    __builtin_trap();
  } else {
    volatile int* volatile target = nullptr;
    *target = 1;
  }
}

// True when code is one of the comma-separated codes of the switch.
bool Listed(const Switches& switches, std::string_view name, int32_t code) {
  const std::string list = Switch(switches, name);
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (ToInt(list.substr(start, comma - start), -1) == code) return true;
    start = comma + 1;
  }
  return false;
}

bool ShouldCrash(const Switches& switches, int32_t code) {
  if (!Listed(switches, "CrashCode", code)) return false;
  const std::string once = Switch(switches, "CrashOnceFile");
  if (once.empty()) return true;
  // Crash only the first time: the marker file survives the reload that follows.
  const int fd = open(once.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// ---- conversion ----

std::string PureName(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// folder + name + extension, with "-1", "-2", ... before the extension while the name is taken.
std::string FreeName(const std::string& folder, const std::string& name, const std::string& extension) {
  std::string candidate = folder + name + extension;
  for (int i = 1; Exists(candidate); ++i) candidate = folder + name + "-" + std::to_string(i) + extension;
  return candidate;
}

// A one-page PDF with a correct cross-reference table.
std::string TinyPdf() {
  const char* objects[] = {
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\n",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const char* object : objects) {
    offsets.push_back(pdf.size());
    pdf += object;
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Converts every input (or, without inputs, makes one file of the base name); the error text or empty.
std::string Convert(const Switches& switches) {
  State& state = TheState();
  const std::string mode = Upper(Switch(switches, "Conversion", "CREATEPDF"));
  const std::string extension = Switch(switches, "TargetExtension", mode == "COPY" ? ".out" : ".pdf");
  state.results.clear();
  std::vector<std::string> sources = state.inputs;
  if (sources.empty()) sources.push_back(state.baseName.empty() ? "file" : state.baseName);
  for (const std::string& source : sources) {
    const std::string target = FreeName(state.outFolder, PureName(source), extension);
    std::string bytes;
    if (mode == "COPY") {
      if (!ReadFile(source, bytes)) return "cannot read " + source;
    } else {
      bytes = TinyPdf();
    }
    if (!WriteFile(target, bytes)) return "cannot write " + target;
    state.results.push_back(target);
  }
  return {};
}

// ---- export and user exit ----

// Delivers every input into the destination folder (code 130, when it ends in "/") by copying it, or
// by moving it with Delivery=MOVE; the delivered count, or the error text in error.
size_t Deliver(const Switches& switches, std::string& error) {
  const State& state = TheState();
  if (state.outFolder.empty() || state.outFolder.back() != '/') return 0;
  const bool move = Upper(Switch(switches, "Delivery", "COPY")) == "MOVE";
  size_t delivered = 0;
  for (const std::string& source : state.inputs) {
    const size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string target =
        FreeName(state.outFolder, dot == std::string::npos ? name : name.substr(0, dot),
                 dot == std::string::npos ? "" : name.substr(dot));
    std::string bytes;
    if (!ReadFile(source, bytes)) {
      error = "cannot read " + source;
      return delivered;
    }
    if (!WriteFile(target, bytes)) {
      error = "cannot write " + target;
      return delivered;
    }
    if (move && unlink(source.c_str()) != 0) {
      error = "cannot remove " + source;
      return delivered;
    }
    ++delivered;
  }
  return delivered;
}

// The value code 300 gave the field, in upper case; empty for a field it never named.
std::string UserexitValue(const std::string& field) {
  const auto& values = TheState().fieldValues;
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->first == field) return Upper(it->second);
  }
  return {};
}

// ---- recognition ----

// The number of zone switches Zone0, Zone1, ... without a gap.
size_t ZoneCount(const Switches& switches) {
  size_t count = 0;
  while (HasSwitch(switches, "Zone" + std::to_string(count))) ++count;
  return count;
}

// The answers of the recognition entries to 200 (no text of its own), 300 (zone count) and 310
// (zone i); false for the codes they handle like the other entries.
bool RecognitionAnswer(const Switches& switches, int32_t code, const std::string& input, std::string& answer,
                       std::string& message, bool& failed) {
  if (code == 200) return true;
  if (code == 300) {
    answer = std::to_string(ZoneCount(switches));
    return true;
  }
  if (code == 310) {
    const std::string name = "Zone" + input;
    if (!HasSwitch(switches, name)) {
      message = "no zone " + input;
      failed = true;
    }
    answer = Switch(switches, name);
    return true;
  }
  return false;
}

// The answer and message of the codes an export or user-exit entry handles itself; false for the
// codes it handles like every other entry. A failure sets failed and puts its text in message.
bool HandleOwnCode(Kind kind, const Switches& switches, int32_t code, const std::string& input,
                   std::string& answer, std::string& message, bool& failed) {
  State& state = TheState();
  if (kind == Kind::kRecognition) return RecognitionAnswer(switches, code, input, answer, message, failed);
  if (kind == Kind::kExport) {
    switch (code) {
      case 170:
        answer = input;  // without an answer switch the buffer stays as it is
        return true;
      case 200:
      case 300:
        return true;
      case 600: {
        std::string error;
        const size_t delivered = Deliver(switches, error);
        if (!error.empty()) {
          message = error;
          failed = true;
        } else if (!HasSwitch(switches, "Message600")) {
          message = "exported " + std::to_string(delivered) + " file(s)";
        }
        return true;
      }
      default:
        return false;
    }
  }
  if (kind == Kind::kUserexit) {
    switch (code) {
      case 110:
        state.fieldValues.clear();
        return false;
      case 200:
        return true;
      case 300: {
        const size_t eq = input.find('=');
        state.fieldValues.emplace_back(input.substr(0, eq),
                                       eq == std::string::npos ? "" : input.substr(eq + 1));
        return true;
      }
      case 500:
        answer = UserexitValue(input);
        return true;
      default:
        return false;
    }
  }
  return false;
}

// The answer and message of the codes every kind of entry handles (a conversion engine's); false with
// the error text in message when the code fails.
bool HandleSharedCode(const Switches& switches, int32_t code, const std::string& input, std::string& answer,
                      std::string& message) {
  State& state = TheState();
  switch (code) {
    case 100:
      break;
    case 101:
      answer = Switch(switches, "InterfaceVersion", "3");
      break;
    case 105:
      answer = Switch(switches, "Version", ZO_TESTENGINE_VERSION);
      break;
    case 110:
    case 550:
    case 900:
      state.inputs.clear();
      state.results.clear();
      break;
    case 115: {
      constexpr std::string_view kBase = "DefaultBlobNameTemplate=";
      if (input.rfind(kBase, 0) == 0) state.baseName = input.substr(kBase.size());
      break;
    }
    case 130:
      state.outFolder = input;
      break;
    case 500:
      state.inputs.push_back(input);
      break;
    case 600: {
      const std::string error = Convert(switches);
      if (!error.empty()) {
        message = error;
        return false;
      }
      if (!HasSwitch(switches, "Message600"))
        message = "converted " + std::to_string(state.results.size()) + " file(s)";
      break;
    }
    case 200:
      answer = Switch(switches, "ResultCount", std::to_string(state.results.size()));
      break;
    case 300: {
      const int64_t index = ToInt(input, -1);
      if (index < 0 || static_cast<size_t>(index) >= state.results.size()) {
        message = "no result " + input;
        return false;
      }
      answer = state.results[static_cast<size_t>(index)];
      break;
    }
    default:
      break;
  }
  return true;
}

// ---- the entry ----

template <typename Char>
int32_t Handle(const char* entry, Kind kind, int32_t code, Char* data, int32_t size, Char* msg) {
  State& state = TheState();
  const std::string input = Text(data);
  if (code == 100) state.initSwitches = input;
  if (code == 110) state.configSwitches = input;
  const Switches switches = CurrentSwitches();
  Record(switches, entry, code, input);
  const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;

  if (ShouldCrash(switches, code)) Crash(Switch(switches, "CrashKind", "write"));
  if (Listed(switches, "FailCode", code) ||
      (HasSwitch(switches, "FailData") && Switch(switches, "FailData") == input)) {
    Put(msg, kMessageBufferBytes, Switch(switches, "FailMessage", "test failure"));
    return static_cast<int32_t>(ToInt(Switch(switches, "FailResult", "1"), 1));
  }
  if (Listed(switches, "FillCode", code)) {
    FillWithoutZero(data, bytes);
    return 0;
  }

  const std::string answerName = "Answer" + std::to_string(code);
  std::string answer;
  std::string message = Switch(switches, "Message" + std::to_string(code));
  bool failed = false;
  if (!HandleOwnCode(kind, switches, code, input, answer, message, failed)) {
    failed = !HandleSharedCode(switches, code, input, answer, message);
  }
  if (failed) {
    Put(msg, kMessageBufferBytes, message);
    return 1;
  }
  if (Listed(switches, "SizeCode", code)) {
    answer = std::to_string(size) + ":" + std::to_string(std::char_traits<Char>::length(data));
  }
  if (HasSwitch(switches, answerName)) answer = Switch(switches, answerName);
  Put(data, bytes, answer);
  Put(msg, kMessageBufferBytes, message);
  return 0;
}

}  // namespace

#define ZO_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef ZO_TESTENGINE_WIDE
ZO_EXPORT int32_t zoWideConvert(int32_t fCode, char16_t* fData, int32_t fSize, char16_t* Msg) {
  return Handle("zoWideConvert", Kind::kConvert, fCode, fData, fSize, Msg);
}
ZO_EXPORT int32_t zoWideExport(int32_t fCode, char16_t* fData, int32_t fSize, char16_t* Msg) {
  return Handle("zoWideExport", Kind::kExport, fCode, fData, fSize, Msg);
}
ZO_EXPORT int32_t zoWideUserexit(int32_t fCode, char16_t* fData, int32_t fSize, char16_t* Msg) {
  return Handle("zoWideUserexit", Kind::kUserexit, fCode, fData, fSize, Msg);
}
ZO_EXPORT int32_t zoWideRecoEngine(int32_t fCode, char16_t* fData, int32_t fSize, char16_t* Msg) {
  return Handle("zoWideRecoEngine", Kind::kRecognition, fCode, fData, fSize, Msg);
}
#endif

#ifdef ZO_TESTENGINE_ANSI
ZO_EXPORT int32_t zoConvert(int32_t fCode, char* fData, int32_t fSize, char* Msg) {
  return Handle("zoConvert", Kind::kConvert, fCode, fData, fSize, Msg);
}
ZO_EXPORT int32_t zoExport(int32_t fCode, char* fData, int32_t fSize, char* Msg) {
  return Handle("zoExport", Kind::kExport, fCode, fData, fSize, Msg);
}
ZO_EXPORT int32_t zoUserexit(int32_t fCode, char* fData, int32_t fSize, char* Msg) {
  return Handle("zoUserexit", Kind::kUserexit, fCode, fData, fSize, Msg);
}
ZO_EXPORT int32_t zoRecoEngine(int32_t fCode, char* fData, int32_t fSize, char* Msg) {
  return Handle("zoRecoEngine", Kind::kRecognition, fCode, fData, fSize, Msg);
}
#endif

#ifdef ZO_TESTENGINE_STDCALL
// Its presence in the export table declares the stdcall convention; it is never called.
ZO_EXPORT void zoSTDCALLSupport() {}
#endif
