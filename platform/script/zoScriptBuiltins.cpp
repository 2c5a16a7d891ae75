// zoScriptBuiltins.cpp: the table of standard routines, constants and enumerations (platform/script).
#include "platform/script/zoScriptBuiltins.h"

#include <limits>

#include "platform/script/zoScriptLexer.h"

namespace zo::platform::script {

// A process-wide table of standard routines, constants and enumeration types, built on the first
// lookup and only read after that. BuiltinTable keeps its entries in insertion order as pairs of
// upper-cased key and Builtin. Add appends an overload to the entry for its key, while Special
// adds an entry with no overloads that the resolver handles itself. The Tables constructor
// registers the specials, builds the enum and set types, lets each routine family add its
// overloads, and then adds the constants. Every lookup is a linear scan comparing upper-cased
// keys.
void BuiltinTable::Add(const char16_t* name, std::vector<BuiltinParam> params, const Type& result, BuiltinFn fn,
                       bool pure, size_t minArgs) {
  const String key = IdentKey(name);
  Builtin* entry = nullptr;
  // The scan keeps the last matching entry, so a second overload joins the existing entry instead
  // of creating another one.
  for (auto& [k, b] : entries_) {
    if (k == key) entry = &b;
  }
  if (entry == nullptr) entry = &entries_.emplace_back(key, Builtin{}).second;
  BuiltinOverload ov;
  // SIZE_MAX is the default and means every parameter is required; for example, three params give
  // minArgs 3.
  ov.minArgs = minArgs == SIZE_MAX ? params.size() : minArgs;
  ov.params = std::move(params);
  ov.result = &result;
  ov.fn = fn;
  ov.pure = pure;
  entry->overloads.push_back(std::move(ov));
}

void BuiltinTable::Special(const char16_t* name, script::Special special) {
  entries_.emplace_back(IdentKey(name), Builtin{special, {}});
}

const Builtin* BuiltinTable::Find(StringView key) const {
  for (const auto& [k, b] : entries_) {
    if (k == key) return &b;
  }
  return nullptr;
}

namespace {

// The constants and enums hold pointers to the Type fields below. They stay valid because the
// Tables object is a function-local static and is never moved.
struct Tables {
  BuiltinTable routines;
  std::vector<std::pair<String, BuiltinConstant>> constants;
  std::vector<std::pair<String, const Type*>> enums;
  Type replaceFlag;
  Type replaceFlags;
  Type duplicates;

  Tables() {
    static constexpr std::pair<const char16_t*, script::Special> kSpecials[] = {
        {u"Inc", Special::kInc},           {u"Dec", Special::kDec},         {u"Length", Special::kLength},
        {u"SetLength", Special::kSetLength}, {u"High", Special::kHigh},     {u"Low", Special::kLow},
        {u"Copy", Special::kCopy},         {u"Ord", Special::kOrd},         {u"Chr", Special::kChr},
        {u"Succ", Special::kSucc},         {u"Pred", Special::kPred},       {u"SizeOf", Special::kSizeOf},
        {u"Assigned", Special::kAssigned}, {u"FreeAndNil", Special::kFreeAndNil}, {u"Include", Special::kInclude},
        {u"Exclude", Special::kExclude},   {u"Exit", Special::kExit},       {u"Break", Special::kBreak},
        {u"Continue", Special::kContinue}, {u"Concat", Special::kConcat},
    };
    for (const auto& [name, special] : kSpecials) routines.Special(name, special);
    // replaceFlags must be complete before AddStringBuiltins receives it, so the enum and set
    // types are built first.
    MakeEnum(replaceFlag, u"TReplaceFlag", {u"rfReplaceAll", u"rfIgnoreCase"});
    replaceFlags.kind = TK::kSet;
    replaceFlags.name = u"TReplaceFlags";
    replaceFlags.element = &replaceFlag;
    MakeEnum(duplicates, u"TDuplicates", {u"dupIgnore", u"dupAccept", u"dupError"});
    // These keys are written already upper-cased, in the form IdentKey produces, so Find's key
    // comparison matches them.
    enums = {{u"TREPLACEFLAG", &replaceFlag}, {u"TREPLACEFLAGS", &replaceFlags}, {u"TDUPLICATES", &duplicates}};
    AddStringBuiltins(routines, replaceFlags);
    AddNumberBuiltins(routines);
    AddDateBuiltins(routines);
    AddConversionBuiltins(routines);

    Constant(u"True", BooleanType(), Value::Bool(true));
    Constant(u"False", BooleanType(), Value::Bool(false));
    // Both constants are the int32 maximum, 2147483647.
    Constant(u"MaxInt", IntegerType(), Value::Int(std::numeric_limits<int32_t>::max()));
    Constant(u"MaxLongInt", IntegerType(), Value::Int(std::numeric_limits<int32_t>::max()));
    Constant(u"sLineBreak", StringType(), Value::Str(u"\r\n"));
    Constant(u"Null", VariantType(), Value::Null());
    // Unassigned is a default-constructed Value, which is distinct from Null.
    Constant(u"Unassigned", VariantType(), Value());
  }

  void MakeEnum(Type& t, const char16_t* name, std::initializer_list<const char16_t*> names) {
    t.kind = TK::kEnum;
    t.name = name;
    for (const char16_t* n : names) t.names.emplace_back(n);
    // high is the last ordinal. For TDuplicates, three names give high 2, and dupIgnore, dupAccept
    // and dupError become constants 0, 1 and 2 of that enum type.
    t.high = static_cast<int64_t>(t.names.size()) - 1;
    for (size_t i = 0; i < t.names.size(); ++i) Constant(t.names[i].c_str(), t, Value::Int(static_cast<int64_t>(i)));
  }

  void Constant(const char16_t* name, const Type& type, Value value) {
    constants.emplace_back(IdentKey(name), BuiltinConstant{&type, std::move(value)});
  }
};

const Tables& All() {
  // Built once on the first call, with thread-safe static initialisation.
  static const Tables tables;
  return tables;
}

}  // namespace

// The key must already be upper-cased, since entries are compared exactly.
const Builtin* FindBuiltin(StringView key) { return All().routines.Find(key); }

const BuiltinConstant* FindBuiltinConstant(StringView key) {
  for (const auto& [k, c] : All().constants) {
    if (k == key) return &c;
  }
  return nullptr;
}

const Type* FindBuiltinEnumType(StringView key) {
  for (const auto& [k, t] : All().enums) {
    if (k == key) return t;
  }
  return nullptr;
}

}  // namespace zo::platform::script
