// zoComParser.h: splitting a tagged message into its type and parts, with bounds, from memory or from
// a spool file (host).
// ComParser is stateless and reentrant. TzoComTools::ParseComAnswer is its unbounded in-memory form;
// the daemon parses requests with limits, so that what a request decodes to is counted as it is
// produced and values that do not fit the memory budget go to a spool file.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/system/zoSpool.h"
#include "foundation/text/zoException.h"
#include "host/zoComParts.h"
#include "host/zoMarkFreeRuns.h"

namespace zo {

// A message passed one of the bounds of ComParseOptions. The message text is fixed; Kind and Limit say
// which bound, Type is the message's type when the parser got that far ("" otherwise).
class ComLimitError final : public Exception {
 public:
  enum class LimitKind { kDecoded, kMemory };

  ComLimitError(LimitKind Kind, uint64_t Limit, AnsiString Type, uint64_t Needed = 0)
      : Exception(std::string(Kind == LimitKind::kDecoded ? "message decodes to too many bytes"
                                                          : "message needs too much memory"),
                  "ELimitError"),
        kind_(Kind),
        limit_(Limit),
        type_(std::move(Type)),
        needed_(Needed) {}

  [[nodiscard]] LimitKind Kind() const noexcept { return kind_; }
  [[nodiscard]] uint64_t Limit() const noexcept { return limit_; }
  [[nodiscard]] const AnsiString& Type() const noexcept { return type_; }
  // For kMemory from a lean parse: the bytes of memory the message needs in all (more than Limit when
  // it can never fit); 0 when not known.
  [[nodiscard]] uint64_t Needed() const noexcept { return needed_; }

 private:
  LimitKind kind_;
  uint64_t limit_;
  AnsiString type_;
  uint64_t needed_;
};

// What the receiver of a message needs in memory beside its parts, told part by part by the first pass
// of a lean parse, so that a refusal can say what the message needs in all. Belongs to one parse.
class ComNeeds {
 public:
  // The bytes of a name's start a part is told with.
  static constexpr size_t kNameHead = 64;

  virtual ~ComNeeds() = default;
  // One part: the first kNameHead bytes of its upper-cased name (ParamHead), the name's length (0 for a
  // part without "=") and its value's (a part without "=" has the whole token as its value).
  virtual void Part(AnsiStringView ParamHead, uint64_t NameBytes, uint64_t ValueBytes) = 0;
  // The bytes needed beside the parts, once every part was told.
  [[nodiscard]] virtual uint64_t Bytes() const = 0;

 protected:
  ComNeeds() = default;
  ComNeeds(const ComNeeds&) = default;
  ComNeeds& operator=(const ComNeeds&) = default;
};

// The bounds of one parse and where it puts what does not fit in memory.
struct ComParseOptions {
  // What all parts together may decode to: the bytes that come out of Base64 and inflate (a plain
  // part's own bytes), counted as they are produced. A compressed part whose announced length would
  // pass the bound is refused before it is inflated.
  uint64_t MaxDecodedBytes = std::numeric_limits<uint64_t>::max();
  // The memory budget the parts are kept under; null keeps everything in memory and counts nothing.
  // Values beyond the budget's spillable share go to a spool file; names and the parts' own records
  // must be in memory and a parse that needs more than the budget has fails.
  MemoryBudget* Budget = nullptr;
  // Where the spool file of values is made (needed with a budget or a value cap).
  std::string SpoolFolder;
  // Where the spool file of values comes from instead, when set (a file kept for reuse, say).
  SpoolBuffer::FileProvider SpoolFiles;
  // Where a Base64 value too large for memory goes instead of the spool file of values, when set: a
  // file of its own each (SpoolFile::WholeValue), which a receiver may take over whole rather than copy
  // it. At most ComParser::kWholeValueFiles of one message, so that a message of many such values
  // holds few descriptors; the others go the usual way.
  SpoolBuffer::FileProvider WholeValueFiles;
  // The runs of the message known to hold neither "<" nor ">" (found as it was received), which the
  // search for its tokens steps over instead of reading them; they must be the runs of Text. May be null.
  const MarkFreeRuns* MarkFree = nullptr;
  // The most bytes of one value kept in memory; a larger value goes to the spool file, and a plain
  // value of a message that itself lies in a spool file stays there, as a run of that file.
  uint64_t MaxValueMemory = std::numeric_limits<uint64_t>::max();
  // Parses into the lean form, for when memory is short (with ParseParVal): a first pass measures every
  // part, then exactly the memory the parts need is taken from the budget at once, their records and one
  // block for their names and values (ComParts::LeanBytes: a value longer than
  // ComParts::kSpooledRefBytes lies in the spool file), with room to read their longest name twice
  // (as decoded and upper-cased) until the parse ends. A refusal for memory then says what the message
  // needs in all (ComLimitError::Needed): the parts, and beside them the more of what the parse holds
  // meanwhile (that room and the type's two copies) and what Needs adds for the receiver.
  bool Lean = false;
  // Told every part by a lean parse's first pass; may be null. It must outlive the parse.
  ComNeeds* Needs = nullptr;
};

class ComParser final {
 public:
  // The most values of one message in files of their own (ComParseOptions::WholeValueFiles).
  static constexpr int kWholeValueFiles = 8;

  ComParser() = delete;

  // Splits Text like TzoComTools::ParseComAnswer (same tokens, flags, decoding and results). Returns
  // false, leaving ComTyp and ComList as they were, for a text that is not a message; throws the
  // decoder's Exception for a damaged compressed part and ComLimitError for a passed bound, leaving
  // them as they were too. The memory the parts keep (their records, names and values in memory) is
  // taken from the budget before it is allocated and added to Hold (a hold on Options.Budget) on
  // success; a part whose value lies in a spool file has its SpooledValue set and an empty Value.
  // Runs in time linear in Text's size: reads it twice (three times when it has more than a few
  // thousand tokens, once more for a lean parse), a window at a time.
  static bool Parse(const ByteSource& Text, AnsiString& ComTyp, ComParts& ComList, bool ParseParVal,
                    const ComParseOptions& Options, BudgetHold& Hold);
};

}  // namespace zo
