// zoCreateDocExt.cpp: CREATEDOCEXT: archive one document with its index values and blobs, optionally
// rewritten by a business logic library, converted and stamped on the way (daemon).
// The whole request holds DocLock: libraries and the engine manager see one document at a time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "daemon/zoClientLog.h"
#include "daemon/zoDaemonState.h"
#include "daemon/zoLibraryBridge.h"
#include "daemon/zoRequestNeeds.h"
#include "daemon/zoServerThread.h"
#include "daemon/zoTempFolder.h"
#include "engines/zoEngineManagerEvo2.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "host/zoConsoleTools.h"
#include "platform/posix/zoCrc32c.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoFileMarks.h"

namespace zo::daemon {
namespace {

constexpr char16_t kCreateDocExtType[] = u"createdocext";
constexpr char16_t kCallBusLogType[] = u"callbuslog";

bool StartsWith(AnsiStringView text, AnsiStringView prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsBlobPart(const ComPartView& part) { return StartsWith(part.Param, "OBJ"); }
bool IsBase64Part(const ComPartView& part) { return !part.OrgParam.empty() && part.OrgParam.back() == '#'; }

// At most what the OBJ parts decode to: a "#" part decodes to 3 bytes per 4 characters or fewer.
uint64_t DecodedBlobBytes(const ComParts& parts) {
  uint64_t total = 0;
  for (const ComPartView& part : parts) {
    if (!IsBlobPart(part)) continue;
    total += IsBase64Part(part) ? part.ValueSize() / 4 * 3 + 3 : part.ValueSize();
  }
  return total;
}

bool IsIndexPart(const ComPartView& part) { return IsIndexParam(part.Param); }

// Bytes of a part's value read, and of a "#" part decoded, at a time: few system calls a MB.
constexpr size_t kDecodePiece = 128 * 1024;

// What a blob's value is read and decoded through, kept by each request thread for its next requests.
struct BlobBuffers {
  std::string scratch;
  std::unique_ptr<char[]> out =
      std::make_unique_for_overwrite<char[]>(Base64Decoder::MaxOutput(kDecodePiece));
};

BlobBuffers& ThisThreadsBlobBuffers() {
  thread_local BlobBuffers buffers;
  return buffers;
}

// Writes bytes to a file and takes their length and checksum as they go by, so nobody reads them back
// for it.
class SummedWriter final {
 public:
  SummedWriter(int Fd, const platform::RunMark& Run) noexcept : fd_(Fd), run_(Run) {}
  bool Write(const char* Bytes, size_t Size) noexcept {
    crc_ = platform::Crc32c(crc_, AnsiStringView(Bytes, Size));
    length_ += Size;
    return posix::WriteAll(fd_, Bytes, Size);
  }
  // Marks the file, held by the request of the run, with what was written (platform::MarkChecksum).
  void Mark() const noexcept { (void)platform::MarkChecksum(fd_, run_, length_, crc_); }

 private:
  const int fd_;
  const platform::RunMark& run_;
  uint64_t length_ = 0;
  uint32_t crc_ = 0;
};

// Writes Text to Out, Base64-decoded when Decode, a piece at a time.
bool WriteValue(const ByteSource& Text, bool Decode, SummedWriter& Out) {
  Base64Decoder decoder;
  BlobBuffers& buffers = ThisThreadsBlobBuffers();
  char* const out = buffers.out.get();
  bool written = true;
  Text.ForEachPiece(0, Text.Size(), kDecodePiece, buffers.scratch, [&](AnsiStringView piece) {
    written = written &&
              (Decode ? Out.Write(out, decoder.Decode(piece, out)) : Out.Write(piece.data(), piece.size()));
  });
  return written && (!Decode || Out.Write(out, decoder.Finish(out)));
}

// Makes the file the value of an OBJ part lies in alone the new file Path, marked as WriteNewBlobFile
// marks its files, instead of copying it: the checksum was taken as the value was decoded into it, and
// its writeback starts as WriteNewBlobFile's does. False, with nothing named, where the value lies
// elsewhere or the file cannot be named.
bool TakeOverValueFile(const AnsiString& path, const ComPartView& part, const platform::RunMark& run) {
  const SpoolSlice& slice = part.SpooledValue;
  if (!slice) return false;
  const SpoolFile& file = *slice.File();
  if (!file.HoldsWholeValue() || slice.Offset() != 0 || slice.Size() != file.Size()) return false;
  // Marked before it has a name, so no one sees it unmarked.
  (void)platform::MarkChecksum(file.Fd(), run, file.Size(), file.Checksum());
  platform::StartWriteback(file.Fd());
  return file.LinkAs(path);
}

// Writes the value of an OBJ part to a new file Path (created exclusively, mode 0600, no link
// followed), Base64-decoded when Decode, and marks it as held by the request of Run until it has
// answered, and with its bytes' length and checksum, which the archive library takes instead of reading
// the file again. Its writeback starts at once: the archive syncs it before the document is placed,
// and the disk then writes it while the document is made ready.
void WriteNewBlobFile(const AnsiString& path, const ComPartView& part, bool decode,
                      const platform::RunMark& run) {
  if (!decode && TakeOverValueFile(path, part, run)) return;
  const posix::UniqueFd fd =
      posix::OpenPath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  bool written = static_cast<bool>(fd);
  if (written) (void)platform::MarkRequestFile(fd.Get(), run);
  SummedWriter out(fd.Get(), run);
  try {
    written = written && (part.SpooledValue ? WriteValue(part.SpooledValue, decode, out)
                                            : WriteValue(MemorySource(part.Value), decode, out));
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    if (fd) ::unlink(path.c_str());
    throw Exception("stream write exception of " + path);
  }
  platform::StartWriteback(fd.Get());
  out.Mark();
}

}  // namespace

void TServerThread::HandleCreateDocExt() {
  const DocTurn turn(state_);
  if (!turn.Held()) return AnswerFailure("CREATEDOCEXT", kMsgDaemonStopping);
  const int64_t t0 = TickCount();
  TzoDocumentFields fields;
  TzoMetaTableData meta;
  TzoDocumentBlobs blobs;
  RequestTempFiles files(state_);
  bool stored = false;
  try {
    RefuseWhenStopping();
    // A value no setting could let through is refused before memory is taken for it; a document is
    // stored only when each of its index values can be fetched again.
    RefuseOverBoundValues("CREATEDOCEXT", ComRes, state_.LogMask());
    // Index values stay in the spool file until each is written into the buffer of its library call.
    LoadSpooledValues(kCreateDocExtReadParts);
    Log(kCreateDocExtType, u"...");
    // Refused before anything is written, so no client can fill the temp folder's file system.
    const String shortage = TempSpaceShortage(StringToUtf8(state_.TempPath), DecodedBlobBytes(ComRes),
                                              state_.Settings()->MinFreeTempMB);
    if (!shortage.empty()) throw Exception(shortage);
    // The program's buffers, which every library call of a request uses under DocLock: a buffer of 10 MB
    // made and unmapped for every request costs more than the document's own bytes. Without an archive
    // library there are none, and the request runs up to where it needs one.
    std::optional<LibraryBuffer> ownData;
    std::optional<LibraryBuffer> ownMessage;
    LibraryBuffer& data = state_.RequestBuffer ? *state_.RequestBuffer : ownData.emplace(kRequestBufferSize);
    LibraryBuffer& message =
        state_.MessageBuffer ? *state_.MessageBuffer : ownMessage.emplace(kMessageBufferSize);
    data.Clear();
    message.Clear();  // no text of an earlier request reads as this one's answer
    const TBusLogicLibraries* business = FindBusinessLogic();
    if (business != nullptr) RefuseOverBoundValues("CREATEDOCEXT", ComRes, state_.LogMask(), true);
    // The buffer an index value is handed over in, taken before any library call.
    const uint64_t callBuffer = LargestIndexCall(ComRes);
    TakeRequestMemory(callBuffer);
    if (business != nullptr) {
      ModifyIndexValues(*business, data, message);
      RefuseOverBoundValues("CREATEDOCEXT", ComRes, state_.LogMask());
      const uint64_t largest = LargestIndexCall(ComRes);
      if (largest > callBuffer) TakeRequestMemory(largest - callBuffer);
    }

    const TBusLogicLibrary archive = state_.ArchiveRequestFunc;
    if (archive == nullptr) throw Exception(std::string("archive library not loaded"));
    LibraryBuffer empty(1);
    CallLibrary(archive, zoRQ_Reset, empty, message);
    for (const AnsiStringView name : kCreateDocExtLibraryParts) {
      CallLibrary(archive, zoRQ_SetParam, AnsiString(name) + "=" + TzoComTools::GetComParam(ComRes, name), data, message);
    }
    WriteBlobFiles(blobs, files);

    const String scheme = RequestedConversionScheme(state_.Settings()->AlwaysConvertInput);
    if (!scheme.empty()) {
      Log(u"convert", u"converting " + DecimalText(static_cast<int64_t>(blobs.size())) +
                          u" blob(s) with conversion scheme " + ClientTextForLog(scheme, state_.LogMask()));
      RunConversionScheme(scheme, fields, meta, blobs, files);
    }
    StampRequestedBlobs(blobs);

    for (const ComPartView& part : ComRes) {
      if (!IsIndexPart(part) || part.ValueSize() == 0) continue;
      LibraryBuffer own(part.TextSize() + 1);  // an index value is not limited by the data buffer
      WritePartText(own, part);
      CallLibrary(archive, zoRQ_SetParam, own, message);
    }
    for (const TzoDocumentBlob& blob : blobs) {
      if (!blob.Active) continue;
      const AnsiString extension = LowerCaseAnsi(StringToAnsi(StringView(blob.Extension).substr(blob.Extension.empty() ? 0 : 1)));
      CallLibrary(archive, zoRQ_SetParam, "OBJ(" + extension + ")=" + StringToAnsi(blob.FileName), data, message);
    }

    const int64_t t1 = TickCount();
    if (CallLibrary(archive, zoRQ_CreateDocument, "", data, message) != 0) throw Exception(message.Text());
    stored = true;
    const AnsiString docId = message.Text();
    Log(kCreateDocExtType, u"docid " + AnsiToString(docId) + u" (" + DecimalText(TickCount() - t1) + u"ms)");
    if (business != nullptr) PostProcess(*business, docId, data, message);

    files.Settle(blobs);
    ComList.clear();
    TzoComTools::AddComParam("Result", "OK", ComList);
    TzoComTools::AddComParam("DocId", message.Text(), ComList);
    const bool answered = SendResult(ComList);
    const auto dt = static_cast<uint32_t>(TickCount() - t0);
    UpdateAverage(state_.AverageArchiveTime, dt);
    Log(zoLog_Success, u"document successfully processed (" + DecimalText(dt) + u"ms)");
    if (!answered)
      Log(zoLog_Warning, u"the client did not take the reply of document " + AnsiToString(docId));
  } catch (const std::exception& e) {
    // Before the archive library stored the document every file of the request goes; after it, the
    // files it was handed are its own.
    if (stored) {
      files.Settle(blobs);
    } else {
      files.Discard();
    }
    const String text = MessageOf(e);
    Log(zoLog_Error, u"create document failed (" + MessageForLog(text, state_.LogMask()) + u")");
    SendFailure("CREATEDOCEXT", text);
  }
}

const TBusLogicLibraries* TServerThread::FindBusinessLogic() const {
  const String wanted = UpperCaseText(AnsiToString(AnsiString(strings_detail::TrimView(AnsiStringView(TzoComTools::GetComParam(ComRes, "BUSLOGIC"))))));
  if (wanted.empty()) return nullptr;
  for (const TBusLogicLibraries& library : state_.BusLogicLibraryList) {
    if (library.Name == wanted) return &library;
  }
  throw Exception(u"business logic " + LowerCaseText(wanted) + u" not found");
}

void TServerThread::ModifyIndexValues(const TBusLogicLibraries& Library, LibraryBuffer& Data, LibraryBuffer& Message) {
  const String name = LowerCaseText(Library.Name);
  Log(kCallBusLogType, u"call business logic " + name + u" with function moddata");
  Log(zoLog_Debug, u"moddata reset");
  Data.Clear();
  CallLibrary(Library.Func, zoRQ_Reset, Data, Message);
  for (size_t i = 0; i < ComRes.size(); ++i) {
    if (!StartsWith(ComRes.ParamAt(i), "IDX")) continue;
    const ComPartView part = ComRes[i];
    Log(zoLog_Debug, PartTextForLog(part, state_.LogMask()));
    WritePartText(Data, part);
    CallLibrary(Library.Func, zoRQ_SetParam, Data, Message);
    ComRes.Free(i);  // the part is now a free slot for the values 340 returns
  }
  Log(zoLog_Debug, u"set moddata done");
  Data.Clear();
  if (CallLibrary(Library.Func, zoRQ_ModData, Data, Message) != 0) {
    throw Exception(u"business logic returned an error (" + LibraryText(Message) + u")");
  }
  CallLibrary(Library.Func, zoRQ_GetModCount, Data, Message);
  const int64_t count = ReadLibraryNumber(Data);
  for (int64_t i = 0; i < count; ++i) {
    CallLibrary(Library.Func, zoRQ_GetModParam, std::to_string(i), Data, Message);
    const AnsiString line = Data.Text();
    const size_t equals = line.find('=');
    const AnsiString orgName = equals == AnsiString::npos ? AnsiString() : line.substr(0, equals);
    TakeRequestMemory(line.size());
    const int32_t free = TzoComTools::GetFreeComParam(ComRes);
    const AnsiStringView value =
        equals == AnsiString::npos ? AnsiStringView(line) : AnsiStringView(line).substr(equals + 1);
    if (free >= 0) {
      ComRes.Set(static_cast<size_t>(free), orgName, value);
    } else {
      ComRes.Add(orgName, value);
    }
  }
  Log(zoLog_Debug, u"get moddata done");
}

void TServerThread::PostProcess(const TBusLogicLibraries& Library, AnsiStringView DocId, LibraryBuffer& Data,
                                LibraryBuffer& Message) {
  Log(kCallBusLogType, u"call business logic " + LowerCaseText(Library.Name) + u" with function postprocess");
  CallLibrary(Library.Func, zoRQ_SetParam, "DocId=" + AnsiString(DocId), Data, Message);
  Data.Clear();
  if (CallLibrary(Library.Func, zoRQ_PostProcess, Data, Message) != 0) {
    throw Exception(u"business logic returned an error (" + LibraryText(Message) + u")");
  }
}

void TServerThread::WriteBlobFiles(TzoDocumentBlobs& Blobs, RequestTempFiles& Files) {
  for (const ComPartView& part : ComRes) {
    if (!IsBlobPart(part)) continue;
    // Only letters and digits of the extension reach the name: a request never chooses anything but
    // a plain extension for a file the daemon writes.
    const std::string path = Files.NextPath(TzoStrings::GetBetween(part.OrgParam, "(", ")"));
    if (!TzoFiles::PathExists(state_.TempPath)) TzoFiles::CreatePath(state_.TempPath, true);
    WriteNewBlobFile(path, part, IsBase64Part(part), Files.Run());
    Files.Add(path);
    TzoEngineManager::AddBlob(Blobs, Utf8ToString(path), u"", u"", "", zoDO_FileSystem);
  }
}

}  // namespace zo::daemon
