// zoQueryExt.cpp: QUERYEXT: run a query in the archive library and answer its header and rows.
// The whole request holds DocLock, which also guards the shared RequestBuffer and MessageBuffer.
#include <array>
#include <climits>
#include <mutex>

#include "daemon/zoClientLog.h"
#include "daemon/zoDaemonState.h"
#include "daemon/zoLibraryBridge.h"
#include "daemon/zoRequestNeeds.h"
#include "daemon/zoServerThread.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"

namespace zo::daemon {
namespace {

constexpr char16_t kQueryExtType[] = u"queryext";

// The archive library's entry with the two shared buffers.
class ArchiveCalls {
 public:
  // Throws when no archive library is loaded, so a request fails with an answer instead of a crash.
  explicit ArchiveCalls(DaemonState& state)
      : func_(state.ArchiveRequestFunc),
        data_(state.RequestBuffer ? &*state.RequestBuffer : nullptr),
        message_(state.MessageBuffer ? &*state.MessageBuffer : nullptr) {
    if (func_ == nullptr || data_ == nullptr || message_ == nullptr) {
      throw Exception(std::string("archive library not loaded"));
    }
  }

  // Writes Text into the request buffer and calls Code with it. A text the buffer cannot hold is
  // refused rather than cut, so the library never runs a shortened query.
  int32_t CallWith(int32_t code, AnsiStringView text) { return CallLibrary(func_, code, text, *data_, *message_); }
  // Calls Code with the request buffer as the last call left it.
  int32_t CallAsLeft(int32_t code) { return CallLibrary(func_, code, *data_, *message_); }
  // Calls Code with a separate empty text in place of the request buffer.
  int32_t CallEmpty(int32_t code) {
    std::array<char, 256> empty{};
    return func_(code, empty.data(), 0, message_->Data());
  }

  [[nodiscard]] AnsiString Answer() const { return data_->Text(); }
  // A count answer: -1 when it is no whole number within 32 bits.
  [[nodiscard]] int32_t Count() const {
    const int64_t value = ReadLibraryNumber(*data_);
    return value < INT32_MIN || value > INT32_MAX ? -1 : static_cast<int32_t>(value);
  }
  [[nodiscard]] AnsiString Message() const { return message_->Text(); }

 private:
  TBusLogicLibrary func_;
  LibraryBuffer* data_;
  LibraryBuffer* message_;
};

}  // namespace

void TServerThread::HandleQueryExt() {
  const DocTurn turn(state_);
  if (!turn.Held()) return AnswerFailure("QUERYEXT", kMsgDaemonStopping);
  const int64_t t0 = TickCount();
  try {
    RefuseWhenStopping();
    RefuseOverBoundValues("QUERYEXT", ComRes, state_.LogMask());
    LoadSpooledValues(kQueryExtReadParts);
    const AnsiString assq = TzoComTools::GetComParam(ComRes, "ASSQ");
    const AnsiString fullText = TzoComTools::GetComParam(ComRes, "FULLTEXT");
    const AnsiString maxHits = TzoComTools::GetComParam(ComRes, "MAXHITS");
    const AnsiString viewAlias = TzoComTools::GetComParam(ComRes, "VIEWALIAS");
    Log(kQueryExtType, u"assq = " + ClientTextForLog(assq, state_.LogMask()) + u", fulltext = " +
                           ClientTextForLog(fullText, state_.LogMask()) + u" (hitlimit = " +
                           ClientTextForLog(maxHits, state_.LogMask(), kLoggedCountChars) + u")");

    ArchiveCalls archive(state_);
    archive.CallEmpty(zoRQ_Reset);
    archive.CallWith(zoRQ_SetParam, "VIEWALIAS=" + viewAlias);
    archive.CallWith(zoRQ_SetParam, "MAXHITS=" + maxHits);
    archive.CallWith(zoRQ_SetParam, "FULLTEXT=" + fullText);
    archive.CallWith(zoRQ_SetParam, "ASSQ=" + assq);
    if (archive.CallAsLeft(zoRQ_ExecuteQuery) != 0) {
      throw Exception(u"query exception (" + AnsiToString(archive.Message()) + u")");
    }
    archive.CallAsLeft(zoRQ_GetHitCount);
    const int32_t hits = archive.Count();
    Log(kQueryExtType,
        Utf8ToString(std::to_string(hits)) + u" hit" + AnsiToString(TzoStrings::Sps(hits)) + u" found");

    ComList.clear();
    TzoComTools::AddComParam("Result", "TRUE", ComList);
    archive.CallWith(zoRQ_GetQueryHeader, "");
    TzoComTools::AddComParam("HEADER", archive.Answer(), ComList);
    for (int32_t i = 0; i < hits; ++i) {
      archive.CallWith(zoRQ_GetQueryRow, std::to_string(i));
      TzoComTools::AddComParam("ROW", archive.Answer(), ComList);
    }

    const int64_t dt = TickCount() - t0;
    SendResult(ComList);
    Log(zoLog_Success, u"query successfully processed (" + Utf8ToString(std::to_string(dt)) + u"ms)");
  } catch (const std::exception& e) {
    const String message = MessageOf(e);
    Log(zoLog_Error, u"error during query (" + MessageForLog(message, state_.LogMask()) + u")");
    SendFailure("QUERYEXT", message);
  }
}

}  // namespace zo::daemon
