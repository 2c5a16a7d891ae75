// zoComTools.cpp: the tagged protocol's builder, tokeniser and part decoder.
#include "host/zoComTools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <variant>

#include "foundation/system/zoBase64.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCompression.h"
#include "foundation/text/zoStringCore.h"
#include "host/zoComParser.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo {
namespace {

// Builds, streams and reads messages of the tagged protocol. BuiltComString rewrites a list of
// entries into their wire form and joins them into one string. WriteComString produces the same
// bytes through PieceWriter, which encodes Base64 across piece boundaries and hands pieces of up
// to kComPieceBytes to a sink. Both force encoding when compression is asked for, and both refuse
// plain entries holding a tag bracket or zero byte. Parsing goes to ComParser; its parts are moved
// into a TComPart list that the lookups search by upper-cased name, mostly through FindPart.
constexpr AnsiStringView kEncMime = "<enc=mime>";
constexpr AnsiStringView kEncNone = "<enc=none>";
constexpr AnsiStringView kCompTrue = "<comp=true>";
constexpr AnsiStringView kCompFalse = "<comp=false>";
// True when a plain part holds a byte that breaks the framing: a tag bracket, or the zero byte that
// ends a socket read. One memchr pass per byte value is far faster than a per-byte set lookup.
bool BreaksFraming(AnsiStringView part) noexcept {
  for (const char c : {'<', '>', '\0'}) {
    if (part.find(c) != AnsiStringView::npos) return true;
  }
  return false;
}

// The flag tokens of a message: "<enc=...><comp=...>".
AnsiString FlagTokens(bool encode, bool compress) {
  // Always both tokens, in this order; for example encode without compress gives
  // "<enc=mime><comp=false>", 22 bytes.
  return AnsiString(encode ? kEncMime : kEncNone) + AnsiString(compress ? kCompTrue : kCompFalse);
}

// Gathers a message's bytes into pieces of TzoComTools::kComPieceBytes for a sink; once the sink
// refuses one, the rest is dropped.
class PieceWriter {
 public:
  // Only a reference to the sink is kept, so the writer must not outlive the function object it
  // was given.
  explicit PieceWriter(const std::function<bool(AnsiStringView)>& sink) : sink_(sink) {
    // Reserving once lets each piece fill to kComPieceBytes without reallocating.
    piece_.reserve(TzoComTools::kComPieceBytes);
  }

  void Add(AnsiStringView bytes) {
    // Once the sink refuses a piece (taken_ false), further bytes are dropped without being
    // gathered.
    while (!bytes.empty() && taken_) {
      // A full piece goes once more bytes come, so the last bytes always wait for the last Flush.
      if (piece_.size() == TzoComTools::kComPieceBytes) Flush();
      // For example, 70000 bytes added to an empty piece: 65536 fill it, the loop flushes it on
      // the next pass, and 4464 bytes stay behind for later.
      const size_t n = std::min(bytes.size(), TzoComTools::kComPieceBytes - piece_.size());
      piece_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  // The Base64 of bytes, encoded a run of whole 3-byte groups at a time.
  void AddBase64(AnsiStringView bytes) {
    AddBase64Run(bytes);
    EndBase64();
  }
  // The same for bytes that come in several pieces, encoded as one text: EndBase64 ends it.
  void AddBase64Run(AnsiStringView bytes) {
    // A multiple of 3, so every run encodes without padding and consecutive runs join into one
    // valid Base64 text.
    constexpr size_t kRun = 3 * 16 * 1024;
    // First complete the group left over from the previous call; with fewer bytes than it needs,
    // they are stored and nothing is encoded yet.
    if (carried_ > 0) {
      const size_t n = std::min(bytes.size(), 3 - carried_);
      std::copy_n(bytes.data(), n, carry_.data() + carried_);
      carried_ += n;
      bytes.remove_prefix(n);
      if (carried_ < 3) return;
      Add(TzoBase64::StrToBase64(AnsiStringView(carry_.data(), 3)));
      carried_ = 0;
    }
    // Only whole groups are encoded now. For pieces of 4 then 5 bytes: the first call encodes 3
    // and carries 1; the second takes 2 to finish that group, encodes the remaining 3 and carries
    // 0.
    const size_t whole = bytes.size() / 3 * 3;
    for (AnsiStringView run = bytes.substr(0, whole); !run.empty() && taken_;
         run.remove_prefix(std::min(run.size(), kRun))) {
      Add(TzoBase64::StrToBase64(run.substr(0, kRun)));
    }
    // The 0 to 2 trailing bytes wait for the next run or for EndBase64, even when the sink already
    // refused.
    carried_ = bytes.size() - whole;
    std::copy_n(bytes.data() + whole, carried_, carry_.data());
  }
  void EndBase64() {
    // Only this last, partial group gets Base64 padding, which keeps the padding at the very end
    // of the text.
    if (carried_ > 0) Add(TzoBase64::StrToBase64(AnsiStringView(carry_.data(), carried_)));
    carried_ = 0;
  }
  // Hands over what is gathered; false once the sink refused a piece.
  bool Flush() {
    // A refused piece makes every later Flush return false without calling the sink again.
    if (taken_ && !piece_.empty()) taken_ = sink_(piece_);
    piece_.clear();
    return taken_;
  }

 private:
  const std::function<bool(AnsiStringView)>& sink_;
  AnsiString piece_;
  bool taken_ = true;
  // Holds at most 2 bytes between calls; carried_ counts how many of them are valid.
  std::array<char, 3> carry_{};  // the bytes of a Base64 text not yet a whole group
  size_t carried_ = 0;
};

// Bytes of a spooled value read at a time while a message is written.
constexpr size_t kSpooledPieceBytes = 3 * 16 * 1024;

// Calls f with the bytes of an entry a piece at a time: its text, or a part's name, "=" and value.
template <class F>
void ForEachEntryPiece(AnsiStringView entry, std::string& /*scratch*/, F&& f) {
  f(entry);
}
template <class F>
void ForEachEntryPiece(const ComPartView& part, std::string& scratch, F&& f) {
  // A part is written as its OrgParam, not the upper-cased Param, so its original spelling travels
  // on.
  f(part.OrgParam);
  f(AnsiStringView("="));
  // A value held in memory goes out in one piece; a spooled one is read in kSpooledPieceBytes
  // pieces through scratch.
  if (!part.SpooledValue) {
    f(part.Value);
    return;
  }
  part.SpooledValue.ForEachPiece(0, part.SpooledValue.Size(), kSpooledPieceBytes, scratch, f);
}
template <class F>
void ForEachEntryPiece(const ComEntry& entry, std::string& scratch, F&& f) {
  // Picks the overload for whichever alternative the variant holds.
  std::visit([&](const auto& alternative) { ForEachEntryPiece(alternative, scratch, f); }, entry);
}

// An entry's bytes compressed, read whole.
AnsiString Compressed(AnsiStringView entry) { return StringCompression::CompressString(entry); }
// Compression needs the whole text, so a spooled value is read fully here.
AnsiString Compressed(const ComPartView& part) { return StringCompression::CompressString(part.Text()); }
AnsiString Compressed(const ComEntry& entry) {
  return std::visit([](const auto& alternative) { return Compressed(alternative); }, entry);
}

// WriteComString for entries of either kind, each written from where it lies.
template <class Entry>
bool WriteEntries(AnsiStringView ComTyp, bool encode, bool compress, std::span<const Entry> Entries,
                  const std::function<bool(AnsiStringView Piece)>& Sink,
                  const std::function<void()>& BeforeLastPiece) {
  // Compressed output is binary, so it is always Base64-encoded as well.
  if (compress) encode = true;
  std::string scratch;
  // The framing check walks every entry before any byte is written, so its exception comes before
  // the sink is first called; spooled values are read once here and again when written.
  if (!encode) {
    for (const Entry& entry : Entries) {
      ForEachEntryPiece(entry, scratch, [](AnsiStringView piece) {
        if (BreaksFraming(piece)) throw Exception(std::string(kMsgPlainPartFraming));
      });
    }
  }
  // The header "<TYPE>" and flag tokens go first, then one bracketed entry each, then "</TYPE>",
  // the same bytes BuiltComString returns.
  PieceWriter out(Sink);
  out.Add("<");
  out.Add(ComTyp);
  out.Add(">");
  out.Add(FlagTokens(encode, compress));
  for (const Entry& entry : Entries) {
    out.Add("<");
    if (compress) {
      out.AddBase64(Compressed(entry));
    } else if (encode) {
      // All pieces of one entry form one Base64 text, because the carried group spans piece
      // boundaries; EndBase64 pads only at the entry's end.
      ForEachEntryPiece(entry, scratch, [&out](AnsiStringView piece) { out.AddBase64Run(piece); });
      out.EndBase64();
    } else {
      ForEachEntryPiece(entry, scratch, [&out](AnsiStringView piece) { out.Add(piece); });
    }
    out.Add(">");
  }
  out.Add("</");
  out.Add(ComTyp);
  out.Add(">");
  // Add never hands over the last gathered bytes, so the closing token is still held here and
  // reaches the sink only in the final Flush, after this callback.
  if (BeforeLastPiece) BeforeLastPiece();
  return out.Flush();
}

// The extension rule of object parts: the text after the last "." behind the last path separator.
AnsiString ObjectParamName(AnsiStringView filename) {
  // Separators of both path styles and a drive colon count, so the same rule holds for names from
  // any platform.
  const std::size_t sep = filename.find_last_of("/\\:");
  const AnsiStringView name = sep == AnsiStringView::npos ? filename : filename.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  // For example "C:\\dir\\Pic.JPG" gives "obj(jpg)", "a.tar.gz" gives "obj(gz)", "README" gives
  // "obj()", and ".bashrc" gives "obj(bashrc)".
  const AnsiStringView ext = dot == AnsiStringView::npos ? AnsiStringView{} : name.substr(dot + 1);
  AnsiString out = "obj(";
  out += LowerCaseAnsi(ext);
  out += ')';
  return out;
}

// Shared by both object-entry methods; the list grows by one entry only when this returns true.
bool AppendObjectEntry(AnsiStringView filename, AnsiStringView content, TComRes& ComList) noexcept {
  try {
    const AnsiString name = ObjectParamName(filename);
    AnsiString entry;
    entry.reserve(name.size() + 1 + content.size());
    entry.append(name).append(1, '=').append(content);
    ComList.push_back(std::move(entry));
    return true;
  } catch (const std::exception&) {
    return false;  // allocation failed; the list is as it was
  }
}

// Reads a whole regular file; nullopt when it is missing, not a regular file or cannot be read.
std::optional<AnsiString> LoadFileToString(AnsiStringView filename) {
  const std::string path = StringToUtf8(AnsiToString(filename));
  // O_NONBLOCK keeps the open from waiting on a FIFO or device, which the regular-file check then
  // rejects.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The size from fstat is only a first guess; the loop below reads until end of file either way.
  AnsiString data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t have = 0;
  while (true) {
    // A full buffer grows by 64 KiB and reading goes on, so an empty or still-growing file is read
    // to its end.
    if (have == data.size()) data.resize(data.size() + 64 * 1024);  // the file may have grown
    const ssize_t got = ::read(fd.Get(), data.data() + have, data.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // Drops the unused tail of the last growth.
  data.resize(have);
  return data;
}

// A linear scan comparing the exact Param, which is stored upper-cased; the first match wins, and
// index is written only on a match.
const TComPart* FindPart(const TComResExt& ComList, AnsiStringView Param, int32_t* index) {
  const AnsiString upper = UpperCaseAnsi(Param);
  for (std::size_t i = 0; i < ComList.size(); ++i) {
    if (ComList[i].Param == upper) {
      if (index != nullptr) *index = static_cast<int32_t>(i);
      return &ComList[i];
    }
  }
  return nullptr;
}

}  // namespace

AnsiString TzoComTools::BuiltComString(AnsiStringView ComTyp, bool encode, bool compress, TComRes& ComList) {
  if (compress) encode = true;
  if (encode) {
    // Each entry is replaced in place by its compressed and then Base64 form.
    for (AnsiString& entry : ComList) {
      if (compress) entry = StringCompression::CompressString(entry);
      entry = TzoBase64::StrToBase64(entry);
    }
  } else {
    for (const AnsiString& entry : ComList) {
      if (BreaksFraming(entry)) {
        throw Exception(std::string(kMsgPlainPartFraming));
      }
    }
  }

  // The 5 counts "<", ">", "</" and ">" around the type; each entry adds its two brackets. For
  // type "ASK" with no entries and plain flags the total is 6 + 5 + 22 = 33.
  std::size_t total = 2 * ComTyp.size() + 5 + FlagTokens(encode, compress).size();
  for (const AnsiString& entry : ComList) total += entry.size() + 2;

  AnsiString out;
  out.reserve(total);
  out.append(1, '<').append(ComTyp).append(1, '>').append(FlagTokens(encode, compress));
  for (const AnsiString& entry : ComList) out.append(1, '<').append(entry).append(1, '>');
  out.append("</").append(ComTyp).append(1, '>');
  return out;
}

bool TzoComTools::WriteComString(AnsiStringView ComTyp, bool encode, bool compress,
                                 std::span<const AnsiStringView> Entries,
                                 const std::function<bool(AnsiStringView Piece)>& Sink,
                                 const std::function<void()>& BeforeLastPiece) {
  return WriteEntries(ComTyp, encode, compress, Entries, Sink, BeforeLastPiece);
}

bool TzoComTools::WriteComString(AnsiStringView ComTyp, bool encode, bool compress,
                                 std::span<const ComEntry> Entries,
                                 const std::function<bool(AnsiStringView Piece)>& Sink,
                                 const std::function<void()>& BeforeLastPiece) {
  return WriteEntries(ComTyp, encode, compress, Entries, Sink, BeforeLastPiece);
}

// The same test the builders use before writing a plain message.
bool TzoComTools::FitsPlainMessage(AnsiStringView Entry) noexcept { return !BreaksFraming(Entry); }

bool TzoComTools::AddComParam(AnsiStringView Param, AnsiStringView Value, TComRes& ComList) noexcept {
  try {
    AnsiString entry;
    entry.reserve(Param.size() + 1 + Value.size());
    entry.append(Param).append(1, '=').append(Value);
    ComList.push_back(std::move(entry));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TzoComTools::AddObjectComParam(AnsiStringView filename, TComRes& ComList) noexcept {
  try {
    const std::optional<AnsiString> content = LoadFileToString(filename);
    if (!content) return false;
    return AppendObjectEntry(filename, *content, ComList);
  } catch (const std::exception&) {
    return false;
  }
}

bool TzoComTools::AddObjectContentComParam(AnsiStringView filename, AnsiStringView content,
                                           TComRes& ComList) noexcept {
  // Leaves the file alone and names the entry by the same extension rule.
  return AppendObjectEntry(filename, content, ComList);
}

bool TzoComTools::ParseComAnswer(AnsiStringView Request, AnsiString& ComTyp, TComResExt& ComList,
                                 bool ParseParVal) {
  BudgetHold unbounded;
  ComParts parts;
  AnsiString type;
  // Parsed from memory with default options and a default BudgetHold.
  if (!ComParser::Parse(MemorySource(Request), type, parts, ParseParVal, ComParseOptions{}, unbounded)) {
    return false;
  }
  // Large values move over without a copy.
  TComResExt list(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    // The names are read before TakeValue moves the value out of parts.
    const ComPartView part = parts[i];
    list[i].Param = part.Param;
    list[i].OrgParam = part.OrgParam;
    list[i].Value = parts.TakeValue(i);
  }
  ComTyp = std::move(type);
  ComList = std::move(list);
  return true;
}

AnsiString TzoComTools::GetComType(AnsiStringView Request) {
  const std::size_t lt = Request.find('<');
  // For example "<ask >..." gives "ASK"; without "<" the type runs from the first byte up to the
  // first ">".
  const std::size_t start = lt == AnsiStringView::npos ? 0 : lt + 1;
  const std::size_t gt = Request.find('>', start);
  if (gt == AnsiStringView::npos) return {};
  return UpperCaseAnsi(strings_detail::TrimView(Request.substr(start, gt - start)));
}

bool TzoComTools::IsComplete(AnsiStringView Text) noexcept {
  const std::size_t gt = Text.find('>');
  if (gt == AnsiStringView::npos) return false;
  // For "<ASK>...</ASK>" the tag is "ASK" and the body is everything but the final ">", so it ends
  // with "/ASK".
  const AnsiStringView tag = gt >= 1 ? Text.substr(1, gt - 1) : AnsiStringView{};
  const AnsiStringView body = Text.substr(0, Text.size() - 1);
  // Rules out bodies too short to hold "/" plus the tag before body is indexed.
  if (body.size() < tag.size() + 1) return false;
  if (body[body.size() - tag.size() - 1] != '/' || !body.ends_with(tag)) return false;
  return Text.find('<') != AnsiStringView::npos;
}

AnsiString TzoComTools::GetComParam(const TComResExt& ComList, AnsiStringView Param) {
  const TComPart* part = FindPart(ComList, Param, nullptr);
  return part != nullptr ? part->Value : AnsiString{};
}

AnsiString TzoComTools::GetComParamExt(const TComResExt& ComList, AnsiStringView Param,
                                       AnsiStringView Default) {
  const TComPart* part = FindPart(ComList, Param, nullptr);
  return part != nullptr ? part->Value : AnsiString(Default);
}

int32_t TzoComTools::GetComParamId(const TComResExt& ComList, AnsiStringView Param) {
  int32_t index = -1;
  // index is left at -1 when FindPart finds nothing.
  FindPart(ComList, Param, &index);
  return index;
}

uint32_t TzoComTools::GetComParamSize(const TComResExt& ComList, AnsiStringView Param) {
  const TComPart* part = FindPart(ComList, Param, nullptr);
  return part != nullptr ? static_cast<uint32_t>(part->Value.size()) : 0;
}

bool TzoComTools::ComParamExists(const TComResExt& ComList, AnsiStringView Param) {
  const AnsiString upper = UpperCaseAnsi(Param);
  for (const TComPart& part : ComList) {
    // The length check skips upper-casing names that cannot match.
    if (part.Param.size() == upper.size() && UpperCaseAnsi(part.Param) == upper) return true;
  }
  return false;
}

int32_t TzoComTools::GetFreeComParam(const TComResExt& ComList) noexcept {
  for (std::size_t i = 0; i < ComList.size(); ++i) {
    // An empty Param marks an unused slot.
    if (ComList[i].Param.empty()) return static_cast<int32_t>(i);
  }
  return -1;
}

AnsiString TzoComTools::GetComParam(const ComParts& ComList, AnsiStringView Param) {
  // Find returns a negative index when no part matches.
  const int64_t index = ComList.Find(UpperCaseAnsi(Param));
  return index >= 0 ? AnsiString(ComList[static_cast<size_t>(index)].Value) : AnsiString{};
}

int32_t TzoComTools::GetFreeComParam(const ComParts& ComList) noexcept {
  return static_cast<int32_t>(ComList.FirstFree());
}

AnsiString TzoComTools::GetComListParamExt(const TComRes& ComList, AnsiStringView Param,
                                           AnsiStringView Default) {
  const AnsiString upper = UpperCaseAnsi(Param);
  for (const AnsiString& entry : ComList) {
    const std::size_t eq = entry.find('=');
    const AnsiStringView name =
        eq == AnsiString::npos ? AnsiStringView{} : AnsiStringView(entry).substr(0, eq);
    // The stored name is not upper-cased: "USER=bob" matches Param "user", but "user=bob" does
    // not.
    if (name == upper) {
      return eq == AnsiString::npos ? entry : entry.substr(eq + 1);
    }
  }
  return AnsiString(Default);
}

}  // namespace zo
