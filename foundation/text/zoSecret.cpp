// zoSecret.cpp: showing and comparing secrets such as instance tokens (foundation/text).
#include "foundation/text/zoSecret.h"

namespace zo {
namespace {

constexpr size_t kShownTail = 4;
constexpr size_t kMinLengthWithTail = 16;

template <class Text, class View>
Text Masked(View secret, View stars) {
  if (secret.empty()) return Text();
  Text result(stars);
  if (secret.size() >= kMinLengthWithTail) result.append(secret.substr(secret.size() - kShownTail));
  return result;
}

}  // namespace

AnsiString MaskSecret(AnsiStringView Secret) { return Masked<AnsiString>(Secret, AnsiStringView("***")); }

String MaskSecret(StringView Secret) { return Masked<String>(Secret, StringView(u"***")); }

bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept {
  if (Given.size() != Secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < Given.size(); ++i) diff |= static_cast<unsigned char>(Given[i] ^ Secret[i]);
  return diff == 0;
}

}  // namespace zo
