// zoStampJob.cpp: a stamp job as a header line and length-prefixed fields ("<bytes>:<data>").
#include "daemon/stamper/zoStampJob.h"

#include <charconv>
#include <limits>

#include "foundation/text/zoException.h"

namespace zo::daemon {
namespace {

// The reader rejects data not starting with exactly this line, version included.
constexpr std::string_view kHeader = "zostampjob 1\n";
// Far more definitions than any configuration holds; a count beyond it is no job of ours.
constexpr int64_t kMaxRemoveDefs = 1 << 20;

class Writer {
 public:
  // A field is its decimal byte count, a colon and the bytes, so the data may hold colons or
  // newlines: "ab" becomes "2:ab".
  void Bytes(std::string_view data) {
    out_ += std::to_string(data.size());
    out_ += ':';
    out_ += data;
  }
  void Text(StringView text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Each UTF-16 unit goes low byte first, so u"A" becomes "2:A\0" and n units take 2n bytes.
    for (const char16_t unit : text) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    Bytes(bytes);
  }
  // Integers travel as decimal text fields: -5 becomes "2:-5".
  void Int(int64_t value) { Bytes(std::to_string(value)); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_{kHeader};
};

class Reader {
 public:
  explicit Reader(std::string_view data) : rest_(data) {
    if (!rest_.starts_with(kHeader)) Fail();
    rest_.remove_prefix(kHeader.size());
  }
  std::string_view Bytes() {
    const size_t colon = rest_.find(':');
    size_t size = 0;
    // A missing colon parses nothing, so the checks below reject it.
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + (colon == std::string_view::npos ? 0 : colon), size);
    // Rejects an empty or non-digit count and one larger than the bytes left; parsing into size_t
    // refuses a minus sign. "3:abcX" returns "abc" and leaves "X".
    if (colon == std::string_view::npos || colon == 0 || error != std::errc() || end != rest_.data() + colon ||
        size > rest_.size() - colon - 1) {
      Fail();
    }
    const std::string_view field = rest_.substr(colon + 1, size);
    rest_.remove_prefix(colon + 1 + size);
    return field;
  }
  String Text() {
    const std::string_view bytes = Bytes();
    // An odd byte count cannot be UTF-16 units.
    if (bytes.size() % 2 != 0) Fail();
    String text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return text;
  }
  int64_t Int(int64_t min, int64_t max) {
    const std::string_view digits = Bytes();
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole field must be the number and lie in [min, max], so an out-of-range kind, engine or
    // colour fails here.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < min || value > max) {
      Fail();
    }
    return value;
  }
  int32_t Int32() {
    return static_cast<int32_t>(Int(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }
  uint8_t Byte() { return static_cast<uint8_t>(Int(0, 255)); }
  void End() const {
    // Trailing bytes are rejected, so the data holds exactly one job.
    if (!rest_.empty()) Fail();
  }

 private:
  [[noreturn]] static void Fail() { throw Exception(std::string(kMsgBadStampJob)); }
  std::string_view rest_;
};

}  // namespace

// The field order here is the order DecodeStampJob reads; Options.Text is never written.
std::string EncodeStampJob(const StampJob& Job) {
  Writer w;
  const TStampOptions& o = Job.Options;
  w.Int(static_cast<int64_t>(Job.Kind));
  w.Text(Job.File);
  w.Text(Job.Text);
  w.Int(o.Engine);
  w.Text(o.Font);
  for (const int32_t value : {o.Left, o.Top, o.Rotation, o.Size}) w.Int(value);
  for (const uint8_t value : {o.Red, o.Green, o.Blue, o.Alpha}) w.Int(value);
  // The definition count comes before the definitions so the reader knows how many four-field
  // groups follow.
  w.Int(static_cast<int64_t>(Job.RemoveDefs.size()));
  for (const TStampRemoveDef& def : Job.RemoveDefs) {
    w.Text(def.TextPart);
    w.Text(def.Font);
    w.Int(def.MinFontSize);
    w.Int(def.MaxFontSize);
  }
  return w.Take();
}

StampJob DecodeStampJob(std::string_view Data) {
  Reader r(Data);
  StampJob job;
  TStampOptions& o = job.Options;
  job.Kind = static_cast<StampJobKind>(r.Int(0, static_cast<int64_t>(StampJobKind::kRemoveStamps)));
  job.File = r.Text();
  job.Text = r.Text();
  o.Engine = static_cast<TStampEngine>(r.Int(zoSE_AdultPDF, zoSE_GdPicture));
  o.Font = r.Text();
  for (int32_t* value : {&o.Left, &o.Top, &o.Rotation, &o.Size}) *value = r.Int32();
  for (uint8_t* value : {&o.Red, &o.Green, &o.Blue, &o.Alpha}) *value = r.Byte();
  // The count is bounded before the loop; data shorter than the count claims still fails in Bytes.
  const int64_t defs = r.Int(0, kMaxRemoveDefs);
  for (int64_t i = 0; i < defs; ++i) {
    TStampRemoveDef def;
    def.TextPart = r.Text();
    def.Font = r.Text();
    def.MinFontSize = r.Int32();
    def.MaxFontSize = r.Int32();
    job.RemoveDefs.push_back(std::move(def));
  }
  r.End();
  return job;
}

}  // namespace zo::daemon
