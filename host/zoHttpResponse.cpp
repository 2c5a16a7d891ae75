/*
 * Resets a response for reuse, clearing both the stream's buffer and its error flags.
 */
#include "host/zoHttpResponse.h"

#include <string>

namespace zo {

void TzoHTTPResponse::Clear() {
  headers_.Clear();
  code_ = 0;
  contentType_.clear();
  contentEncoding_.clear();
  contentText_.clear();
  contentStream_.str(std::string());
  contentStream_.clear();
}

}  // namespace zo
