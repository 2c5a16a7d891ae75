// zoNet.h: the network helper class TzoNet (host).
// TzoNet is assembled from one stateless base per role so callers write TzoNet::BuildUrl(...);
// every operation is reentrant.
#pragma once

#include "host/zoUrlBuilding.h"

namespace zo {

class TzoNet final : public UrlBuilding {
 public:
  TzoNet() = delete;
};

}  // namespace zo
