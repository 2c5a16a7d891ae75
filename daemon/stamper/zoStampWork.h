// zoStampWork.h: doing one stamp job in this process, through the imaging operations or the PDF
// component (daemon/stamper). Only the stamp helper (and the stamping fuzz target) call it: the PDF
// library it drives is not trusted with hostile files. Stateless; each call makes its own objects.
#pragma once

#include "daemon/stamper/zoStampJob.h"

namespace zo::daemon {

// Stamps Job.File with Job.Text by the engine of Job.Options, or removes from it the stamps that
// Job.RemoveDefs match. Returns true when the file was changed and saved, false when it stays as it was
// (the imaging engine stamped nothing, no stamp matched). Throws kMsgUnsupportedStampEngine for
// zoSE_AdultPDF and the engines' exceptions.
bool RunStampJob(const StampJob& Job);

}  // namespace zo::daemon
