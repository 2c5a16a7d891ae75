// zoWebCompression.h: style sheets and scripts shrunk for web pages, and style placeholders filled
// (host).
// WebCompression is one base of TzoNet (zoNet.h); it keeps no state, and every operation is reentrant
// and safe on any thread. The compressors are line scanners, not parsers of either language.
#pragma once

#include "foundation/text/zoGenerics.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// Style values by placeholder name; the dictionary's own comparer decides how names match.
using TzoStyleDefinition = TzoDictionary<String, Variant>;

class WebCompression {
 public:
  // Every line trimmed and followed by one blank, "/*" comments dropped, "/*!" comments kept, each on
  // lines of its own between CR LF pairs. An unclosed comment stays with all behind it. Not trimmed.
  [[nodiscard]] static String CompressCSS(StringView CSS);

  // Every line trimmed, line comments and "/*" comments dropped outside strings and regular
  // expressions, "/*!" comments kept between CR LF pairs, lines joined by one blank; the result is
  // trimmed.
  [[nodiscard]] static String CompressJavaScript(StringView JavaScript);

  // Replaces each placeholder "[@" name "(" default ")]" by the text of StyleDefinition's value for
  // the upper-cased name (ASCII letters), or by the default; a placeholder without "(" has an empty
  // name and default. A placeholder inside a value is expanded too, except one naming a value it sits
  // in. Throws what VariantTexts::VarToStr throws for a value that has no text (arrays, objects).
  [[nodiscard]] static AnsiString ApplyStyle(const TzoStyleDefinition& StyleDefinition, AnsiStringView CSSorJavaScript);

 protected:
  WebCompression() = default;
};

}  // namespace zo
