// zoRequestNeeds.h: what the commands do with the parts of a request: which they read into memory, the
// memory they need beside the parts, and the fixed bounds of the buffers they hand values on in (daemon).
// The free functions are stateless and reentrant; a CommandNeeds belongs to one request.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "host/zoComParser.h"
#include "host/zoComParts.h"

namespace zo {
class SecretMask;
}  // namespace zo

namespace zo::daemon {

// The bytes of GETDOCEXT's own data buffer, which DOCID, SAPCONTREP and TECHNAMES go to the archive
// library in (and 305 and 310 answer into).
inline constexpr size_t kGetDocBufferSize = 100'000;

// The parts CREATEDOCEXT and GETDOCEXT hand to the archive library as "NAME=value" in their data buffer.
inline constexpr AnsiStringView kCreateDocExtLibraryParts[] = {
    "ARCHIVE", "INDEX", "SAPDOC", "SAPCONTREP", "TITLE", "CHARSET", "EXTERNALKEY", "LINKDOCID", "LINKFIELD"};
inline constexpr AnsiStringView kGetDocExtLibraryParts[] = {"DOCID", "SAPCONTREP", "TECHNAMES"};

// The parts a command reads into memory; CREATEDOCEXT hands its blobs and index values on from wherever
// they lie.
inline constexpr AnsiStringView kCreateDocExtReadParts[] = {
    "ARCHIVE",   "INDEX",    "SAPDOC",    "SAPCONTREP",       "TITLE", "CHARSET", "EXTERNALKEY", "LINKDOCID",
    "LINKFIELD", "BUSLOGIC", "CREATEPDF", "CONVERSIONSCHEME", "STAMP"};
// USER never matches the empty user table, so GETDOCEXT does not read it.
inline constexpr AnsiStringView kGetDocExtReadParts[] = {"DOCID",     "SAPCONTREP",       "TECHNAMES",
                                                         "CREATEPDF", "CONVERSIONSCHEME", "STAMP"};
inline constexpr AnsiStringView kQueryExtReadParts[] = {"ASSQ", "FULLTEXT", "MAXHITS", "VIEWALIAS"};

// The parts Command (upper-cased) reads into memory; none for a command that reads none.
[[nodiscard]] std::span<const AnsiStringView> ReadParts(AnsiStringView Command) noexcept;

// Whether a part of CREATEDOCEXT is an index value: its name starts with IDX.
[[nodiscard]] bool IsIndexParam(AnsiStringView Param) noexcept;

// The buffer an index value of NameBytes and ValueBytes is handed to a library in: its name, "=", the
// value and a zero byte.
[[nodiscard]] constexpr uint64_t IndexCallBytes(uint64_t NameBytes, uint64_t ValueBytes) noexcept {
  return NameBytes + ValueBytes + 2;
}
// The largest such buffer among the index values of Parts (0 without any).
[[nodiscard]] uint64_t LargestIndexCall(const ComParts& Parts);

// Throws, naming the part and the bound, for the first part of Parts whose text (its name, "=" and
// value) passes the fixed bound of where Command hands it on: an index value GETDOCEXT could not fetch
// again (or, with BusinessLogic, that does not fit the buffer a business logic library is handed it
// in), or a read value that does not fit the library buffer it is written to. No setting lets such a
// part through, so it is refused before memory is taken for it.
void RefuseOverBoundValues(AnsiStringView Command, const ComParts& Parts, const SecretMask& Mask,
                           bool BusinessLogic = false);

// The memory a command's handler takes beside the lean form of its parts (ComParseOptions::Lean): the
// values it reads that lie in the spool file there (longer than ComParts::kSpooledRefBytes), and for
// CREATEDOCEXT the buffer of its largest index value. A value past its fixed bound adds nothing: the
// handler refuses it before it takes memory.
class CommandNeeds final : public ComNeeds {
 public:
  // Command: upper-cased; it must outlive the object.
  explicit CommandNeeds(AnsiStringView Command) noexcept;

  void Part(AnsiStringView ParamHead, uint64_t NameBytes, uint64_t ValueBytes) override;
  [[nodiscard]] uint64_t Bytes() const override { return readBytes_ + largestIndexCall_; }

 private:
  AnsiStringView command_;
  uint64_t readBytes_ = 0;
  uint64_t largestIndexCall_ = 0;
};

}  // namespace zo::daemon
