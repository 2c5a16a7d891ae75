// zoMultiPart.h: "multipart/form-data" request bodies split into their parts (host).
// MultiPartBodies is one base of TzoNet (zoNet.h); it keeps no state, and every operation is
// reentrant. Bodies are bytes throughout: part contents are never decoded or converted.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

// One part of a body.
struct TMultiPart {
  AnsiString Name;        // the field name of the part's Content-Disposition header
  AnsiString SORTL;       // Name upper-cased (ASCII letters): the key of every lookup
  AnsiString CType;       // the Content-Type header's value
  AnsiString Data;        // the content bytes exactly as in the body
  String FileName;        // the file name of the Content-Disposition header (Windows-1252); empty for fields
  TzoKeyValueList Header; // every header line in order: Key upper-cased, Value trimmed
  friend bool operator==(const TMultiPart&, const TMultiPart&) = default;
};
using TMultiParts = std::vector<TMultiPart>;

class MultiPartBodies {
 public:
  // Splits Data at the delimiter of its first line into MultiParts (replaced), in body order; with
  // LowerCaseContentType each CType is lower-cased (ASCII letters). True when the body was split
  // without error. An empty body gives false and leaves MultiParts alone; a first line without a
  // delimiter, a part without the blank line ending its headers, one without a delimiter after its
  // content, and a body without its closing delimiter give false and keep the parts filled so far.
  // Never throws except for allocation.
  static bool ParseMultiPartData(AnsiStringView Data, TMultiParts& MultiParts, bool LowerCaseContentType);

  // The index of the first part whose SORTL equals Param upper-cased (ASCII letters); -1 when none.
  [[nodiscard]] static int32_t GetMultiPartId(const TMultiParts& MultiParts, AnsiStringView Param);
  // The Data of the part GetMultiPartId finds, else Default.
  [[nodiscard]] static AnsiString GetMultiPartData(const TMultiParts& MultiParts, AnsiStringView Param,
                                                   AnsiStringView Default);
  // The Value of the part's first header whose Key equals HeaderKey upper-cased, else Default.
  [[nodiscard]] static String GetMultiPartHeaderValue(const TMultiPart& MultiPart, StringView HeaderKey,
                                                      StringView Default);

 protected:
  MultiPartBodies() = default;
};

}  // namespace zo
