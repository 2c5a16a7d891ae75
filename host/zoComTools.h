// zoComTools.h: building and parsing messages of the tagged text protocol (host).
// TzoComTools is stateless and reentrant: every operation is class-level and may run on any thread.
//
// A message is "<TYPE><enc=mime|none><comp=true|false><part>...<part></TYPE>" in 8-bit text. A part is
// name "=" value, optionally zlib-compressed (StringCompression form) and then Base64-encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/text/zoText.h"
#include "host/zoComClient.h"
#include "host/zoComParts.h"

namespace zo {

// The parts of a message being built: each entry is name "=" value (the builder never looks inside).
using TComRes = std::vector<AnsiString>;

// One part of a parsed message.
struct TComPart {
  AnsiString Param;     // the name, upper-cased
  AnsiString OrgParam;  // the name as it stood in the message
  AnsiString Value;     // the value, decoded and inflated
};

// A parsed message; its type is returned beside it.
using TComResExt = std::vector<TComPart>;

// One entry of a message being written: its text, or a part whose OrgParam "=" value is the entry,
// written from wherever the value lies.
using ComEntry = std::variant<AnsiStringView, ComPartView>;

// Raised by BuiltComString for a plain part that would break the framing.
inline constexpr std::string_view kMsgPlainPartFraming = "invalid character in plain part";

// AskServer and the server-list operations come from ComClient.
class TzoComTools final : public ComClient {
 public:
  TzoComTools() = delete;

  // Building.

  // Returns the message "<" ComTyp ">" + the flag tokens + one "<" entry ">" per entry + "</" ComTyp ">".
  // compress implies encode. Every entry of ComList is replaced by its wire form (compressed, then
  // Base64 without line breaks); callers do not reuse the list. ComTyp is written unchanged.
  // Throws Exception(kMsgPlainPartFraming), leaving ComList untouched, when a plain (unencoded)
  // entry holds "<", ">" or a zero byte; throws the compressor's errors.
  [[nodiscard]] static AnsiString BuiltComString(AnsiStringView ComTyp, bool encode, bool compress,
                                                 TComRes& ComList);
  // Bytes WriteComString hands to its sink at a time (the last piece may be shorter).
  static constexpr size_t kComPieceBytes = 64 * 1024;
  // Writes the message BuiltComString builds of Entries to Sink, kComPieceBytes at a time, encoding each
  // entry as it goes: no encoded copy of a whole entry nor of the message is made (a compressed entry is
  // compressed whole first). Entries stay as they are. BeforeLastPiece, when set, is called once every
  // entry was read, before the last piece (the one with the closing token) goes to Sink: what the
  // entries lie in may be let go there, before the receiver can have the whole message. Returns false
  // as soon as Sink does, true once Sink took every piece. Throws as BuiltComString does, before Sink is
  // first called for a plain message.
  static bool WriteComString(AnsiStringView ComTyp, bool encode, bool compress,
                             std::span<const AnsiStringView> Entries,
                             const std::function<bool(AnsiStringView Piece)>& Sink,
                             const std::function<void()>& BeforeLastPiece = {});
  // The same for entries of which some are parts: a part's value that lies in a spool file is read a
  // piece at a time as it is written (read whole only to be compressed, and read once more beforehand
  // to check the framing of a plain message). Throws as above, and what reading the spool file throws.
  static bool WriteComString(AnsiStringView ComTyp, bool encode, bool compress,
                             std::span<const ComEntry> Entries,
                             const std::function<bool(AnsiStringView Piece)>& Sink,
                             const std::function<void()>& BeforeLastPiece = {});

  // True when Entry can stand in a plain message as it is: it holds no "<", ">" nor zero byte.
  [[nodiscard]] static bool FitsPlainMessage(AnsiStringView Entry) noexcept;

  // Appends Param "=" Value. Returns false (list unchanged) only when growing the list fails.
  static bool AddComParam(AnsiStringView Param, AnsiStringView Value, TComRes& ComList) noexcept;

  // Appends "obj(" + lower-cased extension of filename + ")=" + the file's bytes. The extension is the
  // text after the last "." behind the last "/", "\" or ":" ("obj()" when there is none). filename is
  // Windows-1252 text, opened as its UTF-8 form. Returns false (list unchanged) when the file is
  // missing, is not a regular file, cannot be read or the list cannot grow.
  static bool AddObjectComParam(AnsiStringView filename, TComRes& ComList) noexcept;

  // The same entry with the caller's content; the file is not touched.
  static bool AddObjectContentComParam(AnsiStringView filename, AnsiStringView content,
                                       TComRes& ComList) noexcept;

  // Parsing.

  // Splits a message into its upper-cased type and its parts. Returns false, leaving ComTyp and ComList
  // as they were, for fewer than two tokens or a closing token other than "/" + the type (compared
  // upper-cased). With ParseParVal the "enc"/"comp" flags are consumed and each part is decoded,
  // inflated and split at its first "="; without it every token between the outer two is a part named
  // by its index, unchanged. Throws the decompressor's Exception ("data error", ...) for a compressed
  // part that cannot be inflated; ComTyp and ComList are then left as they were too.
  // Runs in time linear in Request's size.
  static bool ParseComAnswer(AnsiStringView Request, AnsiString& ComTyp, TComResExt& ComList,
                             bool ParseParVal);

  // Returns the trimmed, upper-cased text between the first "<" and the next ">" (from the start when
  // there is no "<"); "" when no ">" follows.
  [[nodiscard]] static AnsiString GetComType(AnsiStringView Request);

  // True when Text contains "<" and ">" and Text without its last byte ends with "/" + tag, tag being
  // the text from the second byte up to the first ">". Case-sensitive; the last byte is not examined.
  [[nodiscard]] static bool IsComplete(AnsiStringView Text) noexcept;

  // Reading a parsed message. Param is upper-cased before comparing; none of these throws except for
  // allocation.

  // Value of the first part whose Param equals Param upper-cased; "" when none.
  [[nodiscard]] static AnsiString GetComParam(const TComResExt& ComList, AnsiStringView Param);
  // The same with Default when none.
  [[nodiscard]] static AnsiString GetComParamExt(const TComResExt& ComList, AnsiStringView Param,
                                                 AnsiStringView Default);
  // Index of that first part; -1 when none.
  [[nodiscard]] static int32_t GetComParamId(const TComResExt& ComList, AnsiStringView Param);
  // Byte length of that part's Value; 0 when none.
  [[nodiscard]] static uint32_t GetComParamSize(const TComResExt& ComList, AnsiStringView Param);
  // True when some part's Param, upper-cased again, equals Param upper-cased.
  [[nodiscard]] static bool ComParamExists(const TComResExt& ComList, AnsiStringView Param);
  // Index of the first part with an empty Param (a free slot); -1 when none.
  [[nodiscard]] static int32_t GetFreeComParam(const TComResExt& ComList) noexcept;

  // The same two on the parts the daemon keeps compactly (ComParser). A value that lies in a spool
  // file reads as "". GetFreeComParam goes on from the part it found last (ComParts::FirstFree).
  [[nodiscard]] static AnsiString GetComParam(const ComParts& ComList, AnsiStringView Param);
  [[nodiscard]] static int32_t GetFreeComParam(const ComParts& ComList) noexcept;

  // Reading a message being built: the value (text after the first "=") of the first entry whose name
  // (text before the first "=", "" without one) equals Param upper-cased; Default when none. An entry
  // without "=" gives its whole text as value.
  [[nodiscard]] static AnsiString GetComListParamExt(const TComRes& ComList, AnsiStringView Param,
                                                     AnsiStringView Default);
};

}  // namespace zo
