// zoComTools_fuzz.cpp: libFuzzer target for the tagged protocol's parser, completeness rule and builder.
//
// The input is parsed as a request in both modes; a parse must either fail cleanly, succeed, or raise
// the decompressor's Exception, and read a window at a time, as a request in a spool file is, it must
// give the same. Parsed from a spool file under a memory budget that is nearly used up, with values and
// names sent to the spool file, it must give the same or be refused for its memory, never other bytes,
// also once values held in memory were moved to a spool file to make way for another's buffer; parsed
// into the lean form it holds exactly what it took from the budget.
// The same bytes, cut into parts, must survive a build and a parse.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/system/zoSpool.h"
#include "foundation/text/zoException.h"
#include "host/zoComParser.h"
#include "host/zoComTools.h"

namespace {

// Aborts, naming the line of the check that failed, when condition does not hold.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// The bytes of a request as a spool file holds them: read by position, never at one address.
class NotContiguous final : public zo::ByteSource {
 public:
  explicit NotContiguous(const std::string& bytes) : bytes_(bytes) {}
  [[nodiscard]] uint64_t Size() const noexcept override { return bytes_.Size(); }
  std::size_t ReadAt(uint64_t pos, char* dst, std::size_t n) const override {
    return bytes_.ReadAt(pos, dst, n);
  }

 private:
  zo::MemorySource bytes_;
};

// The type and parts of a parse ("Param|OrgParam|Value" each), spooled values loaded.
std::string Flatten(const zo::AnsiString& type, zo::ComParts& parts) {
  parts.LoadAllSpooled();
  std::string flat = type + "\n";
  for (const zo::ComPartView& part : parts) {
    flat.append(part.Param).append("|").append(part.OrgParam).append("|").append(part.Value).append("\n");
  }
  return flat;
}

// The shape of a memory budget a request is parsed under.
struct BudgetShape {
  uint64_t limit;        // 0: no budget
  uint64_t leftToSpill;  // bytes of the spillable share that others leave free
  uint64_t valueMemory;  // the most bytes of one value kept in memory
  bool lean;             // parsed into the lean form
};

// The same parse from a spool file holding the request, under a budget others have nearly used up:
// values and long names go to the request's own spool file or to the values' one. "refused" when the
// budget cannot hold what must be in memory.
std::string SpooledOutcome(const std::string& request, const BudgetShape& shape) {
  const char* const tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  zo::MemoryBudget none(0);
  zo::SpoolBuffer spooled(&none, [&folder] { return std::make_shared<zo::SpoolFile>(folder); });
  spooled.Append(request);
  zo::MemoryBudget budget(shape.limit);
  zo::BudgetHold others(&budget, true);
  Check(others.Grow(shape.limit / 4 * 3 - std::min(shape.leftToSpill, shape.limit / 4 * 3)));
  zo::ComParseOptions options;
  options.Budget = shape.limit != 0 ? &budget : nullptr;
  options.SpoolFolder = folder;
  options.MaxValueMemory = shape.valueMemory;
  options.Lean = shape.lean;
  // Base64 values past the cap decoded into files of their own, as the daemon has them.
  options.WholeValueFiles = [&folder] {
    return std::make_shared<zo::SpoolFile>(folder, zo::SpoolFile::WholeValue{});
  };
  zo::AnsiString type;
  zo::ComParts parts;
  try {
    zo::BudgetHold hold(options.Budget, false);
    if (!zo::ComParser::Parse(spooled, type, parts, true, options, hold)) return "false";
    if (shape.lean && options.Budget != nullptr) Check(hold.Held() == parts.MemoryBytes());
  } catch (const zo::ComLimitError& error) {
    Check(error.Kind() == zo::ComLimitError::LimitKind::kMemory);
    Check(!shape.lean || error.Needed() > 0);
    return "refused";
  } catch (const zo::Exception&) {
    return "threw";
  }
  const std::string flat = Flatten(type, parts);
  // Values that make way for a large value's buffer, as a handler has them do, read back the same;
  // those of parts whose names have an odd length move here.
  zo::BudgetHold moved(nullptr, false);
  (void)parts.SpoolValues([](zo::AnsiStringView param) { return param.size() % 2 == 1; },
                          std::make_shared<zo::SpoolFile>(folder), moved);
  Check(Flatten(type, parts) == flat);
  return flat;
}

// The parse's verdict, type and parts ("Param|OrgParam|Value" each), or "threw".
std::string Outcome(const std::string& request, bool parseParVal, bool windowed) {
  zo::AnsiString type;
  std::string flat;
  try {
    if (windowed) {
      zo::ComParts parts;
      zo::BudgetHold hold;
      if (!zo::ComParser::Parse(NotContiguous(request), type, parts, parseParVal, zo::ComParseOptions{},
                                hold)) {
        return "false";
      }
      for (const zo::ComPartView& part : parts) {
        flat.append(part.Param).append("|").append(part.OrgParam).append("|").append(part.Value).append("\n");
      }
    } else {
      zo::TComResExt list;
      if (!zo::TzoComTools::ParseComAnswer(request, type, list, parseParVal)) return "false";
      for (const zo::TComPart& part : list)
        flat += part.Param + "|" + part.OrgParam + "|" + part.Value + "\n";
    }
  } catch (const zo::Exception&) {
    return "threw";
  }
  return type + "\n" + flat;
}

void ParseBothWays(const std::string& request) {
  for (const bool parseParVal : {true, false}) {
    zo::AnsiString type = "unchanged";
    zo::TComResExt list;
    try {
      const bool ok = zo::TzoComTools::ParseComAnswer(request, type, list, parseParVal);
      if (!ok) Check(type == "unchanged" && list.empty());
    } catch (const zo::Exception&) {
      Check(parseParVal);  // only decoding raises
      Check(type == "unchanged" && list.empty());
    }
    Check(Outcome(request, parseParVal, true) == Outcome(request, parseParVal, false));
  }
  const std::string inMemory = Outcome(request, true, false);
  static constexpr BudgetShape kShapes[] = {
      {64 * 1024, 0, 64, false},   // no spillable byte left: every name and value past a string's room spools
      {64 * 1024, 40, 16, false},  // a few left: some go, some stay
      {0, 0, 8, false},            // no budget, a tiny value cap
      {64 * 1024, 0, 64, true},    // the lean form, all of it taken at once
  };
  for (const BudgetShape& shape : kShapes) {
    const std::string spooled = SpooledOutcome(request, shape);
    Check(spooled == inMemory || spooled == "refused");
  }
  (void)zo::TzoComTools::IsComplete(request);
  (void)zo::TzoComTools::GetComType(request);
}

// Cuts the bytes into name=value entries at every 0x01 byte and checks the round trip.
void RoundTrip(const std::string& data, bool compress) {
  zo::TComRes entries;
  std::size_t from = 0;
  while (from <= data.size()) {
    std::size_t to = data.find('\x01', from);
    if (to == std::string::npos) to = data.size();
    entries.push_back("p" + std::to_string(entries.size()) + "=" + data.substr(from, to - from));
    from = to + 1;
  }
  zo::TComRes wire = entries;
  const zo::AnsiString message = zo::TzoComTools::BuiltComString("RESULT", true, compress, wire);
  // The message written in pieces is the same.
  const std::vector<zo::AnsiStringView> views(entries.begin(), entries.end());
  zo::AnsiString pieces;
  Check(zo::TzoComTools::WriteComString("RESULT", true, compress, views, [&](zo::AnsiStringView piece) {
    pieces.append(piece);
    return true;
  }));
  Check(pieces == message);
  Check(zo::TzoComTools::IsComplete(message));
  zo::AnsiString type;
  zo::TComResExt parsed;
  Check(zo::TzoComTools::ParseComAnswer(message, type, parsed, true));
  Check(type == "RESULT" && parsed.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Check(parsed[i].OrgParam + "=" + parsed[i].Value == entries[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ParseBothWays(input);
  if (size > 0) RoundTrip(input.substr(1), (data[0] & 1) != 0);
  return 0;
}
