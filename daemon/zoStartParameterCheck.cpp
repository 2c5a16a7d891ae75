// zoStartParameterCheck.cpp: the daemon's start parameters, compared as the lookups compare them.
#include "daemon/zoStartParameterCheck.h"

#include <array>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoLogText.h"
#include "foundation/text/zoSecret.h"

namespace zo::daemon {
namespace {

constexpr StringView kPrefix = u"--";
// Every parameter a part of the daemon reads: the HTTP port; the console tools' service mode, instance id
// and token (or its file); the check of the instance id; the configuration store's debug switches.
constexpr std::array<StringView, 8> kKnown = {u"port",          u"instanceid", u"instancetokenfile",
                                              u"instancetoken", u"svcmode",    u"checkinstance",
                                              u"Debug",         u"DebugPath"};

String KnownList() {
  String list;
  for (size_t i = 0; i < kKnown.size(); ++i) {
    if (i > 0) list += i + 1 == kKnown.size() ? u" and " : u", ";
    list += String(kPrefix) + String(kKnown[i]);
  }
  return list;
}

bool IsKnown(StringView name) {
  const String upper = UpperCaseText(name);
  for (const StringView known : kKnown) {
    if (upper == UpperCaseText(String(kPrefix) + String(known))) return true;
  }
  return false;
}

}  // namespace

std::vector<String> IgnoredStartParameterWarnings(std::span<const String> Arguments, const SecretMask& Mask) {
  std::vector<String> warnings;
  for (const String& argument : Arguments) {
    const size_t separator = argument.find(u'=');
    const StringView name = StringView(argument).substr(0, separator);
    const String shown = LogSafeText(Mask.Apply(name));
    if (!IsKnown(name)) {
      warnings.push_back(u"unknown start parameter " + shown + u" ignored (the daemon reads " + KnownList() +
                         u")");
    } else if (separator == String::npos) {
      warnings.push_back(u"start parameter " + shown + u" ignored: it takes its value after \"=\" (" + shown +
                         u"=<value>)");
    }
  }
  return warnings;
}

}  // namespace zo::daemon
