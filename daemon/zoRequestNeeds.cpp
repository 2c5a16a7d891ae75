// zoRequestNeeds.cpp: the read parts, memory needs and fixed bounds of the commands.
#include "daemon/zoRequestNeeds.h"

#include <algorithm>
#include <optional>

#include "daemon/zoClientLog.h"
#include "daemon/zoLibraryBridge.h"
#include "daemon/zoLibraryCodes.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"

namespace zo::daemon {
namespace {

bool Holds(std::span<const AnsiStringView> names, AnsiStringView name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Where a part's text goes with a fixed size: the most bytes of its name, "=" and value.
struct TextBound {
  uint64_t most;
  const char16_t* refusal;  // the words between the part's name and the sizes
};

constexpr char16_t kUnfetchable[] = u" too large to be fetched again (";
constexpr char16_t kOverBusinessLogicBuffer[] = u" too large for the business logic library's buffer (";
constexpr char16_t kOverArchiveBuffer[] = u" too large for the archive library's buffer (";

// The bound of part Param of Command, when it is handed on somewhere of a fixed size. A buffer holds the
// text and its zero byte.
std::optional<TextBound> BoundOf(AnsiStringView Command, AnsiStringView Param, bool BusinessLogic) {
  constexpr uint64_t kInRequestBuffer = kRequestBufferSize - 1;
  if (Command == "CREATEDOCEXT") {
    if (IsIndexParam(Param)) {
      if (BusinessLogic) return TextBound{kInRequestBuffer, kOverBusinessLogicBuffer};
      return TextBound{static_cast<uint64_t>(kMaxIndexEntrySize), kUnfetchable};
    }
    if (Holds(kCreateDocExtLibraryParts, Param)) return TextBound{kInRequestBuffer, kOverArchiveBuffer};
  } else if (Command == "GETDOCEXT") {
    if (Holds(kGetDocExtLibraryParts, Param)) return TextBound{kGetDocBufferSize - 1, kOverArchiveBuffer};
  } else if (Command == "QUERYEXT") {
    if (Holds(kQueryExtReadParts, Param)) return TextBound{kInRequestBuffer, kOverArchiveBuffer};
  }
  return std::nullopt;
}

}  // namespace

std::span<const AnsiStringView> ReadParts(AnsiStringView Command) noexcept {
  if (Command == "CREATEDOCEXT") return kCreateDocExtReadParts;
  if (Command == "GETDOCEXT") return kGetDocExtReadParts;
  if (Command == "QUERYEXT") return kQueryExtReadParts;
  return {};
}

bool IsIndexParam(AnsiStringView Param) noexcept { return Param.starts_with("IDX"); }

uint64_t LargestIndexCall(const ComParts& Parts) {
  uint64_t largest = 0;
  for (const ComPartView& part : Parts) {
    if (IsIndexParam(part.Param))
      largest = std::max(largest, IndexCallBytes(part.OrgParam.size(), part.ValueSize()));
  }
  return largest;
}

void RefuseOverBoundValues(AnsiStringView Command, const ComParts& Parts, const SecretMask& Mask,
                           bool BusinessLogic) {
  for (const ComPartView& part : Parts) {
    // An empty index value is not handed on.
    if (IsIndexParam(part.Param) && part.ValueSize() == 0) continue;
    const std::optional<TextBound> bound = BoundOf(Command, part.Param, BusinessLogic);
    if (!bound || part.TextSize() <= bound->most) continue;
    const String name = ClientTextForMessage(part.OrgParam, Mask);
    throw Exception((IsIndexParam(part.Param) ? u"index value " + name : name) + bound->refusal +
                    DecimalText(static_cast<int64_t>(part.TextSize())) + u" bytes with its name, at most " +
                    DecimalText(static_cast<int64_t>(bound->most)) + u")");
  }
}

CommandNeeds::CommandNeeds(AnsiStringView Command) noexcept : command_(Command) {}

void CommandNeeds::Part(AnsiStringView ParamHead, uint64_t NameBytes, uint64_t ValueBytes) {
  // A name longer than its head is no read part's; it may still be an index value's.
  const AnsiStringView param = NameBytes == ParamHead.size() ? ParamHead : AnsiStringView();
  const bool index = command_ == "CREATEDOCEXT" && IsIndexParam(ParamHead);
  // A value past its fixed bound is refused before memory is taken for it; an empty index value is not
  // handed on.
  const std::optional<TextBound> bound = BoundOf(command_, index ? ParamHead : param, false);
  if (bound && !(index && ValueBytes == 0) && NameBytes + 1 + ValueBytes > bound->most) return;
  if (Holds(ReadParts(command_), param) && ValueBytes > ComParts::kSpooledRefBytes) readBytes_ += ValueBytes;
  if (index) largestIndexCall_ = std::max(largestIndexCall_, IndexCallBytes(NameBytes, ValueBytes));
}

}  // namespace zo::daemon
