// zoLibraryBridge.h: loading, initialising and finalising the archive and business logic libraries,
// and the call helpers the request handlers share (daemon).
// TLibraryBridge owns the loaded modules; DaemonState holds the resolved entries and the shared
// buffers. Loading and finalising run on the main thread before and after the servers; the call
// helpers run on request threads under DocLock, so no library is entered by two threads at once.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "daemon/zoLibraryBuffer.h"
#include "daemon/zoLibraryCodes.h"
#include "foundation/text/zoText.h"
#include "host/zoComParts.h"
#include "platform/dynlib/zoDynamicLibrary.h"

namespace zo::daemon {

class DaemonState;

// The configuration node of the daemon's base values (library paths among them).
inline constexpr char16_t kBasicsKey[] = u"/norvo/Software/norvo Stowgate/Basics";

// A library could not be brought into service: its log lines are written and what it held is freed.
// The program block catches it and ends the process with a non-zero exit code, so a start-up that
// failed is never reported as a success.
class LibraryStartupAbort final : public std::exception {
 public:
  // Line: the line logged that says why ("error loading archive library (...)").
  explicit LibraryStartupAbort(String Line) : line_(std::move(Line)), text_(StringToUtf8(line_)) {}
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }
  [[nodiscard]] const String& Line() const noexcept { return line_; }

 private:
  String line_;
  std::string text_;
};

// ---- calls shared by the request handlers ----

// Calls Func(Code, Data, 0, Msg) with the buffers as they are and returns its result.
// Requires: Func is not null.
int32_t CallLibrary(TBusLogicLibrary Func, int32_t Code, LibraryBuffer& Data, LibraryBuffer& Msg);
// Writes Text zero-terminated into Data (bytes beyond the terminator stay), then calls as above.
// Throws kMsgTextTooLong (nothing is called) when Text and its terminator do not fit into Data.
int32_t CallLibrary(TBusLogicLibrary Func, int32_t Code, AnsiStringView Text, LibraryBuffer& Data,
                    LibraryBuffer& Msg);
// Writes Text zero-terminated into Data; throws kMsgTextTooLong when it does not fit (a cut request
// text would silently change what the library is asked).
void WriteLibraryText(LibraryBuffer& Data, AnsiStringView Text);
// Writes a request part's text (OrgParam "=" value, a spooled value read from its file) zero-terminated
// into Data, the one copy a library call needs; throws kMsgTextTooLong when it does not fit.
void WritePartText(LibraryBuffer& Data, const ComPartView& Part);
// The buffer's text read as a number the way libraries answer counts and sizes:
// TzoConversion::StrToInt with the error value -1 (empty text 0, no whole number -1).
[[nodiscard]] int64_t ReadLibraryNumber(const LibraryBuffer& Data);
// The buffer's text (Windows-1252) as 16-bit text, e.g. a library's message for an error.
[[nodiscard]] String LibraryText(const LibraryBuffer& Data);

// Fetches index entry Index of the document 300 made available: writes Index into Data, calls 305
// and sizes a fresh zero-filled buffer by its answer, writes Index into it and calls 320; returns that
// buffer, whose text is the entry ("name=value"). Only -1 from 305 or 320 is a failure. Throws "unable
// to get index size for id " + Index when 305 fails or announces a size below 0 or above
// kMaxIndexEntrySize, and "unable to get index value for id " + Index when 320 fails or its answer is
// longer than announced. The buffer carries kIndexGuardBytes beyond the announced size so a library that
// writes a little more than it announced writes into memory the daemon owns.
[[nodiscard]] LibraryBuffer GetIndexEntry(TBusLogicLibrary Func, int32_t Index, LibraryBuffer& Data,
                                          LibraryBuffer& Msg);

inline constexpr std::string_view kMsgTextTooLong = "request text does not fit the library buffer";
inline constexpr int64_t kMaxIndexEntrySize = 256 * 1024 * 1024;
inline constexpr size_t kIndexGuardBytes = 4096;

// ---- loading and finalising ----

class TLibraryBridge final {
 public:
  TLibraryBridge() = default;
  // Unloads every module still held, without a 900 call (FinalizeLibraries is the orderly way).
  ~TLibraryBridge() = default;
  TLibraryBridge(const TLibraryBridge&) = delete;
  TLibraryBridge& operator=(const TLibraryBridge&) = delete;

  // Loads the archive library named by the base value ArchiveLibrary, allocates RequestBuffer and
  // MessageBuffer, hands it the ArcLibConfig pairs (50), initialises it (100), passes the instance
  // token (200) and logs its version (250). Sets state.ArchiveRequestFunc.
  // Throws zo::Exception("archive library " + path + " not found!") when no file is at the path (the
  // general handler reports it); throws LibraryStartupAbort after its log lines, a 900 call when the
  // entry was resolved, freeing the buffers and unloading the module when a later step fails.
  // Requires: state.ConsoleTools and state.ConfigManager are set.
  void LoadArchiveLibrary(DaemonState& state);
  // Loads the business logic libraries "BusLogLibrary0", "BusLogLibrary1", ... up to the first empty
  // value into state.BusLogicLibraryList. Same failure forms as LoadArchiveLibrary ("business logic
  // library " + path + " not found!"); on LibraryStartupAbort only the failing library got its 900 and
  // was unloaded. Requires: LoadArchiveLibrary succeeded (the buffers exist).
  void LoadBusinessLogicLibraries(DaemonState& state);
  // Calls 900 on the archive library and unloads it, then the same for each business logic library in
  // list order; every failure is swallowed and the next library follows. Clears the entries.
  void FinalizeLibraries(DaemonState& state) noexcept;
  // Frees RequestBuffer and MessageBuffer.
  static void FreeBuffers(DaemonState& state) noexcept;

 private:
  void LoadOneBusinessLibrary(DaemonState& state, size_t index);

  platform::DynamicLibrary archiveModule_;
  // One module per entry of state.BusLogicLibraryList, in the same order.
  std::vector<platform::DynamicLibrary> busModules_;
};

}  // namespace zo::daemon
