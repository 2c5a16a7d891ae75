// zoToolsEvo2.h: the system toolbox TzoTools (foundation/system).
// TzoTools is stateless and reentrant: every operation is class-level, e.g. TzoTools::CreateId(). The
// case routines UpperCaseText and LowerCaseText come with it from zoCase.h.
#pragma once

#include "foundation/system/zoLanguages.h"
#include "foundation/system/zoProcessTools.h"
#include "foundation/system/zoShellTools.h"
#include "foundation/system/zoServiceTools.h"
#include "foundation/system/zoSystemTools.h"
#include "foundation/text/zoCase.h"

namespace zo {

class TzoTools final : public LanguageTools, public SystemTools, public ProcessTools, public ShellTools,
                      public ServiceTools {
 public:
  TzoTools() = delete;
};

}  // namespace zo
