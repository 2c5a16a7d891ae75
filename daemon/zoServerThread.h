// zoServerThread.h: the server thread of one TCP request connection (daemon).
// A TServerThread serves exactly one accepted connection on the TcpServer worker that accepted it:
// it reads one tagged request, logs it, runs its command and writes the reply. The client manager
// hands ServeConnection to the TcpServer as its handler; the server closes the connection after it.
// The document commands take DocLock themselves; everything else runs without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>

#include "daemon/zoClientLog.h"
#include "daemon/zoDaemonState.h"
#include "daemon/zoRequestFailure.h"
#include "foundation/system/zoSpool.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "host/zoComParser.h"
#include "host/zoComTools.h"
#include "host/zoMarkFreeRuns.h"

namespace zo::platform {
class TcpConnection;
}

namespace zo::daemon {

class DaemonState;
class RequestTempFiles;

// The error a document request gets that an orderly stop reached before it began its work.
inline constexpr char16_t kMsgDaemonStopping[] = u"the daemon is stopping";

// The waits of one connection; the product keeps the defaults, tests shorten them.
struct ServerThreadOptions {
  // How long each wait for more request bytes may last.
  std::chrono::milliseconds ReadWait{60000};
  // How long each wait for the peer to take more reply bytes may last.
  std::chrono::milliseconds WriteTimeout{600000};
};

// Tells, as bytes are appended to a request, whether TzoComTools::IsComplete holds for the whole text,
// without keeping or rescanning it: it keeps the first tag and the last bytes only. A first tag longer
// than kLongestTag never completes (no command is that long), so the request is read until the client
// stops or closes its side.
class RequestCompletion final {
 public:
  static constexpr size_t kLongestTag = 4096;

  // Takes the bytes appended to the request; returns TzoComTools::IsComplete of all bytes so far.
  bool Update(AnsiStringView Appended);
  // The first tag once its ">" came (up to kLongestTag bytes); empty before.
  [[nodiscard]] AnsiStringView Tag() const noexcept {
    return tagDone_ && !tagTooLong_ ? AnsiStringView(tag_) : AnsiStringView();
  }

 private:
  AnsiString tag_;  // the text from the second byte up to the first ">"
  AnsiString tail_;  // the last kLongestTag + 2 bytes
  uint64_t size_ = 0;
  bool tagDone_ = false;
  bool tagTooLong_ = false;
  bool hasLt_ = false;
};

class TServerThread final {
 public:
  // Bytes of one piece of a request, after each of which its completeness is judged.
  static constexpr size_t kReadBufferSize = 10000;
  // Bytes taken from the socket at once, then handled as pieces of kReadBufferSize.
  static constexpr size_t kReceiveBytes = 128 * 1024;
  // Bytes of one file read while sending a blob where the kernel cannot send it.
  static constexpr size_t kFileBufferSize = 32000;
  // Bytes of a request, and of one of its values, kept in process memory; beyond them the bytes go
  // to a spool file, whose pages the kernel keeps (fresh process memory costs more than the copy).
  static constexpr uint64_t kRequestMemoryBytes = 256 * 1024;
  // Bytes of the request text logged before "..." is appended.
  static constexpr size_t kLoggedRequestBytes = 300;

  // State and Connection must outlive the object.
  TServerThread(DaemonState& State, platform::TcpConnection& Connection, ServerThreadOptions Options = {});
  TServerThread(const TServerThread&) = delete;
  TServerThread& operator=(const TServerThread&) = delete;

  // The parsed request parts, held compactly.
  ComParts ComRes;
  // The reply parts a handler collects.
  TComRes ComList;
  // The client's IP address; every log line of the request carries it.
  String RemoteAdr;

  // Serves the connection: reads one request, dispatches it, closes the connection. Reports
  // everything through the log and never throws.
  void ClientExecute() noexcept;

  // How reading a request ended.
  enum class ReadOutcome {
    kRequest,    // something came and it ends with ">"
    kNothing,    // nothing came, or the text does not end with ">"
    kTooLarge,   // the request passed MaxBytes; reading stopped there
    kUnspooled,  // it came whole, but a spool file could not hold it (SpoolFailure says why)
  };
  struct ReadResult {
    ReadOutcome Outcome = ReadOutcome::kNothing;
    RequestReadStop Stop = RequestReadStop::kClosed;  // why the reading stopped (but for kTooLarge)
    AnsiString Command;                               // the first tag, upper-cased, once it came
    String SpoolFailure;
  };

  // Reads one request into ComText (which keeps it in memory or spools it to TempPath under the
  // request memory budget), waiting at most ReadWait for each piece, until it is complete, the client
  // goes quiet or closes its side, or it passes MaxBytes. Every byte is taken, zero bytes included;
  // the bytes of one socket read are pieces of kReadBufferSize, as if each read had brought that many.
  // When a spool file cannot be written the bytes so far are let go (and the file's space with them)
  // and the rest of the request is read and counted but not kept, so that its client can be answered.
  // Notes in markFree_ the long runs of it without "<" or ">" as they arrive.
  // Throws for a socket error other than the peer going away.
  ReadResult ReadRequest(SpoolBuffer& ComText, uint64_t MaxBytes);

  // The completeness rule of the tagged protocol (TzoComTools::IsComplete).
  [[nodiscard]] static bool IsRequestComplete(AnsiStringView Text) noexcept;

  // Bytes of memory the parsed request took from the budget (0 before it was parsed).
  [[nodiscard]] uint64_t ParsedBytes() const noexcept { return parsedBytes_; }

  // Writes Text raw; true when every byte was written. Each wait for the client may last WriteTimeout.
  bool SendString(AnsiStringView Text);

  // Writes the first Size bytes of the open file Fd raw, from its current position, by the kernel or
  // in pieces of kFileBufferSize; true when Size bytes were sent. Stops early when the client stops taking bytes
  // or the file ends. Throws when the file cannot be read.
  bool SendStream(int Fd, int64_t Size);

  // The command handlers. Each reads ComRes and answers on the connection.
  void HandleCreateDocExt();
  void HandleGetDocExt();
  void HandleQueryExt();
  void HandleGetBlob();
  void HandleAlive();
  void HandleGetSrvStat();

 private:
  using CommandHandler = void (TServerThread::*)();
  [[nodiscard]] static CommandHandler FindHandler(AnsiStringView Command) noexcept;

  // Milliseconds of a steady clock, for the durations the handlers log.
  [[nodiscard]] static int64_t TickCount();
  // The class name and the message an exception is logged with.
  [[nodiscard]] static String ClassNameOf(const std::exception& Error);
  [[nodiscard]] static String MessageOf(const std::exception& Error);

  // ---- shared by the document commands ----
  // Throws kMsgDaemonStopping once an orderly stop has begun; called under DocLock before any work.
  void RefuseWhenStopping() const;
  // The conversion scheme a document request asks for: the trimmed CONVERSIONSCHEME, else the
  // configured default, when CREATEPDF is a truth word or AlwaysConvert is set; empty for none.
  [[nodiscard]] String RequestedConversionScheme(bool AlwaysConvert) const;
  // Runs Scheme over the lists; the results come into TempPath as files of the request in Files.
  // Raises "conversion scheme processing failed (...)".
  void RunConversionScheme(StringView Scheme, TzoDocumentFields& Fields, TzoMetaTableData& Meta,
                           TzoDocumentBlobs& Blobs, RequestTempFiles& Files);
  // Stamps the PDF blobs with the STAMP text when the request has one; raises "error during pdf stamping
  // (<cause>)".
  void StampRequestedBlobs(TzoDocumentBlobs& Blobs);
  // Answers the encoded RESULT message of Parts (each "name=value"), encoded and written a piece at a
  // time, never built whole; true when every byte was written. Before the last piece goes out the
  // request's memory is given back (ReleaseRequestMemory), and LetGo lets go of what Parts lie in.
  bool SendResult(std::span<const ComEntry> Parts, const std::function<void()>& LetGo = {});
  bool SendResult(const TComRes& Parts);
  // Answers Command's failure reply with Message (WriteFailureReply), the request's memory given back
  // before the last piece.
  void SendFailure(AnsiStringView Command, StringView Message);
  // Gives the request's memory back: its parts and what it took from RequestMemoryMB. Called before the
  // last byte of a reply goes out and before the connection is closed, so the client's next request
  // never finds this one's memory still counted.
  void ReleaseRequestMemory() noexcept;
  // Brings the values of the parts named Read (upper-cased names) that a parse left in the spool file
  // into memory, reading the file a window at a time rather than once per value; their bytes count
  // toward RequestMemoryMB (TakeRequestMemory). Every other value stays where it lies: blobs and index
  // values are written from the file into the buffer or the file they go to. Called under DocLock.
  // Then throws Exception for a part whose name, or whose value other than a blob's, wherever it lies,
  // holds a zero byte, which no library could take whole.
  void LoadSpooledValues(std::span<const AnsiStringView> Read);
  // Takes Bytes more of RequestMemoryMB for the request, before any library call that would need them.
  // Where the budget refuses, the request's parts take their lean form: the values it holds in memory
  // that its handler does not read (all but the parts LoadSpooledValues was given) go to a spool file and
  // the rest is gathered in a block just large enough. Throws MemoryRefusal when what it needs then
  // would fit once other requests are done, NeverFits when it needs more than RequestMemoryMB at all.
  void TakeRequestMemory(uint64_t Bytes);
  // Gives ComRes its lean form as TakeRequestMemory describes; false when nothing got smaller.
  bool SpoolUnreadValues();
  // Moves the request's bytes out of a block of DaemonState::RequestBlocks into its spool file, giving
  // the block's share of the budget back; false when it held none. Throws SpoolError.
  bool LeaveRequestBlock();
  // "request needs more memory than is free of RequestMemoryMB (<n> MB)".
  [[nodiscard]] String MemoryRefusal() const;
  // "request needs <Needed in MB, rounded up to a tenth> MB, more than RequestMemoryMB (<n> MB) allows".
  [[nodiscard]] String NeverFits(uint64_t Needed) const;
  // Answers a request that passed a bound of its decoding as its command answers a failure, with one
  // log line naming the bound (the first of its kind from the address in a minute); a command without an
  // error reply gets the internal server error line.
  // Command is the request's first tag, for a refusal that came before the parse read the type.
  void RefuseRequest(const ComLimitError& Error, AnsiStringView Command);
  // Answers a request of Command that fails before its handler runs as that command answers a failure,
  // with its log line where Logged; a command without an error reply gets no answer, only the internal
  // server error line.
  void AnswerFailure(AnsiStringView Command, StringView Message, bool Logged = true);
  // Average := Elapsed when it is 0, else the mean of both.
  static void UpdateAverage(std::atomic<uint32_t>& Average, uint32_t Elapsed) noexcept;

  // An empty spool file of the worker thread in TempPath, kept for its next requests where it can be.
  [[nodiscard]] std::shared_ptr<SpoolFile> TakeSpoolFile() const;

  // ---- GETDOCEXT ----
  // Reads the Count index entries of the document 300 made available into Entries, one at a time in a
  // buffer of its announced size, each line a part (its name before the first "=", or none and the
  // whole line as value where that name is empty): its value in memory under Values, a hold on
  // RequestMemoryMB's share for such bytes, while that grants it and the line is at most
  // kRequestMemoryBytes, else in a spool file. So a document costs its largest entry at once, not the
  // sum of them. The blob files the OBJ lines name are recorded as the request's files as they come
  // (RequestTempFiles::NoteDelivered).
  void ReadDocumentEntries(TBusLogicLibrary Archive, int64_t Count, LibraryBuffer& Data,
                           LibraryBuffer& Message, ComParts& Entries, BudgetHold& Values,
                           RequestTempFiles& Files);
  // Lists the OBJ lines of the archive library's entry lines as blobs (only files directly in TempPath).
  void ListDocumentBlobs(const ComParts& Entries, TzoDocumentBlobs& Blobs);

  // ---- CREATEDOCEXT ----
  // The loaded business logic library BUSLOGIC names; nullptr without BUSLOGIC; raises when none matches.
  [[nodiscard]] const TBusLogicLibraries* FindBusinessLogic() const;
  // Hands the IDX parts to Library (150, 200, 500) and takes back its values (330, 340) into free parts;
  // the values taken back count toward RequestMemoryMB.
  void ModifyIndexValues(const TBusLogicLibraries& Library, LibraryBuffer& Data, LibraryBuffer& Message);
  void PostProcess(const TBusLogicLibraries& Library, AnsiStringView DocId, LibraryBuffer& Data,
                   LibraryBuffer& Message);
  // Writes every OBJ part to a new file of the request in TempPath and lists it in Blobs.
  void WriteBlobFiles(TzoDocumentBlobs& Blobs, RequestTempFiles& Files);

  // Serves one request: read, count, log, parse, dispatch.
  void ServeRequest();
  // Why Request, read as Read says, cannot be parsed (UnreadableRequestReason).
  [[nodiscard]] String UnreadableReason(const SpoolBuffer& Request, RequestReadStop Stop) const;
  // Log calls of the request: the client's address, time stamp 0, origin system; by kind or type word.
  void Log(TzoLogInfoType Kind, StringView Msg);
  void Log(StringView TypeWord, StringView Msg);
  // Counts a refusal of What from the client (State.TcpRefusals, NoteRefusal). True when it is to be
  // logged in full: the request's own line, when one was read, is then logged first, and the caller
  // logs the error line that says why. False when it is only counted: the request's line is dropped.
  bool RefusalLogged(RefusalKind What);
  // Logs the request's own line (the first bytes of what was read) unless it was logged or dropped.
  void LogRequestLine();

  DaemonState& state_;
  platform::TcpConnection& connection_;
  // The request's own line until it is logged: an accepted request logs it, a refused one only when
  // the refusal is logged in full.
  String requestLine_;
  const ServerThreadOptions options_;
  // The memory the parsed request keeps, given back when the connection is served.
  BudgetHold requestMemory_;
  // The runs of the request read last that its parse need not search for tokens.
  MarkFreeRuns markFree_;
  // The spool file the request went to, which may hold it in a kept block.
  std::weak_ptr<SpoolFile> requestFile_;
  uint64_t parsedBytes_ = 0;
  // The parts the handler reads in memory (LoadSpooledValues).
  std::span<const AnsiStringView> readParts_;
  // Allocated on first use and reused for every file piece of the connection.
  std::unique_ptr<char[]> fileBuffer_;
};

// The TcpServer handler of the request port: serves Connection with a TServerThread.
void ServeConnection(DaemonState& State, platform::TcpConnection& Connection,
                     const ServerThreadOptions& Options);

}  // namespace zo::daemon
