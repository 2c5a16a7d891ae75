// zoServerThread.cpp: one request per connection: read until complete, parse, dispatch, answer.
#include "daemon/zoServerThread.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "daemon/zoClientLog.h"
#include "daemon/zoDaemonState.h"
#include "daemon/zoRequestNeeds.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoLogText.h"
#include "host/zoConsoleTools.h"
#include "platform/process/zoProcessTable.h"
#include "platform/tcp/zoTcpConnection.h"

namespace zo::daemon {
namespace {

constexpr AnsiStringView kAliveHead =
    "<RESULT><Result=up and running><APPID=QZTSGWRKSRV><APPNAME=NORVO STOWGATE DAEMON><UPTIME=";

String Num(int64_t value) { return Utf8ToString(std::to_string(value)); }
AnsiString NumA(int64_t value) { return std::to_string(value); }

// The error of a blob that cannot be served; a refused name reads like a missing file. The name is
// quoted whole up to a few hundred characters (a zero byte included, which the log writes as \x00), so
// the reason always follows it.
[[noreturn]] void ThrowOpenError(StringView folder, StringView name, StringView reason) {
  throw Exception(u"Cannot open file \"" + String(folder) + String(name) + u"\". " + String(reason),
                  "EFOpenError");
}

[[noreturn]] void ThrowOpenError(StringView folder, StringView name, int error) {
  ThrowOpenError(folder, name, Utf8ToString(std::strerror(error)));
}

// Why a blob that was found is not served: a name that would reach beyond the temp folder (an existing
// file there included) or a file that is not the temp folder's own.
String RefusalReason(posix::BeneathRefusal refusal) {
  switch (refusal) {
    case posix::BeneathRefusal::kName:
      return u"A blob is named by one plain file name of the temp folder, without a separator, \"..\" or a "
             u"control character";
    case posix::BeneathRefusal::kLink:
      return u"A symbolic link is never served as a blob";
    case posix::BeneathRefusal::kNotPlainFile:
      return u"Only a regular file with one name is served as a blob";
    case posix::BeneathRefusal::kNone:
      break;
  }
  return Utf8ToString(std::strerror(ENOENT));
}

// The longest value read as a blob's name: far beyond any file name, which the file system refuses
// with its own reason.
constexpr uint64_t kLongestBlobName = 4096;

// The name GETBLOB is asked for: the value of the first part, whatever its name, in memory or in the
// spool file where the parser kept it under a full budget. A value too long for any name is refused
// like a missing file without being read; a request that names no file is refused saying so.
AnsiString RequestedBlobName(const ComParts& parts, const String& folder) {
  AnsiString name;
  if (!parts.empty()) {
    const ComPartView first = parts[0];
    if (!first.SpooledValue) {
      name = first.Value;
    } else if (first.SpooledValue.Size() > kLongestBlobName) {
      ThrowOpenError(
          folder, u"(a name of " + DecimalText(static_cast<int64_t>(first.SpooledValue.Size())) + u" bytes)",
          ENAMETOOLONG);
    } else {
      name = first.SpooledValue.Read();
    }
  }
  if (name.empty()) throw Exception(u"GETBLOB names no file of " + folder, "EFOpenError");
  return name;
}

// Opens the blob Name directly in the temp folder; throws the open error with the reason for a refused
// name (one with a zero byte included, which no file name holds), a link of any kind or anything but a
// regular file, and the system's reason for a missing one.
posix::FileBeneath OpenBlob(const String& folder, AnsiStringView name, const SecretMask& mask) {
  if (name.find('\0') != AnsiStringView::npos) {
    ThrowOpenError(folder, ClientTextForMessage(name, mask), RefusalReason(posix::BeneathRefusal::kName));
  }
  // The name crosses to the file system as UTF-8, as every path of the system does.
  posix::FileBeneath blob = posix::OpenFileBeneath(StringToUtf8(folder), StringToUtf8(AnsiToString(name)));
  if (!blob.file) {
    const int error = errno;
    if (blob.refusal != posix::BeneathRefusal::kNone) {
      ThrowOpenError(folder, ClientTextForMessage(name, mask), RefusalReason(blob.refusal));
    }
    ThrowOpenError(folder, ClientTextForMessage(name, mask), error);
  }
  return blob;
}

// Spool files a worker thread keeps for its next requests, and the disk space each keeps meanwhile: a
// request and the values decoded from it need two.
constexpr size_t kKeptSpoolFiles = 2;
constexpr uint64_t kKeptSpoolBytes = 4 * 1024 * 1024;

// What a worker thread keeps from one connection to the next (it serves one at a time).
struct WorkerKeep {
  SpoolFileCache spoolFiles{kKeptSpoolFiles, kKeptSpoolBytes};
  std::unique_ptr<char[]> receive = std::make_unique_for_overwrite<char[]>(TServerThread::kReceiveBytes);
};

WorkerKeep& ThisWorker() {
  thread_local WorkerKeep keep;
  return keep;
}

// Requests whose parsed form took this much memory give what they freed back to the system, once the
// process has grown by kTrimAfterGrowth since that was last done.
constexpr uint64_t kTrimAfterBytes = 1 << 20;
constexpr uint64_t kTrimAfterGrowth = 4 << 20;

// Bytes of a spooled value searched at a time.
constexpr size_t kZeroSearchPiece = 64 * 1024;

// Whether the value of Part holds a zero byte, searched where it lies.
bool HoldsZeroByte(const ComPartView& part, std::string& scratch) {
  if (!part.SpooledValue) return part.Value.find('\0') != AnsiStringView::npos;
  bool found = false;
  part.SpooledValue.ForEachPiece(0, part.SpooledValue.Size(), kZeroSearchPiece, scratch, [&](AnsiStringView piece) {
    found = found || piece.find('\0') != AnsiStringView::npos;
  });
  return found;
}

// Throws for a part whose name, or whose value unless it is a blob's, holds a zero byte: the libraries
// take zero-terminated texts, which would end such a value at its zero byte. A blob's bytes go to a
// file whole. A part without a name reaches no library (its value is the part as it stood in the
// message, still encoded or compressed, and only GETBLOB reads it, as a file name).
void RefuseZeroBytes(const ComParts& parts, const SecretMask& mask) {
  std::string scratch;
  for (const ComPartView& part : parts) {
    if (part.Param.empty()) continue;
    if (part.OrgParam.find('\0') != AnsiStringView::npos) {
      throw Exception(std::string("a part name holds a zero byte"));
    }
    if (!part.Param.starts_with("OBJ") && HoldsZeroByte(part, scratch)) {
      throw Exception(u"the value of " + ClientTextForMessage(part.OrgParam, mask) + u" holds a zero byte");
    }
  }
}

// The first bytes of a request that TaggedTextForLog reads to quote keep of them, mask's secret masked
// (all of a shorter request; with an empty mask, its first keep bytes), for the lines that quote it.
std::string RequestHead(const SpoolBuffer& request, size_t keep, const SecretMask& mask) {
  return TaggedHead(request, keep, mask);
}

// One entry of the dispatch table.
struct CommandEntry {
  AnsiStringView name;
  void (TServerThread::*handler)();
};

}  // namespace

// ---- RequestCompletion ----

bool RequestCompletion::Update(AnsiStringView Appended) {
  if (Appended.empty()) return false;
  if (!hasLt_ && Appended.find('<') != AnsiStringView::npos) hasLt_ = true;
  if (!tagDone_) {
    // The tag runs from the text's second byte up to its first ">".
    const size_t gt = Appended.find('>');
    const size_t end = gt == AnsiStringView::npos ? Appended.size() : gt;
    const size_t begin = size_ == 0 ? std::min<size_t>(1, end) : 0;
    if (tag_.size() + (end - begin) > kLongestTag) tagTooLong_ = true;
    if (!tagTooLong_) tag_.append(Appended.substr(begin, end - begin));
    tagDone_ = gt != AnsiStringView::npos;
  }
  size_ += Appended.size();
  // The check needs the last tag + 2 bytes; until the tag is known, as many as the longest tag needs.
  const size_t kept = tagDone_ && !tagTooLong_ ? tag_.size() + 2 : kLongestTag + 2;
  tail_.append(Appended.substr(Appended.size() - std::min(Appended.size(), kept)));
  if (tail_.size() > 2 * kept) tail_.erase(0, tail_.size() - kept);  // trimmed now and then, not per byte
  if (!tagDone_ || tagTooLong_ || !hasLt_) return false;
  // The text without its last byte ends with "/" + tag.
  const size_t need = tag_.size() + 2;
  if (size_ < need) return false;
  const AnsiStringView end = AnsiStringView(tail_).substr(tail_.size() - need, need - 1);
  return end.front() == '/' && end.substr(1) == tag_;
}

// ---- TServerThread ----

int64_t TServerThread::TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TServerThread::TServerThread(DaemonState& State, platform::TcpConnection& Connection,
                             ServerThreadOptions Options)
    : state_(State), connection_(Connection), options_(Options) {}

String TServerThread::ClassNameOf(const std::exception& Error) {
  if (const auto* own = dynamic_cast<const Exception*>(&Error)) return Utf8ToString(own->ClassName());
  if (dynamic_cast<const std::bad_alloc*>(&Error) != nullptr) return u"EOutOfMemory";
  return u"Exception";
}

String TServerThread::MessageOf(const std::exception& Error) { return ExceptionMessage(Error); }

void TServerThread::Log(TzoLogInfoType Kind, StringView Msg) {
  if (state_.ConsoleTools != nullptr) state_.ConsoleTools->Log(Kind, Msg, RemoteAdr, 0, zoLOT_System);
}

void TServerThread::Log(StringView TypeWord, StringView Msg) {
  if (state_.ConsoleTools != nullptr) state_.ConsoleTools->Log(TypeWord, Msg, RemoteAdr, 0, zoLOT_System);
}

bool TServerThread::RefusalLogged(RefusalKind What) {
  // Every refusal of the tagged port is an error: one that a client can repeat at will is logged once
  // a minute and then counted, so the log, syslog and traps stay bounded per address.
  if (!NoteRefusal(state_.ConsoleTools, state_.TcpRefusals, RemoteAdr, What, zoLog_Error)) {
    requestLine_.clear();
    return false;
  }
  LogRequestLine();
  return true;
}

void TServerThread::LogRequestLine() {
  if (!requestLine_.empty()) Log(zoLog_Debug, std::exchange(requestLine_, String()));
}

TServerThread::CommandHandler TServerThread::FindHandler(AnsiStringView Command) noexcept {
  static constexpr CommandEntry kCommands[] = {
      {"CREATEDOCEXT", &TServerThread::HandleCreateDocExt},
      {"GETDOCEXT", &TServerThread::HandleGetDocExt},
      {"QUERYEXT", &TServerThread::HandleQueryExt},
      {"GETBLOB", &TServerThread::HandleGetBlob},
      {"ALIVE", &TServerThread::HandleAlive},
      {"GETSRVSTAT", &TServerThread::HandleGetSrvStat},
  };
  for (const auto& entry : kCommands) {
    if (entry.name == Command) return entry.handler;
  }
  return nullptr;
}

void TServerThread::ClientExecute() noexcept {
  try {
    RemoteAdr = Utf8ToString(connection_.PeerAddress());
    Log(zoLog_Trace, u"incoming request from " + RemoteAdr);
    // One request per connection: the connection is closed after it, which ends the loop.
    if (connection_.IsOpen()) {
      Log(zoLog_Trace, u"clientsocket connected");
      ServeRequest();
      ReleaseRequestMemory();
      connection_.Close();
    }
  } catch (const std::exception& e) {
    try {
      Log(zoLog_Error, u"internal server error (" + ClassNameOf(e) + u" - " +
                           MessageForLog(MessageOf(e), state_.LogMask()) + u")");
    } catch (...) {  // NOLINT: a thread entry lets nothing escape, not even a failed log call
    }
  } catch (...) {  // NOLINT: as above
  }
}

void TServerThread::ServeRequest() {
  const auto settings = state_.Settings();
  const std::string tempPath = StringToUtf8(state_.TempPath);
  const SpoolBuffer::FileProvider spoolFiles = [&tempPath] { return ThisWorker().spoolFiles.Take(tempPath); };
  SpoolBuffer request(&state_.RequestMemory, [this, &tempPath] {
    std::shared_ptr<SpoolFile> file = ThisWorker().spoolFiles.Take(tempPath);
    file->KeepInMemory(state_.RequestBlocks, &state_.RequestMemory);
    requestFile_ = file;
    return file;
  });
  request.SetMemoryCap(kRequestMemoryBytes);
  const ReadResult read = ReadRequest(request, MebiBytes(settings->MaxRequestMB));
  if (read.Outcome == ReadOutcome::kUnspooled) {
    ++state_.SocketRequestCount;
    AnswerFailure(read.Command, read.SpoolFailure);
    return;
  }
  if (read.Outcome == ReadOutcome::kTooLarge) {
    if (RefusalLogged(RefusalKind::kTooLarge)) {
      Log(zoLog_Error,
          u"request larger than MaxRequestMB (" + Num(settings->MaxRequestMB) + u" MB) - connection closed");
    }
    return;
  }
  if (read.Outcome != ReadOutcome::kRequest) {
    if (RefusalLogged(RefusalKind::kUnreadable)) {
      Log(zoLog_Error, u"unable to read from socket (" + UnreadableReason(request, read.Stop) + u")");
    }
    return;
  }
  ++state_.SocketRequestCount;
  const std::string head = RequestHead(request, kLoggedRequestBytes, state_.LogMask());
  requestLine_ = TaggedTextForLog(head, request.Size(), kLoggedRequestBytes, state_.LogMask());

  ComParseOptions options;
  options.MaxDecodedBytes = MebiBytes(settings->MaxDecodedRequestMB);
  options.Budget = &state_.RequestMemory;
  options.SpoolFiles = spoolFiles;
  // A blob sent Base64-encoded as a whole part is decoded into the file it is then stored from.
  options.WholeValueFiles = [&tempPath] {
    return std::make_shared<SpoolFile>(tempPath, SpoolFile::WholeValue{});
  };
  options.MaxValueMemory = kRequestMemoryBytes;
  options.MarkFree = &markFree_;
  CommandNeeds needs(read.Command);
  options.Needs = &needs;
  AnsiString command;
  try {
    bool parsed = false;
    try {
      parsed = ComParser::Parse(request, command, ComRes, true, options, requestMemory_);
    } catch (const ComLimitError& e) {
      if (e.Kind() != ComLimitError::LimitKind::kMemory) throw;
      // Memory was short: parsed again into the lean form, the request itself out of memory, which
      // takes exactly what the parts need or says how much that is.
      if (!request.Spooled()) request.Spool();
      LeaveRequestBlock();
      options.Lean = true;
      parsed = ComParser::Parse(request, command, ComRes, true, options, requestMemory_);
    }
    if (!parsed) {
      if (RefusalLogged(RefusalKind::kUnparsable)) {
        Log(zoLog_Error, u"bad request - parse error (" + UnreadableReason(request, read.Stop) + u")");
      }
      return;
    }
  } catch (const ComLimitError& e) {
    request.Clear();
    RefuseRequest(e, read.Command);
    return;
  } catch (const SpoolError& e) {
    request.Clear();
    AnswerFailure(read.Command, Utf8ToString(e.what()));
    return;
  }
  request.Clear();  // the parts hold what the handlers need
  parsedBytes_ = requestMemory_.Held();
  const CommandHandler handler = FindHandler(command);
  if (handler == nullptr) {
    if (RefusalLogged(RefusalKind::kUnknownCommand)) {
      Log(zoLog_Error, u"unknown command " + ClientTextForLog(command, state_.LogMask()) +
                           u" - the request is not answered");
    }
    return;
  }
  // GETBLOB logs its line once it has found its file: a missing one is a refusal.
  if (handler != &TServerThread::HandleGetBlob) LogRequestLine();
  const RequestsAtWork::Entry atWork(state_.AtWork, AnsiToString(command) + u" from " + RemoteAdr);
  (this->*handler)();
}

String TServerThread::UnreadableReason(const SpoolBuffer& Request, RequestReadStop Stop) const {
  return UnreadableRequestReason(
      RequestHead(Request, TaggedHeadBytes(kLoggedRequestBytes, state_.LogMask()), SecretMask::None()),
      Request.Size(), Stop, options_.ReadWait, state_.LogMask());
}

void TServerThread::RefuseWhenStopping() const {
  if (state_.Stopping) throw Exception(StringView(kMsgDaemonStopping));
}

String TServerThread::MemoryRefusal() const {
  return u"request needs more memory than is free of RequestMemoryMB (" + Num(state_.Settings()->RequestMemoryMB) +
         u" MB)";
}

String TServerThread::NeverFits(uint64_t Needed) const {
  // Rounded up, so a request just past the bound never reads as one within it.
  const uint64_t tenths = (Needed * 10 + MebiBytes(1) - 1) / MebiBytes(1);
  return u"request needs " + Num(static_cast<int64_t>(tenths / 10)) + u"." +
         Num(static_cast<int64_t>(tenths % 10)) + u" MB, more than RequestMemoryMB (" +
         Num(state_.Settings()->RequestMemoryMB) + u" MB) allows";
}

void TServerThread::TakeRequestMemory(uint64_t Bytes) {
  if (requestMemory_.Grow(Bytes)) return;
  if (LeaveRequestBlock() && requestMemory_.Grow(Bytes)) return;
  if (SpoolUnreadValues() && requestMemory_.Grow(Bytes)) return;
  // A request that could never fit must not read as one that could be tried again later.
  const uint64_t needed = requestMemory_.Held() + Bytes;
  throw Exception(needed > state_.RequestMemory.Limit() ? NeverFits(needed) : MemoryRefusal());
}

bool TServerThread::LeaveRequestBlock() {
  const std::shared_ptr<SpoolFile> file = requestFile_.lock();
  if (!file || file->InMemoryBytes() == 0) return false;
  file->LeaveMemory();
  return true;
}

bool TServerThread::SpoolUnreadValues() {
  const auto unread = [this](AnsiStringView Param) {
    return std::find(readParts_.begin(), readParts_.end(), Param) == readParts_.end();
  };
  return ComRes.SpoolValues(unread, TakeSpoolFile(), requestMemory_) > 0;
}

void TServerThread::ReleaseRequestMemory() noexcept {
  readParts_ = {};
  ComRes.clear();
  requestMemory_.Clear();
}

void TServerThread::RefuseRequest(const ComLimitError& Error, AnsiStringView Command) {
  String message;
  if (Error.Kind() == ComLimitError::LimitKind::kDecoded) {
    message = u"request decodes to more than MaxDecodedRequestMB (" +
              Num(state_.Settings()->MaxDecodedRequestMB) + u" MB)";
  } else {
    message = Error.Needed() > state_.RequestMemory.Limit() ? NeverFits(Error.Needed()) : MemoryRefusal();
  }
  AnswerFailure(Error.Type().empty() ? Command : AnsiStringView(Error.Type()), message,
                RefusalLogged(RefusalKind::kOverBound));
}

void TServerThread::AnswerFailure(AnsiStringView Command, StringView Message, bool Logged) {
  const String logged = MessageForLog(Message, state_.LogMask());
  if (Command == "CREATEDOCEXT") {
    if (Logged) Log(zoLog_Error, u"create document failed (" + logged + u")");
    SendFailure(Command, Message);
  } else if (Command == "GETDOCEXT") {
    if (Logged) Log(zoLog_Error, u"error during getdocext (" + logged + u")");
    SendFailure(Command, Message);
  } else if (Command == "QUERYEXT") {
    if (Logged) Log(zoLog_Error, u"error during query (" + logged + u")");
    SendFailure(Command, Message);
  } else if (Logged) {
    Log(zoLog_Error, u"internal server error (Exception - " + logged + u")");
  }
}

void TServerThread::LoadSpooledValues(std::span<const AnsiStringView> Read) {
  readParts_ = Read;
  const auto kept = [Read](AnsiStringView Param) {
    return std::find(Read.begin(), Read.end(), Param) == Read.end();
  };
  uint64_t loaded = 0;
  for (const ComPartView& part : ComRes) {
    if (part.SpooledValue && !kept(part.Param)) loaded += part.SpooledValue.Size();
  }
  TakeRequestMemory(loaded);
  ComRes.LoadAllSpooled(kept);
  RefuseZeroBytes(ComRes, state_.LogMask());
}

std::shared_ptr<SpoolFile> TServerThread::TakeSpoolFile() const {
  return ThisWorker().spoolFiles.Take(StringToUtf8(state_.TempPath));
}

bool TServerThread::IsRequestComplete(AnsiStringView Text) noexcept { return TzoComTools::IsComplete(Text); }

TServerThread::ReadResult TServerThread::ReadRequest(SpoolBuffer& ComText, uint64_t MaxBytes) {
  ComText.Clear();
  markFree_.Clear();
  if (!connection_.IsOpen()) return {};
  char* const received = ThisWorker().receive.get();
  // IsRequestComplete on the whole text after every piece would rescan it; the tracker gives the
  // same answer looking only at what is new.
  RequestCompletion completion;
  char last = '\0';
  RequestReadStop stop = RequestReadStop::kComplete;
  uint64_t size = 0;
  String spoolFailure;
  for (bool complete = false; !complete;) {
    // Once the request has memory of its own to stay in, it is received there, not copied.
    char* const room = spoolFailure.empty() ? ComText.Room(kReceiveBytes) : nullptr;
    char* const buffer = room != nullptr ? room : received;
    size_t count = 0;
    try {
      count = connection_.Read(buffer, kReceiveBytes, options_.ReadWait);
    } catch (const platform::SocketTimeout&) {
      stop = RequestReadStop::kQuiet;
      break;
    }
    if (count == 0) {
      stop = connection_.ReadsEndedByServer() ? RequestReadStop::kStopped : RequestReadStop::kClosed;
      break;
    }
    // Completeness is judged after each piece, as if each read had brought one; what follows the
    // piece that completes the request is not part of it. Every byte up to there is taken, zero
    // bytes included.
    size_t taken = 0;
    while (taken < count && !complete) {
      const AnsiStringView piece(buffer + taken, std::min(kReadBufferSize, count - taken));
      complete = completion.Update(piece);
      taken += piece.size();
    }
    if (taken > MaxBytes - std::min(MaxBytes, size)) return {ReadOutcome::kTooLarge, stop, {}, {}};
    size += taken;
    last = buffer[taken - 1];
    if (!spoolFailure.empty()) continue;
    try {
      if (room != nullptr) {
        ComText.Appended(taken);
      } else {
        ComText.Append(AnsiStringView(buffer, taken));
      }
      markFree_.Append(AnsiStringView(buffer, taken));
    } catch (const SpoolError& e) {
      // The space the request took goes back at once, so the answer and the next request have it.
      spoolFailure = Utf8ToString(e.what());
      ComText.Clear();
      ThisWorker().spoolFiles.Trim();
    }
  }
  const bool request = size > 0 && last == '>';
  ReadResult result{
      request ? ReadOutcome::kRequest : ReadOutcome::kNothing, stop, UpperCaseAnsi(completion.Tag()), {}};
  if (request && !spoolFailure.empty()) {
    result.Outcome = ReadOutcome::kUnspooled;
    result.SpoolFailure = std::move(spoolFailure);
  }
  return result;
}

bool TServerThread::SendString(AnsiStringView Text) {
  if (!connection_.IsOpen()) return false;
  // The connection sends in pieces of kWriteChunk (10000) bytes straight from the text.
  return connection_.WriteAll(Text, options_.WriteTimeout) >= Text.size();
}

bool TServerThread::SendStream(int Fd, int64_t Size) {
  if (!connection_.IsOpen()) return false;
  // The kernel sends the file where it can; pieces through the file buffer serve where it cannot.
  const int64_t sent = connection_.SendFile(Fd, Size, options_.WriteTimeout);
  if (sent >= 0) return sent >= Size;
  if (!fileBuffer_) fileBuffer_ = std::make_unique<char[]>(kFileBufferSize);
  char* const buffer = fileBuffer_.get();
  int64_t position = 0;
  while (position < Size) {
    const auto want = static_cast<size_t>(std::min<int64_t>(Size - position, kFileBufferSize));
    const ssize_t got = ::read(Fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Exception("Read error: " + std::string(std::strerror(errno)), "EReadError");
    }
    if (got == 0) break;  // the file shrank while it was sent
    const auto n = static_cast<size_t>(got);
    const size_t written = connection_.WriteAll(AnsiStringView(buffer, n), options_.WriteTimeout, kFileBufferSize);
    position += static_cast<int64_t>(written);
    if (written < n) break;
  }
  return position >= Size;
}

void TServerThread::HandleGetBlob() {
  const int64_t t0 = TickCount();
  AnsiString name;
  posix::FileBeneath blob;
  try {
    // The first part names the blob, whatever its name; a bare file name is a part without "=".
    name = RequestedBlobName(ComRes, state_.TempPath);
    ReleaseRequestMemory();
    blob = OpenBlob(state_.TempPath, name, state_.LogMask());
  } catch (const Exception& e) {
    if (RefusalLogged(RefusalKind::kMissingBlob)) {
      Log(zoLog_Error, u"internal server error (" + ClassNameOf(e) + u" - " +
                           MessageForLog(MessageOf(e), state_.LogMask()) + u")");
    }
    return;
  }
  LogRequestLine();
  Log(u"getblob", u"sending blob (" + Num(blob.size) + u" byte)");
  if (!SendStream(blob.file.Get(), blob.size)) {
    Log(zoLog_Warning, u"sending blob incomplete - possible client error");
  }
  const int64_t dt = TickCount() - t0;
  if (dt != 0) Log(u"getblob", Num(dt) + u"ms");
  // Removes the name that was opened (a link put there meanwhile is removed, never its target).
  const std::string nameUtf8 = StringToUtf8(AnsiToString(name));
  ::unlinkat(blob.folder.Get(), nameUtf8.c_str(), 0);
}

void TServerThread::HandleAlive() {
  ReleaseRequestMemory();
  AnsiString reply(kAliveHead);
  const uint32_t upTime = state_.ConsoleTools != nullptr ? state_.ConsoleTools->GetServiceUpTime() : 0;
  reply.append(NumA(upTime)).append("></RESULT>");
  SendString(reply);
}

void TServerThread::HandleGetSrvStat() {
  ReleaseRequestMemory();
  TzoConsoleTools* const tools = state_.ConsoleTools;
  AnsiString reply = "<RESULT><result=OK><errors=";
  reply.append(NumA(tools != nullptr ? tools->SysErrors() : 0));
  reply.append("><warnings=").append(NumA(tools != nullptr ? tools->SysWarnings() : 0));
  reply.append("><uptime=").append(NumA(tools != nullptr ? tools->GetServiceUpTime() : 0));
  reply.append("><requests=").append(NumA(state_.SocketRequestCount.load()));
  reply.append("></RESULT>");
  SendString(reply);
}

void ServeConnection(DaemonState& State, platform::TcpConnection& Connection,
                     const ServerThreadOptions& Options) {
  uint64_t parsedBytes = 0;
  {
    TServerThread thread(State, Connection, Options);
    thread.ClientExecute();
    parsedBytes = thread.ParsedBytes();
  }
  ThisWorker().spoolFiles.Trim();  // the request's parts, and with them its spool slices, are gone
  // The heap of each request thread keeps what a request of many parts freed for the thread's next
  // requests; handed back, it does not add up over the threads. Requests whose large values went to
  // spool files free little and skip it: their pages are faulted in again cheaper than trimmed. Nor is
  // it handed back after every such request, only once the process has grown by a few MiB: trimming
  // walks every thread's heap and the next requests fault the same pages in again, which cost the
  // requests just past the bound twice what the smaller ones cost per part.
  if (parsedBytes < kTrimAfterBytes) return;
  const uint64_t resident = platform::ResidentMemoryBytes(static_cast<int>(::getpid())).value_or(UINT64_MAX);
  if (resident - std::min(resident, State.ResidentAfterHeapTrim.load()) < kTrimAfterGrowth) return;
  malloc_trim(0);
  State.ResidentAfterHeapTrim = platform::ResidentMemoryBytes(static_cast<int>(::getpid())).value_or(0);
}

}  // namespace zo::daemon
