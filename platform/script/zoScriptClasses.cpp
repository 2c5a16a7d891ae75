// zoScriptClasses.cpp: script classes, objects and the built-in class family (platform/script).
#include "platform/script/zoScriptClasses.h"

#include <vector>

#include "platform/script/zoScriptClassTable.h"
#include "platform/script/zoScriptFormat.h"
#include "platform/script/zoScriptLexer.h"

namespace zo::platform {

// Runs OnDestroy at most once, since a repeated Free returns early on destroyed_. Destroy does not
// delete the object: its memory stays until ReleaseObject drops the last reference.
void ScriptObject::Destroy() noexcept {
  if (destroyed_) return;
  destroyed_ = true;
  OnDestroy();
}

// The key is IdentKey of the name. FindMember and ClassTable look classes and members up by this
// key, not by the display name.
ScriptClass::ScriptClass(StringView Name, const ScriptClass* Parent)
    : name_(Name), key_(script::IdentKey(Name)), parent_(Parent) {}

// Walks the parent chain starting at this class, so a class inherits from itself. For example, for
// EDivByZero and Other being Exception, it visits EDivByZero, then EIntError, and returns true at
// Exception, the third class visited.
bool ScriptClass::InheritsFrom(const ScriptClass& Other) const noexcept {
  for (const ScriptClass* c = this; c != nullptr; c = c->parent_) {
    if (c == &Other) return true;
  }
  return false;
}

// operator[] inserts or reuses the entry under the name's key and then resets it. Defining a
// member twice under one name therefore replaces the earlier one wholesale, including its kind.
ScriptClassMember& ScriptClass::Add(StringView Name) {
  ScriptClassMember& m = members_[script::IdentKey(Name)];
  m = ScriptClassMember{};
  m.Name = String(Name);
  return m;
}

// The returned reference stays valid because std::map nodes never move, so callers can chain
// SetDefaultArgs on it.
ScriptClassMember& ScriptClass::DefineConstructor(StringView Name, int32_t ArgCount, ScriptConstructor Construct) {
  ScriptClassMember& m = Add(Name);
  m.MemberKind = ScriptClassMember::Kind::kConstructor;
  m.ArgCount = ArgCount;
  m.Construct = std::move(Construct);
  return m;
}

ScriptClassMember& ScriptClass::DefineMethod(StringView Name, int32_t ArgCount, ScriptTypeKind ResultKind,
                                             ScriptObjectProc Proc) {
  ScriptClassMember& m = Add(Name);
  m.MemberKind = ScriptClassMember::Kind::kMethod;
  m.ArgCount = ArgCount;
  m.TypeKind = ResultKind;
  m.Proc = std::move(Proc);
  return m;
}

// A property reuses ArgCount for its index count and Proc for its getter.
ScriptClassMember& ScriptClass::DefineProperty(StringView Name, ScriptTypeKind Kind, ScriptObjectProc Getter,
                                               ScriptObjectProc Setter, int32_t IndexCount) {
  ScriptClassMember& m = Add(Name);
  m.MemberKind = ScriptClassMember::Kind::kProperty;
  m.ArgCount = IndexCount;
  m.TypeKind = Kind;
  m.Proc = std::move(Getter);
  m.Setter = std::move(Setter);
  return m;
}

// Resolves the name once, through ancestors as well, and stores the pointer. An unknown name
// leaves default_ null, which clears any earlier default, so the property must be defined before
// this call.
void ScriptClass::SetDefaultProperty(StringView Name) { default_ = FindMember(script::IdentKey(Name)); }

// The search begins in this class, so a member in a subclass hides an ancestor's member with the
// same key.
const ScriptClassMember* ScriptClass::FindMember(StringView Key) const {
  for (const ScriptClass* c = this; c != nullptr; c = c->parent_) {
    if (const auto it = c->members_.find(Key); it != c->members_.end()) return &it->second;
  }
  return nullptr;
}

// The nearest class that set a default wins; a class that set none takes its parent's.
const ScriptClassMember* ScriptClass::DefaultProperty() const {
  for (const ScriptClass* c = this; c != nullptr; c = c->parent_) {
    if (c->default_ != nullptr) return c->default_;
  }
  return nullptr;
}

}  // namespace zo::platform

namespace zo::platform::script {

void AddRefObject(ScriptObject* object) noexcept {
  if (object != nullptr) ++object->refs_;
}

// refs_ starts at 1 for the creator, so a single ReleaseObject with no AddRefObject deletes a
// fresh object. A null object is ignored.
void ReleaseObject(ScriptObject* object) noexcept {
  if (object != nullptr && --object->refs_ == 0) delete object;
}

namespace {

// The exception family as the runtime library names it, each after its parent.
constexpr const char16_t* kExceptionFamily[][2] = {
    {u"EAbort", u"Exception"},          {u"EConvertError", u"Exception"},
    {u"EMathError", u"Exception"},      {u"EInvalidOp", u"EMathError"},
    {u"EZeroDivide", u"EMathError"},    {u"EOverflow", u"EMathError"},
    {u"EUnderflow", u"EMathError"},     {u"EIntError", u"Exception"},
    {u"EDivByZero", u"EIntError"},      {u"ERangeError", u"EIntError"},
    {u"EIntOverflow", u"EIntError"},    {u"EInvalidCast", u"Exception"},
    {u"EAccessViolation", u"Exception"}, {u"EStackOverflow", u"Exception"},
    {u"EOutOfMemory", u"Exception"},    {u"EVariantError", u"Exception"},
    {u"EVariantTypeCastError", u"EVariantError"}, {u"EVariantInvalidOpError", u"EVariantError"},
    {u"EVariantBadIndexError", u"EVariantError"}, {u"EVariantOverflowError", u"EVariantError"},
    {u"EVariantInvalidArgError", u"EVariantError"}, {u"EVariantBadVarTypeError", u"EVariantError"},
    {u"EListError", u"Exception"},      {u"EStringListError", u"EListError"},
    {u"EInOutError", u"Exception"},     {u"EOSError", u"Exception"},
    {u"EStreamError", u"Exception"},    {u"EFOpenError", u"EStreamError"},
    {u"EFCreateError", u"EStreamError"}, {u"EReadError", u"EStreamError"},
    {u"EWriteError", u"EStreamError"},  {u"EArgumentException", u"Exception"},
    {u"EArgumentOutOfRangeException", u"EArgumentException"}, {u"ENotSupportedException", u"Exception"},
    {u"EInvalidOperation", u"Exception"}, {u"EScriptError", u"Exception"},
};

// Turns a Variant array argument into Values for FormatText. Anything that is not an array yields
// an empty list rather than an error.
std::vector<Value> ArrayValues(const Variant& array) {
  std::vector<Value> values;
  if (!array.IsArray()) return values;
  for (const Variant& item : array.Elements()) values.push_back(FromVariant(item));
  return values;
}

void DefineExceptionMembers(ScriptClass& exception) {
  // The object is built with cls, the class actually being constructed. Classes derived from
  // Exception that inherit this constructor therefore still yield objects of their own class.
  exception.DefineConstructor(u"Create", 1, [](const ScriptClass& cls, ScriptMachine& m) {
    return std::make_unique<ScriptExceptionObject>(cls, m.GetInputArgAsWideString(0));
  });
  // Argument 1 is flattened with ArrayValues and formatted into argument 0, so a non-array
  // argument formats with no values.
  exception.DefineConstructor(u"CreateFmt", 2, [](const ScriptClass& cls, ScriptMachine& m) {
    const std::vector<Value> args = ArrayValues(m.GetInputArg(1));
    return std::make_unique<ScriptExceptionObject>(cls, FormatText(m.GetInputArgAsWideString(0), args));
  });
  exception.DefineProperty(
      u"Message", ScriptTypeKind::tkWString,
      [](ScriptObject& self, ScriptMachine& m) {
        // Both the getter and the setter static_cast self, so they rely on every object reaching
        // Message being a ScriptExceptionObject.
        m.ReturnOutputArg(Variant(static_cast<ScriptExceptionObject&>(self).Message));
      },
      [](ScriptObject& self, ScriptMachine& m) {
        static_cast<ScriptExceptionObject&>(self).Message = m.GetInputArgAsWideString(0);
      });
}

// Keeps every built-in class in a deque, so the pointers held as parents and in each ClassTable
// stay valid while later classes are appended.
struct Builtins {
  std::deque<ScriptClass> classes;
  const ScriptClass* object = nullptr;
  const ScriptClass* exception = nullptr;
  const ScriptClass* stringList = nullptr;

  Builtins() {
    ScriptClass& root = classes.emplace_back(u"TObject", nullptr);
    root.DefineConstructor(u"Create", 0, [](const ScriptClass& cls, ScriptMachine&) {
      return std::make_unique<ScriptObject>(cls);
    });
    object = &root;
    ScriptClass& exc = classes.emplace_back(u"Exception", &root);
    DefineExceptionMembers(exc);
    exception = &exc;
    // Each parent is resolved by key among the classes emplaced so far, so the table must list
    // parents before their children. For example, EInvalidOp finds EMathError, which was added one
    // entry earlier.
    for (const auto& [name, parent] : kExceptionFamily) classes.emplace_back(name, Find(IdentKey(parent)));
    ScriptClass& strings = classes.emplace_back(u"TStrings", &root);
    ScriptClass& list = classes.emplace_back(u"TStringList", &strings);
    // TStringList is derived from TStrings, and DefineStringListMembers receives both classes.
    DefineStringListMembers(strings, list);
    stringList = &list;
  }

  // A linear scan by key, used only while the constructor builds the family.
  [[nodiscard]] const ScriptClass* Find(StringView key) const {
    for (const ScriptClass& c : classes) {
      if (c.Key() == key) return &c;
    }
    return nullptr;
  }
};

// A function-local static, built once on first use with thread-safe initialisation. It lives until
// program exit, so the references returned below never dangle.
const Builtins& BuiltinClasses() {
  static const Builtins builtins;
  return builtins;
}

}  // namespace

const ScriptClass& TObjectClass() { return *BuiltinClasses().object; }
const ScriptClass& ExceptionClassRoot() { return *BuiltinClasses().exception; }
const ScriptClass& StringListClass() { return *BuiltinClasses().stringList; }

// Every table starts with each built-in class under its key; Define can then add new entries or
// shadow existing ones.
ClassTable::ClassTable() {
  for (const ScriptClass& c : BuiltinClasses().classes) byKey_[c.Key()] = &c;
}

const ScriptClass* ClassTable::Find(StringView key) const {
  const auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : it->second;
}

ScriptClass& ClassTable::Define(StringView name, const ScriptClass* parent) {
  // A null parent means TObject.
  ScriptClass& c = own_.emplace_back(name, parent != nullptr ? parent : &TObjectClass());
  // Assignment replaces any earlier entry with the same key, built-in ones included, for later
  // lookups. The earlier class itself is not removed.
  byKey_[c.Key()] = &c;
  return c;
}

// Returns a known class of that name, whatever its kind, or else defines a new class derived from
// Exception. The UTF-8 name is converted once and used for both the key and the display name.
const ScriptClass& ClassTable::ExceptionClass(std::string_view name) {
  const String wide = Utf8ToString(name);
  if (const ScriptClass* known = Find(IdentKey(wide))) return *known;
  return Define(wide, &ExceptionClassRoot());
}

Value NewException(const ScriptClass& cls, String message) {
  return Value::Object(new ScriptExceptionObject(cls, std::move(message)));
}

// Follows a reference via Deref first. Empty values, non-objects, nil and objects that are not
// exceptions all give an empty string.
String ExceptionMessage(const Value& object) {
  const Value& v = object.Deref();
  if (v.Kind() != VK::kObject || v.Obj() == nullptr) return String();
  if (const auto* e = dynamic_cast<const ScriptExceptionObject*>(v.Obj())) return e->Message;
  return String();
}

}  // namespace zo::platform::script
