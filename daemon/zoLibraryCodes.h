// zoLibraryCodes.h: entry point and request codes of archive and business logic libraries (daemon).
#pragma once

#include <cstdint>

namespace zo::daemon {

// The one entry point of both library kinds: request code, zero-terminated 8-bit data buffer (request
// in, answer out), a length that is always 0, and the zero-terminated message buffer. 0 is success.
extern "C" {
using TBusLogicLibrary = int32_t (*)(int32_t fCode, char* fData, int32_t fLength, char* Msg);
}

inline constexpr const char* kArchiveRequestExport = "ArchiveRequest";
inline constexpr const char* kBusLogRequestExport = "BusLogRequest";

enum TLibraryRequestCode : int32_t {
  zoRQ_SetConfig = 50,
  zoRQ_Initialize = 100,
  zoRQ_Reset = 150,
  zoRQ_SetParam = 200,
  zoRQ_Query = 250,
  zoRQ_GetDocument = 300,
  zoRQ_GetIndexSize = 305,
  zoRQ_GetIndexCount = 310,
  zoRQ_GetIndexValue = 320,
  zoRQ_GetModCount = 330,
  zoRQ_GetModParam = 340,
  zoRQ_CreateDocument = 400,
  zoRQ_ModData = 500,
  zoRQ_ExecuteQuery = 510,
  zoRQ_GetQueryHeader = 520,
  zoRQ_GetHitCount = 530,
  zoRQ_GetQueryRow = 540,
  zoRQ_PostProcess = 600,
  zoRQ_Finalize = 900,
};

// Sizes of the shared buffers; a library never writes beyond the buffer it was given.
inline constexpr int32_t kRequestBufferSize = 10'000'000;
inline constexpr int32_t kMessageBufferSize = 100'000;

}  // namespace zo::daemon
