// zoPdfStamping.h: stamping the PDF blobs of a document and removing stamps from them (daemon).
// Both run in a request thread that holds DocLock, so one stamping runs at a time. Each file is stamped
// by the stamp helper in a child process within StampLimits: all children of one call together get
// StampLimits.TimeSeconds, so DocLock is held no longer for stamping.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "daemon/zoDaemonState.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo::daemon {

// Stamps every active blob with Extension ".PDF" in list order with Text (StampOptions.Text when Text
// is empty), by the engine of StampOptions, changing each file in place. Holds the read lock of
// ConfigLock for the whole call. Logs "stamping <name> with text <Text>" (debug) per blob with
// RemoteAdr, and "<name> stays unstamped: <StampFontProblem>" (warning) when the font is missing. Returns
// nullopt when every PDF blob was handled (a false result of the imaging engine counts as handled); on the
// first failure logs "error during pdf stamping (<message>)" and returns the message, leaving the blobs
// before it stamped and the ones after it untouched. A child that crashes, passes a limit or leaves anything
// but a regular file within the converter bounds is such a failure, its file left as it was. Never throws.
std::optional<String> StampPdfBlobs(DaemonState& State, StringView RemoteAdr, StringView Text,
                                    TzoDocumentBlobs& BlobList);

// Why PDFs cannot be stamped with the font family Family (StampFont, drawn bold), naming the setting:
// "the StampFont Foo of /norvo/Software/norvo Stowgate/Basics is not installed (`fc-list : family` lists
// the families that are)"; nullopt when a face for it is installed. Asks fontconfig at every call, so a
// font installed meanwhile counts. Never throws but for allocation.
[[nodiscard]] std::optional<String> StampFontProblem(StringView Family);

// Deletes from the PDF files of the GETDOCEXT entry list ("OBJ..." lines, "name=file" with a file in
// TempPath) the stamp objects that a definition of StampRemoveDefs matches, and saves each file that
// lost one. A file value must name a file directly in TempPath. Returns false after logging
// "error removing pdf stamp (<message>)". Never throws.
bool RemovePdfStamps(DaemonState& State, StringView RemoteAdr, const std::vector<String>& IndexList);

}  // namespace zo::daemon
