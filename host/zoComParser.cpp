// zoComParser.cpp: the tokeniser, the flags and the part decoder of the tagged protocol, reading the
// message piece by piece: a first pass finds the tokens, the type, the closing token and the flags, a
// second decodes each part through Base64 and inflate into its name and value.
#include "host/zoComParser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/system/zoBase64.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoStringCompression.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

constexpr uint64_t kNone = UINT64_MAX;
// Bytes of the message read at a time by each finder.
constexpr size_t kWindowBytes = 64 * 1024;
// Bytes of a token handed to the decoder at a time. A value decoded into a file of its own is written
// a piece at a time: with pieces of 48 KiB a 1 MB blob took some 5 % longer to archive.
constexpr size_t kPieceBytes = 128 * 1024;
// Trimmed truth words are short; a longer flag value is no truth word.
constexpr size_t kLongestTruthValue = 16;

struct Range {
  uint64_t start = 0;
  uint64_t length = 0;
};

// Finds one byte value forward through a source: memchr over memory, or over a window read at a
// time from a file, stepping over the runs Skip (when set) knows to hold no c. Searches from positions
// that only grow read each byte once.
class ByteFinder {
 public:
  ByteFinder(const ByteSource& source, char c, const MarkFreeRuns* skip = nullptr)
      : source_(source), whole_(source.Contiguous()), c_(c), skip_(skip) {}

  // The position of the first c at or after from and before until; kNone when there is none.
  uint64_t Find(uint64_t from, uint64_t until = kNone) {
    const uint64_t size = std::min(source_.Size(), until);
    if (whole_ != nullptr) {
      if (from >= size) return kNone;
      const void* hit = std::memchr(whole_ + from, c_, static_cast<size_t>(size - from));
      return hit == nullptr ? kNone : static_cast<uint64_t>(static_cast<const char*>(hit) - whole_);
    }
    while (from < size) {
      if (skip_ != nullptr && (from = skip_->SkipFrom(from)) >= size) break;
      if (from < start_ || from >= start_ + filled_) Fill(from);
      const size_t offset = static_cast<size_t>(from - start_);
      const size_t length = static_cast<size_t>(std::min<uint64_t>(filled_ - offset, size - from));
      const void* hit = std::memchr(window_.get() + offset, c_, length);
      if (hit != nullptr)
        return start_ + static_cast<uint64_t>(static_cast<const char*>(hit) - window_.get());
      from = start_ + filled_;
    }
    return kNone;
  }

 private:
  void Fill(uint64_t from) {
    if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kWindowBytes);
    start_ = from;
    filled_ = source_.ReadAt(from, window_.get(), kWindowBytes);
    if (filled_ == 0) ThrowSourceEnded();
  }

  const ByteSource& source_;
  const char* const whole_;
  const char c_;
  const MarkFreeRuns* const skip_;
  std::unique_ptr<char[]> window_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

// The non-empty tokens of a message in order. Each round drops the text up to and with the next "<"
// (when one is left) and takes the text up to the next ">"; a ">" standing before that "<" is skipped
// with the text around it.
class Tokenizer {
 public:
  Tokenizer(const ByteSource& source, const MarkFreeRuns* markFree)
      : gt_(source, '>', markFree), lt_(source, '<', markFree) {
    nextLt_ = lt_.Find(0);
  }

  bool Next(Range& token) {
    for (;;) {
      const uint64_t gt = gt_.Find(pos_);
      if (gt == kNone) return false;
      if (nextLt_ != kNone && nextLt_ < pos_) nextLt_ = lt_.Find(pos_);
      if (nextLt_ != kNone) pos_ = nextLt_ + 1;
      const uint64_t end = gt >= pos_ ? gt : gt_.Find(pos_);
      if (end == kNone) return false;  // the last "<" opens a token that never closes
      token = {pos_, end - pos_};
      pos_ = end + 1;
      if (token.length > 0) return true;
    }
  }

 private:
  ByteFinder gt_;
  ByteFinder lt_;
  uint64_t pos_ = 0;
  uint64_t nextLt_ = kNone;
};

// Views of short runs of a message, which come in order: the bytes themselves when the message is in
// memory, else a window read from its file, moved on when a run lies beyond it.
class RunReader {
 public:
  // The longest run View serves.
  static constexpr uint64_t kLongestRun = kWindowBytes;

  explicit RunReader(const ByteSource& source) : source_(source), whole_(source.Contiguous()) {}

  // Requires: range.length <= kLongestRun.
  AnsiStringView View(Range range) {
    if (whole_ != nullptr) return {whole_ + range.start, static_cast<size_t>(range.length)};
    if (range.start < start_ || range.start + range.length > start_ + filled_) {
      if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kWindowBytes);
      start_ = range.start;
      filled_ = source_.ReadAt(start_, window_.get(), kWindowBytes);
      if (filled_ < range.length) ThrowSourceEnded();
    }
    return {window_.get() + (range.start - start_), static_cast<size_t>(range.length)};
  }

 private:
  const ByteSource& source_;
  const char* const whole_;
  std::unique_ptr<char[]> window_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

// Calls f with the bytes of a range, one piece at a time.
template <class F>
void ForEachPiece(const ByteSource& source, Range range, std::string& scratch, F&& f) {
  source.ForEachPiece(range.start, range.length, kPieceBytes, scratch, std::forward<F>(f));
}

// The same, from the run window when the range is short, so that the parts of a message in a spool
// file cost no read of the file each.
template <class F>
void ForEachPiece(RunReader& runs, const ByteSource& source, Range range, std::string& scratch, F&& f) {
  if (range.length > RunReader::kLongestRun) {
    ForEachPiece(source, range, scratch, std::forward<F>(f));
    return;
  }
  for (AnsiStringView bytes = runs.View(range); !bytes.empty();
       bytes.remove_prefix(std::min(bytes.size(), kPieceBytes))) {
    f(bytes.substr(0, kPieceBytes));
  }
}

AnsiString ReadRange(const ByteSource& source, Range range) {
  AnsiString bytes(static_cast<size_t>(range.length), '\0');
  if (source.ReadAt(range.start, bytes.data(), bytes.size()) != bytes.size()) ThrowSourceEnded();
  return bytes;
}

enum class FlagKind { kNone, kEncoded, kCompressed };

// True when the bytes of range, trimmed of codes up to the blank, are a truth word.
bool IsTruthValue(RunReader& runs, const ByteSource& source, Range range, std::string& scratch) {
  uint64_t first = kNone;
  uint64_t last = 0;
  uint64_t at = range.start;
  bool tooLong = false;
  ForEachPiece(runs, source, range, scratch, [&](AnsiStringView piece) {
    for (size_t i = 0; i < piece.size() && !tooLong; ++i) {
      if (strings_detail::IsTrimmed(piece[i])) continue;
      if (first == kNone) first = at + i;
      last = at + i;
      tooLong = last - first >= kLongestTruthValue;
    }
    at += piece.size();
  });
  if (first == kNone || tooLong) return false;
  return TzoConversion::StrToBool(AnsiToString(runs.View({first, last - first + 1})));
}

// Reads a token as an "enc" or "comp" flag (names and values compared lower-cased; the name is the
// text before the first "=", three or four bytes long). Every token of a message without flags is
// looked at, so its head comes from the run window, not from a read of its own.
FlagKind ReadFlag(RunReader& runs, const ByteSource& source, Range token, bool& value, std::string& scratch) {
  const AnsiStringView head = runs.View({token.start, std::min<uint64_t>(token.length, 5)});
  const size_t eq = head.find('=');
  if (eq != 3 && eq != 4) return FlagKind::kNone;
  const AnsiString name = LowerCaseAnsi(head.substr(0, eq));
  const Range rest{token.start + eq + 1, token.length - eq - 1};
  if (name == "enc") {
    value = rest.length == 4 && LowerCaseAnsi(runs.View(rest)) == "mime";
    return FlagKind::kEncoded;
  }
  if (name == "comp") {
    value = IsTruthValue(runs, source, rest, scratch);
    return FlagKind::kCompressed;
  }
  return FlagKind::kNone;
}

// Tokens the first pass keeps, so that later passes need not search the message again.
constexpr size_t kRecordedTokens = 4096;

// What the first pass learns: the tokens (all of them when few enough), the type, the closing token
// and the flags.
struct MessageShape {
  uint64_t tokens = 0;
  Range first;
  Range last;
  std::array<uint64_t, 2> flagTokens = {kNone, kNone};
  bool encoded = false;
  bool compressed = false;
  std::vector<Range> recorded;  // every token when tokens <= kRecordedTokens, else empty
  const MarkFreeRuns* markFree = nullptr;  // what the searches for tokens may step over

  // True for the tokens that are parts: all but the type, the closing token and the flags.
  [[nodiscard]] bool IsPart(uint64_t index) const noexcept {
    return index != 0 && index + 1 != tokens && index != flagTokens[0] && index != flagTokens[1];
  }
};

MessageShape Survey(const ByteSource& text, const MarkFreeRuns* markFree, bool parseParVal,
                    std::string& scratch) {
  MessageShape shape;
  shape.markFree = markFree;
  Tokenizer tokens(text, markFree);
  RunReader runs(text);
  Range token;
  int flags = 0;
  while (tokens.Next(token)) {
    if (shape.tokens == 0) {
      shape.first = token;
    } else if (parseParVal && flags < 2) {
      // A message made by the builder has its flags first, so no part is ever examined. A repeated
      // flag counts twice and the later one wins.
      bool value = false;
      const FlagKind kind = ReadFlag(runs, text, token, value, scratch);
      if (kind != FlagKind::kNone) {
        (kind == FlagKind::kEncoded ? shape.encoded : shape.compressed) = value;
        shape.flagTokens[flags++] = shape.tokens;
      }
    }
    if (shape.tokens < kRecordedTokens) shape.recorded.push_back(token);
    shape.last = token;
    ++shape.tokens;
  }
  if (shape.tokens > kRecordedTokens) std::vector<Range>().swap(shape.recorded);
  return shape;
}

// Calls f(token) for each part of the message, from the first pass's record when it holds
// every token, else by searching the message again.
template <class F>
void ForEachPart(const ByteSource& text, const MessageShape& shape, F&& f) {
  if (!shape.recorded.empty()) {
    for (uint64_t index = 0; index < shape.recorded.size(); ++index) {
      if (shape.IsPart(index)) f(shape.recorded[index]);
    }
    return;
  }
  Tokenizer tokens(text, shape.markFree);
  Range token;
  for (uint64_t index = 0; tokens.Next(token); ++index) {
    if (shape.IsPart(index)) f(token);
  }
}

// Values in memory up to this size are copied in among the parts' names; larger ones are taken over
// as they were decoded, without a copy.
constexpr uint64_t kCopiedValueBytes = 4096;

// The decoding of the parts of one message: counts what they decode to, keeps names, records and
// small values in the parts' blocks under the budget, larger values in memory or in a spool file.
// Names and records must be in memory; values only may be, so they take the budget's share of bytes
// that could go to a file and leave the rest for the names: past that share every form of a value
// goes to the spool file, and a message is refused for memory only when its names and records do not
// fit. A lean parse takes exactly what the parts need at once instead (PrepareLean).
class PartDecoder {
 public:
  // Lean: the parse is lean (Options.Lean and values split); PrepareLean must then run first.
  PartDecoder(const ByteSource& text, const ComParseOptions& options, const AnsiString& type, bool lean)
      : text_(text),
        options_(options),
        type_(type),
        lean_(lean),
        hold_(options.Budget, false),
        valueHold_(options.Budget, true),
        runs_(text),
        equals_(text, '=') {}

  // Takes the memory of Count records from the budget and makes room for them.
  void ReserveParts(uint64_t count, ComParts& parts) {
    if (count > std::numeric_limits<size_t>::max() / ComParts::kRecordBytes)
      Refuse(ComLimitError::LimitKind::kMemory);
    Require(ComParts::RecordBytesFor(static_cast<size_t>(count)));
    parts.Reserve(static_cast<size_t>(count));
  }

  // For a lean parse: measures every part, then takes from the budget the records, the one block of
  // names and values and the room to read the longest name, and reserves them in Parts; refuses the
  // message, saying what it needs in all (Held: what the parse already holds besides), when the budget
  // cannot grant that or the message with what Needs adds could never fit.
  void PrepareLean(const MessageShape& shape, uint64_t held, ComParts& parts) {
    uint64_t count = 0;
    uint64_t room = 0;
    uint64_t longestName = 0;
    ForEachPart(text_, shape, [&](Range token) {
      const PartSize size = MeasurePart(token, shape.encoded, shape.compressed);
      if (options_.Needs != nullptr) options_.Needs->Part(size.paramHead, size.nameBytes, size.valueBytes);
      ++count;
      room += ComParts::LeanBytes(size.nameBytes * (size.paramStored ? 2 : 1), size.valueBytes);
      longestName = std::max(longestName, size.nameBytes);
    });
    decoded_ = 0;  // the parts are counted again as they are decoded
    if (count > std::numeric_limits<size_t>::max() / ComParts::kRecordBytes)
      Refuse(ComLimitError::LimitKind::kMemory);
    longestName_ = longestName;
    reading_ = 2 * longestName;
    const uint64_t kept =
        ComParts::RecordBytesFor(static_cast<size_t>(count)) + (room > 0 ? ComParts::BlockBytesFor(room) : 0);
    // What is held while the parts are read goes before the receiver takes what it needs beside them.
    const uint64_t beside = options_.Needs != nullptr ? options_.Needs->Bytes() : 0;
    const uint64_t needed = kept + std::max(held + reading_, beside);
    const uint64_t limit = options_.Budget != nullptr ? options_.Budget->Limit() : kNone;
    if (needed > limit || !hold_.Grow(kept + reading_)) Refuse(ComLimitError::LimitKind::kMemory, needed);
    parts.Reserve(static_cast<size_t>(count));
    parts.ReserveRoom(room);
  }

  void Decode(Range token, bool encoded, bool compressed, ComParts& parts) {
    if (!encoded && !compressed) {
      bool refused = false;
      if (token.length <= std::min(RunReader::kLongestRun, lean_ ? kNone : options_.MaxValueMemory)) {
        const AnsiStringView bytes = runs_.View(token);
        const size_t eq = bytes.find('=');
        const AnsiStringView orgParam = eq == AnsiStringView::npos ? AnsiStringView() : bytes.substr(0, eq);
        const AnsiStringView value = eq == AnsiStringView::npos ? bytes : bytes.substr(eq + 1);
        if (lean_ ? value.size() <= ComParts::kSpooledRefBytes
                  : TryCopy(UpperCaseAnsi(orgParam), orgParam, value, parts)) {
          if (lean_) parts.Add(UpperCaseAnsi(orgParam), orgParam, value);
          Count(bytes.size());
          return;
        }
        // No memory for the value among the names: it stays where it lies in a spooled message, else
        // the general way puts it in a spool file.
        refused = true;
      }
      if ((refused || lean_ || token.length > options_.MaxValueMemory) && KeepPlainRun(token, parts)) return;
    }
    // A lean parse took the memory for the part already: its buffers count nothing, and its value stays
    // in memory only as long as the parts keep it among the names.
    MemoryBudget* const budget = lean_ ? nullptr : options_.Budget;
    SpoolBuffer name(budget, Files());
    // The room a lean parse took for reading a name holds the longest one, and no more.
    if (lean_) name.SetMemoryCap(longestName_);
    // A Base64 value that cannot be in memory in any case (the room reserved for it below moves it to
    // a file at once) may have a file of its own.
    const bool whole =
        encoded && !compressed && !lean_ && Base64Decoder::MaxOutput(token.length) > options_.MaxValueMemory;
    SpoolBuffer value(budget, whole ? WholeValueFiles() : Files());
    value.SetMemoryCap(lean_ ? ComParts::kSpooledRefBytes : options_.MaxValueMemory);
    // A plain or Base64 part decodes to at most its own bytes: room for them at once, not by doubling (a
    // lean parse keeps no more than a few bytes of it, which its name may leave).
    if (!compressed && !lean_) value.Reserve(encoded ? Base64Decoder::MaxOutput(token.length) : token.length);
    bool split = false;
    bool nameless = false;
    DecodeToken(token, encoded, compressed, [&](AnsiStringView bytes) {
      if (nameless) return;
      if (!split) {
        const size_t eq = bytes.find('=');
        const AnsiStringView head = bytes.substr(0, eq);
        // A lean parse measured every name: a part whose name would pass the longest has none (the first
        // pass found no "=" in it), so its bytes are not kept as one.
        if (lean_ && name.Size() + head.size() > longestName_) {
          nameless = true;
          return;
        }
        name.Append(head);
        if (eq == AnsiStringView::npos) return;
        split = true;
        bytes.remove_prefix(eq + 1);
      }
      value.Append(bytes);
    });

    if (!split) {
      // No "=": no name, and the value is the part as it stood in the message, before decoding.
      name.Clear();
      value.Clear();
      value.Reserve(token.length);
      ForEachPiece(runs_, text_, token, scratch_, [&](AnsiStringView piece) { value.Append(piece); });
      AddPart(AnsiStringView(), AnsiStringView(), value, parts);
      return;
    }
    // The name must be in memory; one the budget sent to the spool file is read back for the copy.
    BudgetHold nameHold(options_.Budget, false);
    AnsiString spooledName;
    if (name.Spooled()) {
      if (!nameHold.Grow(name.Size())) Refuse(ComLimitError::LimitKind::kMemory);
      spooledName = name.Slice().Read();
    }
    const AnsiStringView orgParam =
        name.Spooled() ? AnsiStringView(spooledName) : AnsiStringView(name.Contiguous(), name.Size());
    AddPart(UpperCaseAnsi(orgParam), orgParam, value, parts);
  }

  // Refuses the message when its parts say they decode to more than the bound, before any is
  // decoded: a plain part by its bytes, a compressed one by the length its form announces (the count
  // while decoding still holds each to what really comes out). Base64 parts are counted as they decode.
  void Measure(const MessageShape& shape) {
    const bool unbounded = options_.MaxDecodedBytes == std::numeric_limits<uint64_t>::max();
    if ((!shape.compressed && shape.encoded) || unbounded) return;
    uint64_t total = 0;
    ForEachPart(text_, shape, [&](Range token) {
      const uint64_t size = shape.compressed ? AnnouncedLength(token, shape.encoded) : token.length;
      total += std::min(size, options_.MaxDecodedBytes);
      if (total > options_.MaxDecodedBytes) Refuse(ComLimitError::LimitKind::kDecoded);
    });
  }

  // The part of a message read without decoding: named by its index, the token as its value.
  void Keep(Range token, uint64_t index, ComParts& parts) {
    const AnsiString param = std::to_string(index);
    if (token.length <= RunReader::kLongestRun) {
      const AnsiStringView bytes = runs_.View(token);
      if (TryCopy(param, AnsiStringView(), bytes, parts)) {
        Count(bytes.size());
        return;
      }
    }
    SpoolBuffer value(options_.Budget, Files());
    value.Reserve(token.length);
    ForEachPiece(text_, token, scratch_, [&](AnsiStringView piece) {
      Count(piece.size());
      value.Append(piece);
    });
    AddPart(param, AnsiStringView(), value, parts);
  }

  // Hands what the parts keep to Into (a lean parse gives the room for reading names back first).
  // Requires: Into holds from the same budget.
  void HandOver(BudgetHold& Into) noexcept {
    hold_.Shrink(reading_);
    Into.Absorb(std::move(hold_));
    Into.Absorb(std::move(valueHold_));
  }

 private:
  // Bytes of a token read to find the length of its compressed form.
  static constexpr size_t kHeaderProbe = 4096;

  // The length the compressed form of a part announces; 0 when it cannot be read (decoding then
  // raises the error).
  uint64_t AnnouncedLength(Range token, bool encoded) {
    struct LengthRead {
      uint64_t length;
    };
    static_assert(kHeaderProbe <= RunReader::kLongestRun);
    AnsiString probe(runs_.View({token.start, std::min<uint64_t>(token.length, kHeaderProbe)}));
    if (encoded) {
      Base64Decoder base64;
      AnsiString decoded(Base64Decoder::MaxOutput(probe.size()), '\0');
      decoded.resize(base64.Decode(probe, decoded.data()));
      probe = std::move(decoded);
    }
    try {
      StringDecompressor header([](uint64_t length) { throw LengthRead{length}; });
      header.Feed(probe, [](AnsiStringView) {});
    } catch (const LengthRead& read) {
      return read.length;
    } catch (const Exception&) {  // NOLINT(bugprone-empty-catch): a damaged form is reported by decoding
    }
    return 0;
  }

  // The sizes of one part, as a lean parse's first pass learns them.
  struct PartSize {
    AnsiString paramHead;  // the first ComNeeds::kNameHead bytes of the upper-cased name
    uint64_t nameBytes = 0;
    bool paramStored = false;  // upper-casing changes the name, so both are kept
    uint64_t valueBytes = 0;
  };

  // Adds a piece of a part's name to what is known of it.
  static void NoteName(AnsiStringView piece, PartSize& size) {
    const AnsiString upper = UpperCaseAnsi(piece);
    size.paramStored = size.paramStored || upper != piece;
    if (size.paramHead.size() < ComNeeds::kNameHead)
      size.paramHead.append(AnsiStringView(upper).substr(0, ComNeeds::kNameHead - size.paramHead.size()));
    size.nameBytes += piece.size();
  }

  // The sizes of a part, decoded as Decode decodes it and counted the same, without keeping its bytes.
  PartSize MeasurePart(Range token, bool encoded, bool compressed) {
    PartSize size;
    if (!encoded && !compressed) {
      Count(token.length);
      uint64_t eq = kNone;
      if (token.length <= RunReader::kLongestRun) {
        const size_t at = runs_.View(token).find('=');
        if (at != AnsiStringView::npos) eq = token.start + at;
      } else {
        eq = equals_.Find(token.start, token.start + token.length);
      }
      if (eq == kNone) {
        size.valueBytes = token.length;
        return size;
      }
      ForEachPiece(runs_, text_, {token.start, eq - token.start}, scratch_,
                   [&size](AnsiStringView piece) { NoteName(piece, size); });
      size.valueBytes = token.start + token.length - eq - 1;
      return size;
    }
    bool split = false;
    DecodeToken(token, encoded, compressed, [&](AnsiStringView bytes) {
      if (!split) {
        const size_t eq = bytes.find('=');
        NoteName(bytes.substr(0, eq), size);
        if (eq == AnsiStringView::npos) return;
        split = true;
        bytes.remove_prefix(eq + 1);
      }
      size.valueBytes += bytes.size();
    });
    if (!split) size = PartSize{{}, 0, false, token.length};  // no name: the token as it stood
    return size;
  }

  // Calls f with the bytes a part decodes to, a piece at a time, each counted against the bound.
  template <class F>
  void DecodeToken(Range token, bool encoded, bool compressed, F&& f) {
    const auto counted = [&](AnsiStringView bytes) {
      Count(bytes.size());
      f(bytes);
    };
    std::optional<StringDecompressor> inflater;
    if (compressed) {
      inflater.emplace([this](uint64_t length) {
        if (length > StringCompression::kMaxDecompressedSize) throw Exception(std::string("data error"));
        if (length > options_.MaxDecodedBytes - decoded_) Refuse(ComLimitError::LimitKind::kDecoded);
      });
    }
    const StringDecompressor::Sink countedSink = counted;
    const auto afterBase64 = [&](AnsiStringView bytes) {
      if (inflater) {
        inflater->Feed(bytes, countedSink);
      } else {
        counted(bytes);
      }
    };
    Base64Decoder base64;
    if (!pieceOut_) pieceOut_ = std::make_unique_for_overwrite<char[]>(Base64Decoder::MaxOutput(kPieceBytes));
    char* const decoded = pieceOut_.get();
    ForEachPiece(runs_, text_, token, scratch_, [&](AnsiStringView piece) {
      if (encoded) {
        afterBase64(AnsiStringView(decoded, base64.Decode(piece, decoded)));
      } else {
        afterBase64(piece);
      }
    });
    if (encoded) afterBase64(AnsiStringView(decoded, base64.Finish(decoded)));
    if (inflater) inflater->Finish();
  }

  // Copies a part in among the names when the budget's share for values grants the memory that takes;
  // false, with nothing done, when it does not.
  bool TryCopy(AnsiStringView param, AnsiStringView orgParam, AnsiStringView value, ComParts& parts) {
    if (!valueHold_.Grow(parts.GrowthFor(ComParts::CopiedBytes(param, orgParam, value.size())))) return false;
    parts.Add(param, orgParam, value);
    return true;
  }

  // Takes the memory the names of a part with a value held apart need among the others (and where a
  // spooled value lies), or refuses the message: the next block of the doubling when the budget grants
  // it, else a block just large enough for them. A lean parse took it already.
  void RequireName(AnsiStringView param, AnsiStringView orgParam, bool spooled, ComParts& parts) {
    if (lean_) return;
    if (!parts.TakeRoom(param, orgParam, spooled ? ComParts::kSpooledRefBytes : 0, hold_))
      Refuse(ComLimitError::LimitKind::kMemory);
  }

  // Adds a part with a decoded value: a small one copied, a larger one taken over with its budget
  // share, a spooled one as its run of the spool file. A small value the budget has no room for among
  // the names goes to the spool file too: only the names must be in memory. A lean parse copies what
  // stayed in memory and took the room for it already.
  void AddPart(AnsiStringView param, AnsiStringView orgParam, SpoolBuffer& value, ComParts& parts) {
    if (lean_) {
      if (value.Spooled()) {
        parts.AddSpooled(param, orgParam, value.Slice());
      } else {
        parts.Add(param, orgParam, AnsiStringView(value.Contiguous(), static_cast<size_t>(value.Size())));
      }
      return;
    }
    const bool small = !value.Spooled() && value.Size() <= kCopiedValueBytes;
    const bool copied =
        small && valueHold_.Grow(parts.GrowthFor(ComParts::CopiedBytes(param, orgParam, value.Size())));
    if (small && !copied) value.Spool();
    if (!copied) RequireName(param, orgParam, value.Spooled(), parts);
    if (copied) {
      parts.Add(param, orgParam, AnsiStringView(value.Contiguous(), static_cast<size_t>(value.Size())));
    } else if (value.Spooled()) {
      parts.AddSpooled(param, orgParam, value.Slice());
    } else {
      parts.AddTaken(param, orgParam, value.TakeMemory(valueHold_));
    }
  }

  // A plain value that memory does not take (too large, or past the budget's share, or in a lean parse
  // longer than where it lies) whose bytes lie in the message's own spool file becomes a run of that
  // file, without a copy. False, with nothing done, when the message is in memory, the token has no "="
  // or a lean parse keeps the value among the names.
  bool KeepPlainRun(Range token, ComParts& parts) {
    if (!text_.SliceOf(token.start, token.length)) return false;
    const uint64_t eq = equals_.Find(token.start, token.start + token.length);
    if (eq == kNone) return false;
    if (lean_ && token.start + token.length - eq - 1 <= ComParts::kSpooledRefBytes) return false;
    Count(token.length);
    const Range name{token.start, eq - token.start};
    if (!lean_ && !hold_.Grow(name.length)) Refuse(ComLimitError::LimitKind::kMemory);
    const AnsiString orgParam =
        name.length <= RunReader::kLongestRun ? AnsiString(runs_.View(name)) : ReadRange(text_, name);
    if (!lean_) hold_.Shrink(name.length);
    const AnsiString param = UpperCaseAnsi(orgParam);
    RequireName(param, orgParam, true, parts);
    parts.AddSpooled(param, orgParam, text_.SliceOf(eq + 1, token.start + token.length - eq - 1));
    return true;
  }

  // Memory that must be had: taken from the budget or the message is refused.
  void Require(uint64_t bytes) {
    if (!hold_.Grow(bytes)) Refuse(ComLimitError::LimitKind::kMemory);
  }

  void Count(uint64_t bytes) {
    if (bytes > options_.MaxDecodedBytes - decoded_) Refuse(ComLimitError::LimitKind::kDecoded);
    decoded_ += bytes;
  }

  [[noreturn]] void Refuse(ComLimitError::LimitKind kind, uint64_t needed = 0) const {
    const uint64_t limit = kind == ComLimitError::LimitKind::kDecoded
                               ? options_.MaxDecodedBytes
                               : (options_.Budget != nullptr ? options_.Budget->Limit() : 0);
    throw ComLimitError(kind, limit, type_, needed);
  }

  // The one spool file of this message's values, made on first need.
  SpoolBuffer::FileProvider Files() {
    return [this] {
      if (!spool_) {
        spool_ =
            options_.SpoolFiles ? options_.SpoolFiles() : std::make_shared<SpoolFile>(options_.SpoolFolder);
      }
      return spool_;
    };
  }

  // A file of its own for one value while the message has had fewer than kWholeValueFiles, else the
  // spool file of its values.
  SpoolBuffer::FileProvider WholeValueFiles() {
    if (!options_.WholeValueFiles || wholeValueFiles_ >= ComParser::kWholeValueFiles) return Files();
    ++wholeValueFiles_;
    return options_.WholeValueFiles;
  }

  const ByteSource& text_;
  const ComParseOptions& options_;
  const AnsiString& type_;
  const bool lean_;
  int wholeValueFiles_ = 0;
  BudgetHold hold_;       // names and records
  BudgetHold valueHold_;  // values in memory
  RunReader runs_;
  ByteFinder equals_;  // the "=" of long plain tokens, which come in order
  uint64_t decoded_ = 0;
  uint64_t longestName_ = 0;  // a lean parse's longest name
  uint64_t reading_ = 0;      // the room of a lean parse for reading names
  std::shared_ptr<SpoolFile> spool_;
  std::string scratch_;
  std::unique_ptr<char[]> pieceOut_;  // what one piece of a Base64 token decodes to
};

}  // namespace

bool ComParser::Parse(const ByteSource& Text, AnsiString& ComTyp, ComParts& ComList, bool ParseParVal,
                      const ComParseOptions& Options, BudgetHold& Hold) {
  std::string scratch;
  const MessageShape shape = Survey(Text, Options.MarkFree, ParseParVal, scratch);
  if (shape.tokens < 2) return false;
  // Casing keeps the length, so a closing token of another length never matches.
  if (shape.last.length != shape.first.length + 1) return false;
  // Only a parse that splits values is lean: the first pass measures the names and values it keeps.
  const bool lean = Options.Lean && ParseParVal;
  BudgetHold typeHold(Options.Budget, false);
  if (!typeHold.Grow(2 * shape.last.length)) {
    throw ComLimitError(ComLimitError::LimitKind::kMemory, Options.Budget->Limit(), AnsiString(),
                        lean ? 2 * shape.last.length : 0);
  }
  AnsiString type = UpperCaseAnsi(ReadRange(Text, shape.first));
  const AnsiString closing = ReadRange(Text, shape.last);
  if (closing.front() != '/' || UpperCaseAnsi(AnsiStringView(closing).substr(1)) != type) return false;

  // Built aside and handed over at the end, so a failure leaves the outputs as they were.
  PartDecoder decoder(Text, Options, type, lean);
  if (ParseParVal) decoder.Measure(shape);
  const uint64_t flags = std::count_if(shape.flagTokens.begin(), shape.flagTokens.end(),
                                       [](uint64_t index) { return index != kNone; });
  ComParts parts;
  if (lean) {
    decoder.PrepareLean(shape, typeHold.Held(), parts);
  } else {
    decoder.ReserveParts(shape.tokens - 2 - flags, parts);
  }
  ForEachPart(Text, shape, [&](Range token) {
    if (ParseParVal) {
      decoder.Decode(token, shape.encoded, shape.compressed, parts);
    } else {
      decoder.Keep(token, parts.size(), parts);
    }
  });
  ComTyp = std::move(type);
  ComList = std::move(parts);
  decoder.HandOver(Hold);
  return true;
}

}  // namespace zo
