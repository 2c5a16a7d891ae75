// zoStartParameterCheck.cpp: the daemon's start parameters, compared as the lookups compare them.
#include "daemon/zoStartParameterCheck.h"

#include <algorithm>
#include <array>

#include "foundation/system/zoCommandLine.h"
#include "foundation/text/zoLogText.h"
#include "foundation/text/zoSecret.h"
#include "host/zoInstanceToken.h"

namespace zo::daemon {
namespace {

constexpr AnsiStringView kPrefix = "--";
constexpr AnsiStringView kSeparator = "=";
// Every parameter a part of the daemon reads: the HTTP port; the console tools' service mode, instance id
// and token (or its file); the check of the instance id; the configuration store's debug switches.
constexpr std::array<StringView, 8> kKnown = {
    u"port",  u"instanceid", kInstanceTokenFileParam, kInstanceTokenParam, u"svcmode", u"checkinstance",
    u"Debug", u"DebugPath"};

String KnownList() {
  String list;
  for (size_t i = 0; i < kKnown.size(); ++i) {
    if (i > 0) list += i + 1 == kKnown.size() ? u" and " : u", ";
    list += AnsiToString(kPrefix) + String(kKnown[i]);
  }
  return list;
}

// Whether name (an argument's part before its first "=") is one the daemon reads.
bool IsKnown(StringView name) {
  const String asSet = String(name) + AnsiToString(kSeparator);
  return std::any_of(kKnown.begin(), kKnown.end(), [&asSet](StringView known) {
    return CommandLine::StartParamValueAt(asSet, known, kPrefix, kSeparator).has_value();
  });
}

}  // namespace

std::vector<String> IgnoredStartParameterWarnings(std::span<const String> Arguments, const SecretMask& Mask) {
  std::vector<String> warnings;
  String valueOf;  // the known name given without "=" just before, whose value the next argument may be
  for (const String& argument : Arguments) {
    const size_t separator = argument.find(u'=');
    const StringView name = StringView(argument).substr(0, separator);
    const String shown = LogSafeText(Mask.Apply(name));
    const bool known = IsKnown(name);
    if (!known) {
      // "--instancetoken abc123" makes abc123 the intended token: not shown at all.
      const String what = valueOf.empty() ? shown : u"(the argument after " + valueOf + u", not shown)";
      warnings.push_back(u"unknown start parameter " + what + u" ignored (the daemon reads " + KnownList() +
                         u")");
    } else if (separator == String::npos) {
      warnings.push_back(u"start parameter " + shown + u" ignored: it takes its value after \"=\" (" + shown +
                         u"=<value>)");
    }
    valueOf = known && separator == String::npos ? shown : String();
  }
  return warnings;
}

}  // namespace zo::daemon
