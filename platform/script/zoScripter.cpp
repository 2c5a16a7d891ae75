// zoScripter.cpp: the scripter, its argument machine, the built-in routines and the statement runner
// (platform/script).
#include "platform/script/zoScripter.h"

#include <algorithm>
#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "platform/script/zoScriptParser.h"
#include "platform/script/zoScriptValues.h"

namespace zo::platform {

// ---- ScriptMachine ----

const Variant& ScriptMachine::GetInputArg(int32_t Index) const {
  if (Index < 0 || Index >= InputArgCount()) throw Exception(std::string("argument index out of range"));
  return args_[static_cast<size_t>(Index)].Deref();
}

AnsiString ScriptMachine::GetInputArgAsString(int32_t Index) const { return StringToAnsi(ScriptText(GetInputArg(Index))); }
String ScriptMachine::GetInputArgAsWideString(int32_t Index) const { return ScriptText(GetInputArg(Index)); }

int32_t ScriptMachine::GetInputArgAsInteger(int32_t Index) const { return ScriptInt32(GetInputArg(Index)); }

bool ScriptMachine::GetInputArgAsBoolean(int32_t Index) const { return ScriptBoolean(GetInputArg(Index)); }
double ScriptMachine::GetInputArgAsFloat(int32_t Index) const { return ScriptFloat(GetInputArg(Index)); }

void ScriptMachine::SetInputArg(int32_t Index, Variant Value) {
  if (Index < 0 || Index >= InputArgCount()) throw Exception(std::string("argument index out of range"));
  args_[static_cast<size_t>(Index)] = std::move(Value);
}

namespace {

// ---- built-in routines ----

size_t TextIndex(int64_t oneBased, size_t size) {
  if (oneBased < 1) return 0;
  return static_cast<size_t>(std::min<int64_t>(oneBased - 1, static_cast<int64_t>(size)));
}

void DefineBuiltIns(Scripter& s) {
  using K = ScriptTypeKind;
  s.DefineMethod(u"Length", 1, K::tkInteger, [](ScriptMachine& m) {
    const Variant& v = m.GetInputArg(0);
    m.ReturnOutputArg(ScriptIntegerValue(v.IsArray() ? static_cast<int64_t>(v.ElementCount())
                                                     : static_cast<int64_t>(ScriptText(v).size())));
  });
  s.DefineMethod(u"Copy", 3, K::tkWString, [](ScriptMachine& m) {
    const String text = m.GetInputArgAsWideString(0);
    const size_t from = TextIndex(ScriptInteger(m.GetInputArg(1)), text.size());
    const int64_t count = ScriptInteger(m.GetInputArg(2));
    m.ReturnOutputArg(Variant(count <= 0 ? String() : text.substr(from, static_cast<size_t>(count))));
  });
  s.DefineMethod(u"Pos", 2, K::tkInteger, [](ScriptMachine& m) {
    const String needle = m.GetInputArgAsWideString(0);
    const size_t at = needle.empty() ? String::npos : m.GetInputArgAsWideString(1).find(needle);
    m.ReturnOutputArg(ScriptIntegerValue(at == String::npos ? 0 : static_cast<int64_t>(at) + 1));
  });
  s.DefineMethod(u"UpperCase", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Variant(UpperCaseText(m.GetInputArgAsWideString(0)))); });
  s.DefineMethod(u"LowerCase", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Variant(LowerCaseText(m.GetInputArgAsWideString(0)))); });
  s.DefineMethod(u"Trim", 1, K::tkWString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant(String(strings_detail::TrimView(StringView(m.GetInputArgAsWideString(0))))));
  });
  s.DefineMethod(u"IntToStr", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Variant(ScriptText(ScriptIntegerValue(ScriptInteger(m.GetInputArg(0)))))); });
  s.DefineMethod(u"FloatToStr", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Variant(ScriptText(Variant(ScriptFloat(m.GetInputArg(0)))))); });
  s.DefineMethod(u"StrToInt", 1, K::tkInteger, [](ScriptMachine& m) {
    const Variant& v = m.GetInputArg(0);
    try {
      m.ReturnOutputArg(ScriptIntegerValue(ScriptInteger(Variant(ScriptText(v)))));
    } catch (const Exception&) {
      throw Exception(u"'" + ScriptText(v) + u"' is not a valid integer value");
    }
  });
  s.DefineMethod(u"StrToIntDef", 2, K::tkInteger, [](ScriptMachine& m) {
    try {
      m.ReturnOutputArg(ScriptIntegerValue(ScriptInteger(Variant(ScriptText(m.GetInputArg(0))))));
    } catch (const Exception&) {
      m.ReturnOutputArg(ScriptIntegerValue(ScriptInteger(m.GetInputArg(1))));
    }
  });
  s.DefineMethod(u"Chr", 1, K::tkWString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant(String(1, static_cast<char16_t>(ScriptInteger(m.GetInputArg(0)) & 0xFFFF))));
  });
  s.DefineMethod(u"Ord", 1, K::tkInteger, [](ScriptMachine& m) {
    const Variant& v = m.GetInputArg(0);
    if (v.VarType() == kVarBoolean) return m.ReturnOutputArg(ScriptIntegerValue(v.AsBool() ? 1 : 0));
    const String text = ScriptText(v);
    m.ReturnOutputArg(ScriptIntegerValue(text.empty() ? 0 : text.front()));
  });
  s.DefineMethod(u"Assigned", 1, K::tkEnumeration, [](ScriptMachine& m) {
    const Variant& v = m.GetInputArg(0);
    m.ReturnOutputArg(Variant(!v.IsEmpty() && !v.IsNull()));
  });
  for (const bool up : {true, false}) {
    s.DefineMethod(up ? u"Inc" : u"Dec", 2, K::tkNone, [up](ScriptMachine& m) {
      const int64_t step = m.InputArgCount() > 1 ? ScriptInteger(m.GetInputArg(1)) : 1;
      const Variant next = ScriptBinary(up ? ScriptOp::kAdd : ScriptOp::kSub, ScriptIntegerValue(ScriptInteger(m.GetInputArg(0))),
                                        ScriptIntegerValue(step));
      m.SetInputArg(0, next);
    }).SetDefaultArgs(1).SetVarArgs(0);
  }
}

// ---- the runner ----

enum class Flow : uint8_t { kNormal, kBreak, kContinue, kExit };

class Runner {
 public:
  Runner(const Scripter& scripter, const ScriptProgram& program) : scripter_(scripter) {
    for (const ScriptLocal& local : program.locals) locals_[local.name] = local.initial;
  }

  void Run(const ScriptProgram& program) { (void)Block(program.body); }

 private:
  [[noreturn]] static void Fail(const ScriptExpr& e, const std::string& what) {
    throw Exception("Script error at line " + std::to_string(e.line) + ": " + what);
  }

  Flow Block(const std::vector<ScriptStmtPtr>& body) {
    for (const ScriptStmtPtr& s : body) {
      const Flow f = Statement(*s);
      if (f != Flow::kNormal) return f;
    }
    return Flow::kNormal;
  }

  Flow Statement(const ScriptStmt& s) {
    switch (s.kind) {
      case ScriptStmt::Kind::kEmpty:
        return Flow::kNormal;
      case ScriptStmt::Kind::kBlock:
        return Block(s.body);
      case ScriptStmt::Kind::kAssign:
        Assign(*s.target, Eval(*s.expr));
        return Flow::kNormal;
      case ScriptStmt::Kind::kCall:
        (void)Eval(*s.expr);
        return Flow::kNormal;
      case ScriptStmt::Kind::kIf:
        return Block(ScriptBoolean(Eval(*s.expr)) ? s.body : s.otherwise);
      case ScriptStmt::Kind::kWhile:
        while (ScriptBoolean(Eval(*s.expr))) {
          const Flow f = Block(s.body);
          if (f == Flow::kBreak) break;
          if (f == Flow::kExit) return f;
        }
        return Flow::kNormal;
      case ScriptStmt::Kind::kRepeat:
        for (;;) {
          const Flow f = Block(s.body);
          if (f == Flow::kBreak) break;
          if (f == Flow::kExit) return f;
          if (ScriptBoolean(Eval(*s.expr))) break;
        }
        return Flow::kNormal;
      case ScriptStmt::Kind::kFor:
        return For(s);
      case ScriptStmt::Kind::kTryExcept:
        return TryExcept(s);
      case ScriptStmt::Kind::kTryFinally:
        return TryFinally(s);
      case ScriptStmt::Kind::kRaise:
        if (s.expr) throw Exception(ScriptText(Eval(*s.expr)));
        if (handling_.empty()) throw Exception(std::string("Re-raising an exception only allowed in exception handler"));
        throw Exception(handling_.back());
      case ScriptStmt::Kind::kExit:
        return Flow::kExit;
      case ScriptStmt::Kind::kBreak:
        return Flow::kBreak;
      case ScriptStmt::Kind::kContinue:
        return Flow::kContinue;
    }
    return Flow::kNormal;
  }

  Flow For(const ScriptStmt& s) {
    const int64_t first = ScriptInteger(Eval(*s.expr));
    const int64_t last = ScriptInteger(Eval(*s.limit));
    if (s.downTo ? first < last : first > last) return Flow::kNormal;
    for (int64_t i = first;; s.downTo ? --i : ++i) {
      Assign(*s.target, ScriptIntegerValue(i));
      const Flow f = Block(s.body);
      if (f == Flow::kBreak) break;
      if (f == Flow::kExit) return f;
      if (i == last) break;
    }
    return Flow::kNormal;
  }

  Flow TryExcept(const ScriptStmt& s) {
    String message;
    try {
      return Block(s.body);
    } catch (const std::exception& e) {  // our Exception's what() is its message
      message = Utf8ToString(e.what());
    }
    handling_.push_back(std::move(message));
    struct Pop {
      std::vector<String>& stack;
      ~Pop() { stack.pop_back(); }
    } pop{handling_};
    return Block(s.otherwise);
  }

  Flow TryFinally(const ScriptStmt& s) {
    Flow f = Flow::kNormal;
    try {
      f = Block(s.body);
    } catch (...) {
      (void)Block(s.otherwise);
      throw;
    }
    const Flow g = Block(s.otherwise);
    return g != Flow::kNormal ? g : f;
  }

  // What a name stands for: the storage of a local or of a directly bound variable, or the accessors of
  // a variable bound through them (which has no storage of its own); both null for neither.
  struct Slot {
    Variant* storage = nullptr;
    const ScriptBinding* binding = nullptr;
  };

  Slot Resolve(StringView name) {
    if (const auto it = locals_.find(name); it != locals_.end()) return {&it->second, nullptr};
    const ScriptVariable* bound = scripter_.FindVariable(name);
    if (bound == nullptr) return {};
    if (bound->Storage != nullptr) return {bound->Storage, nullptr};
    return {nullptr, &bound->Binding};
  }

  void Assign(const ScriptExpr& target, Variant value) {
    if (target.kind == ScriptExpr::Kind::kName) {
      if (scripter_.FindConstant(target.name) != nullptr) Fail(target, "cannot assign to a constant");
      const Slot slot = Resolve(target.name);
      if (slot.binding != nullptr) return slot.binding->Set(value);
      // Undeclared names become variables of the script on first assignment.
      Variant& storage = slot.storage != nullptr ? *slot.storage : locals_[target.name];
      storage.Deref() = std::move(value);
      return;
    }
    if (target.kind != ScriptExpr::Kind::kIndex) Fail(target, "variable expected");
    const ScriptExpr& base = *target.items[0];
    if (base.kind != ScriptExpr::Kind::kName) Fail(target, "variable expected");
    const int64_t index = ScriptInteger(Eval(*target.items[1]));
    const Slot slot = Resolve(base.name);
    if (slot.binding != nullptr) {
      // A host variable changes as a whole: read, change the element, write back.
      Variant whole = slot.binding->Get();
      SetElement(target, whole, index, std::move(value));
      return slot.binding->Set(whole);
    }
    if (slot.storage == nullptr) Fail(base, "Unknown identifier: " + StringToAnsi(base.name));
    SetElement(target, slot.storage->Deref(), index, std::move(value));
  }

  static void SetElement(const ScriptExpr& target, Variant& v, int64_t index, Variant value) {
    if (v.IsArray()) {
      if (index < v.LowBound() || index > v.HighBound()) Fail(target, "array index out of bounds");
      v.SetAt(static_cast<int32_t>(index), std::move(value));
      return;
    }
    String text = ScriptText(v);
    if (index < 1 || index > static_cast<int64_t>(text.size())) Fail(target, "string index out of bounds");
    const String piece = ScriptText(value);
    if (piece.size() != 1) Fail(target, "one character expected");
    text[static_cast<size_t>(index - 1)] = piece.front();
    v = Variant(std::move(text));
  }

  Variant Eval(const ScriptExpr& e) {
    switch (e.kind) {
      case ScriptExpr::Kind::kLiteral:
        return e.value;
      case ScriptExpr::Kind::kName:
        return Name(e);
      case ScriptExpr::Kind::kCall:
        return Call(e);
      case ScriptExpr::Kind::kIndex:
        return Index(e);
      case ScriptExpr::Kind::kUnary:
        return ScriptUnary(e.op, Eval(*e.items[0]));
      case ScriptExpr::Kind::kBinary:
        return Binary(e);
    }
    return Variant();
  }

  Variant Binary(const ScriptExpr& e) {
    Variant left = Eval(*e.items[0]);
    // Boolean and/or stop as soon as the left side decides.
    if ((e.op == ScriptOp::kAnd || e.op == ScriptOp::kOr) && left.Deref().VarType() == kVarBoolean) {
      const bool l = left.Deref().AsBool();
      if (e.op == ScriptOp::kAnd && !l) return Variant(false);
      if (e.op == ScriptOp::kOr && l) return Variant(true);
    }
    return ScriptBinary(e.op, left, Eval(*e.items[1]));
  }

  Variant Name(const ScriptExpr& e) {
    const Slot slot = Resolve(e.name);
    if (slot.storage != nullptr) return slot.storage->Deref();
    if (slot.binding != nullptr) return slot.binding->Get();
    if (const Variant* constant = scripter_.FindConstant(e.name)) return *constant;
    return Call(e);
  }

  Variant Index(const ScriptExpr& e) {
    const Variant base = Eval(*e.items[0]);
    const int64_t index = ScriptInteger(Eval(*e.items[1]));
    if (base.IsArray()) {
      if (index < base.LowBound() || index > base.HighBound()) Fail(e, "array index out of bounds");
      return base.At(static_cast<int32_t>(index)).Deref();
    }
    const String text = ScriptText(base);
    if (index < 1 || index > static_cast<int64_t>(text.size())) Fail(e, "string index out of bounds");
    return Variant(String(1, text[static_cast<size_t>(index - 1)]));
  }

  Variant Call(const ScriptExpr& e) {
    if (e.name == u"EXCEPTIONMESSAGE" && e.items.empty()) {
      return Variant(handling_.empty() ? String() : handling_.back());
    }
    const ScriptMethod* method = scripter_.FindMethod(e.name);
    if (method == nullptr) Fail(e, "Unknown identifier: " + StringToAnsi(e.name));
    const auto count = static_cast<int32_t>(e.items.size());
    if (count < method->ArgCount - method->DefaultArgCount) Fail(e, "Not enough actual parameters");
    if (count > method->ArgCount) Fail(e, "Too many actual parameters");
    std::vector<Variant> args;
    args.reserve(e.items.size());
    for (size_t i = 0; i < e.items.size(); ++i) {
      const ScriptExpr& item = *e.items[i];
      // A by-reference argument may name a variable the call itself introduces.
      const bool introduces = item.kind == ScriptExpr::Kind::kName && IsVarArg(*method, static_cast<int32_t>(i)) &&
                              IsUnknown(item.name);
      args.push_back(introduces ? Variant() : Eval(item));
    }
    ScriptMachine machine(std::move(args));
    method->Proc(machine);
    for (const int32_t position : method->VarArgs) {
      if (position >= count) continue;
      const ScriptExpr& target = *e.items[static_cast<size_t>(position)];
      if (target.kind != ScriptExpr::Kind::kName && target.kind != ScriptExpr::Kind::kIndex) {
        Fail(target, "variable expected for a var parameter");
      }
      Assign(target, machine.Args()[static_cast<size_t>(position)]);
    }
    return std::move(machine.Result());
  }

  bool IsUnknown(StringView name) {
    const Slot slot = Resolve(name);
    return slot.storage == nullptr && slot.binding == nullptr && scripter_.FindConstant(name) == nullptr;
  }

  static bool IsVarArg(const ScriptMethod& method, int32_t position) {
    return std::find(method.VarArgs.begin(), method.VarArgs.end(), position) != method.VarArgs.end();
  }

  const Scripter& scripter_;
  std::map<String, Variant, std::less<>> locals_;
  std::vector<String> handling_;  // messages of the exceptions being handled, innermost last
};

String UpperName(StringView name) { return UpperCaseText(name); }

}  // namespace

// ---- Scripter ----

Scripter::Scripter() { DefineBuiltIns(*this); }
Scripter::~Scripter() = default;

void Scripter::AddLibrary(std::unique_ptr<ScriptLibrary> Library) {
  Library->Init(*this);
  libraries_.push_back(std::move(Library));
}

ScriptMethod& Scripter::DefineMethod(StringView Name, int32_t ArgCount, ScriptTypeKind ResultKind, ScriptProc Proc) {
  ScriptMethod& m = methods_[UpperName(Name)];
  m = ScriptMethod{String(Name), ArgCount, ResultKind, std::move(Proc), 0, {}};
  return m;
}

void Scripter::AddConstant(StringView Name, Variant Value) { constants_[UpperName(Name)] = std::move(Value); }
void Scripter::AddVariable(StringView Name, Variant& Storage) {
  variables_[UpperName(Name)] = ScriptVariable{&Storage, {}};
}

void Scripter::AddVariable(StringView Name, ScriptBinding Binding) {
  variables_[UpperName(Name)] = ScriptVariable{nullptr, std::move(Binding)};
}

void Scripter::AddVariable(StringView Name, String& Storage) {
  AddVariable(Name, ScriptBinding{[&Storage] { return Variant(Storage); },
                                  [&Storage](const Variant& v) { Storage = ScriptText(v); }});
}

void Scripter::AddVariable(StringView Name, bool& Storage) {
  AddVariable(Name, ScriptBinding{[&Storage] { return Variant(Storage); },
                                  [&Storage](const Variant& v) { Storage = ScriptBoolean(v); }});
}

void Scripter::AddVariable(StringView Name, std::atomic<int32_t>& Storage) {
  AddVariable(Name, ScriptBinding{[&Storage] { return Variant(Storage.load(std::memory_order_relaxed)); },
                                  [&Storage](const Variant& v) { Storage.store(ScriptInt32(v), std::memory_order_relaxed); }});
}

void Scripter::SetSourceCode(String Source) {
  source_ = std::move(Source);
  program_.reset();
}

void Scripter::Compile() { program_ = ParseScript(source_); }

void Scripter::Execute() {
  if (!program_) Compile();
  Runner(*this, *program_).Run(*program_);
}

const ScriptMethod* Scripter::FindMethod(StringView UpperName) const {
  const auto it = methods_.find(UpperName);
  return it == methods_.end() ? nullptr : &it->second;
}

const Variant* Scripter::FindConstant(StringView UpperName) const {
  const auto it = constants_.find(UpperName);
  return it == constants_.end() ? nullptr : &it->second;
}

const ScriptVariable* Scripter::FindVariable(StringView UpperName) const {
  const auto it = variables_.find(UpperName);
  return it == variables_.end() ? nullptr : &it->second;
}

}  // namespace zo::platform
