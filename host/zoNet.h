// zoNet.h: the network helper class TzoNet (host).
// TzoNet is assembled from one stateless base per role so callers write TzoNet::BuildUrl(...);
// every operation is reentrant.
#pragma once

#include "host/zoIpAddresses.h"
#include "host/zoMultiPart.h"
#include "host/zoUrlBuilding.h"
#include "host/zoUrlParts.h"
#include "host/zoWebCompression.h"
#include "host/zoWinInetClient.h"
#include "host/zoXssFilter.h"

namespace zo {

class TzoNet final : public UrlBuilding,
                     public IpAddresses,
                     public UrlParts,
                     public MultiPartBodies,
                     public XssFilter,
                     public WebCompression,
                     public WinInetClient {
 public:
  TzoNet() = delete;
};

}  // namespace zo
