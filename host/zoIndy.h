// zoIndy.h: the HTTP component helper class TzoIndy (host).
// TzoIndy is assembled from stateless bases so callers write TzoIndy::HTTPGet(...): the TLS and
// address option words and the HTTP server replies and client calls. Every operation is reentrant.
#pragma once

#include "host/zoHttpHelpers.h"
#include "host/zoTlsOptions.h"

namespace zo {

class TzoIndy final : public TlsOptionWords, public HttpHelpers {
 public:
  TzoIndy() = delete;
};

}  // namespace zo
