// zoDocumentRequests.cpp: what CREATEDOCEXT and GETDOCEXT share: the requested conversion, the
// stamping step and the running averages (daemon).
#include <mutex>
#include <vector>

#include "config/zoConfigManager.h"
#include "daemon/zoDaemonState.h"
#include "daemon/zoFailureReply.h"
#include "daemon/zoPdfStamping.h"
#include "daemon/zoServerThread.h"
#include "daemon/zoTempFolder.h"
#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"

namespace zo::daemon {

String TServerThread::RequestedConversionScheme(bool AlwaysConvert) const {
  const auto settings = state_.Settings();
  const String createPdf = AnsiToString(TzoComTools::GetComParam(ComRes, "CREATEPDF"));
  if (!AlwaysConvert && !TzoConversion::StrToBool(createPdf)) return String();
  const String scheme(strings_detail::TrimView(StringView(AnsiToString(TzoComTools::GetComParam(ComRes, "CONVERSIONSCHEME")))));
  return scheme.empty() ? settings->DefaultConversionScheme : scheme;
}

void TServerThread::RunConversionScheme(StringView Scheme, TzoDocumentFields& Fields, TzoMetaTableData& Meta,
                                        TzoDocumentBlobs& Blobs, RequestTempFiles& Files) {
  TzoEngineManager* engines = state_.EngineManager;
  if (engines == nullptr) throw Exception(std::string("conversion scheme processing failed (no engine manager)"));
  // The inputs stay the request's when the conversion drops them from the list. The results go to a
  // folder of the request's own, so whatever a failing engine leaves goes with it; those in the list
  // come out into TempPath under the daemon's names.
  Files.Add(Blobs);
  if (!engines->ExecuteConversionScheme(Scheme, Files.ConversionFolder(), u"zosg-", Fields, Meta, Blobs,
                                        false, false, false)) {
    throw Exception(u"conversion scheme processing failed (" + engines->Message + u")");
  }
  Files.Adopt(Blobs);
}

void TServerThread::StampRequestedBlobs(TzoDocumentBlobs& Blobs) {
  const AnsiString stamp = TzoComTools::GetComParam(ComRes, "STAMP");
  if (stamp.empty()) return;
  // The client learns why, as of other failures: a shortage that passes reads otherwise like a bad PDF.
  if (const std::optional<String> cause = StampPdfBlobs(state_, RemoteAdr, AnsiToString(stamp), Blobs)) {
    throw Exception(u"error during pdf stamping (" + *cause + u")");
  }
}

bool TServerThread::SendResult(std::span<const ComEntry> Parts, const std::function<void()>& LetGo) {
  return TzoComTools::WriteComString(
      "RESULT", true, false, Parts, [this](AnsiStringView Piece) { return SendString(Piece); },
      [this, &LetGo] {
        ReleaseRequestMemory();
        if (LetGo) LetGo();
      });
}

bool TServerThread::SendResult(const TComRes& Parts) {
  const std::vector<AnsiStringView> views(Parts.begin(), Parts.end());
  return TzoComTools::WriteComString(
      "RESULT", true, false, views, [this](AnsiStringView Piece) { return SendString(Piece); },
      [this] { ReleaseRequestMemory(); });
}

void TServerThread::SendFailure(AnsiStringView Command, StringView Message) {
  WriteFailureReply(
      Command, StringToAnsi(Message), [this](AnsiStringView Piece) { return SendString(Piece); },
      [this] { ReleaseRequestMemory(); });
}

void TServerThread::UpdateAverage(std::atomic<uint32_t>& Average, uint32_t Elapsed) noexcept {
  // Written under DocLock only; readers tolerate a stale value.
  const uint32_t previous = Average.load(std::memory_order_relaxed);
  Average.store(previous == 0 ? Elapsed : static_cast<uint32_t>((uint64_t{previous} + Elapsed) / 2),
                std::memory_order_relaxed);
}

}  // namespace zo::daemon
