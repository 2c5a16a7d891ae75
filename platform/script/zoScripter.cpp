// zoScripter.cpp: the scripter: host definitions, compiling and running (platform/script).
#include "platform/script/zoScripter.h"

#include <new>
#include <string>

#include "foundation/text/zoException.h"
#include "platform/script/zoScriptClassTable.h"
#include "platform/script/zoScriptNodes.h"
#include "platform/script/zoScriptParser.h"
#include "platform/script/zoScriptResolver.h"
#include "platform/script/zoScriptRuntime.h"

namespace zo::platform {

namespace {

// Every host-name map is keyed through IdentKey, so names match case-insensitively. The Find
// methods other than FindClass look up the given text as it stands, so it must already be in key
// form.
String Key(StringView name) { return script::IdentKey(name); }

ScriptError Positioned(const std::string& message, const std::string& className, const script::SourcePos& pos) {
  return ScriptError(message, className, pos.line, pos.column);
}

// The message an uncaught script exception ends the run with.
ScriptError Uncaught(const script::ScriptException& e) {
  const ScriptObject* object = e.object.Obj();
  // Without an object the class name is "Exception". An empty message from an object that is not a
  // ScriptExceptionObject becomes "Exception <class>".
  const std::string className = object != nullptr ? StringToUtf8(object->Class().Name()) : "Exception";
  std::string message = StringToUtf8(script::ExceptionMessage(e.object));
  if (message.empty() && dynamic_cast<const ScriptExceptionObject*>(object) == nullptr) message = "Exception " + className;
  return Positioned(message, className, e.pos);
}

}  // namespace

Scripter::Scripter() : classes_(std::make_unique<script::ClassTable>()) {}
Scripter::~Scripter() = default;

// Dropping the compiled program makes the next Execute compile again. Every definition call and
// SetSourceCode goes through here.
void Scripter::Changed() noexcept { program_.reset(); }

void Scripter::AddLibrary(std::unique_ptr<ScriptLibrary> Library) {
  // The library defines its names before it is stored. If Init throws, the unique_ptr destroys the
  // library and it is not kept.
  Library->Init(*this);
  libraries_.push_back(std::move(Library));
  Changed();
}

ScriptMethod& Scripter::DefineMethod(StringView Name, int32_t ArgCount, ScriptTypeKind ResultKind, ScriptProc Proc) {
  Changed();
  // A name defined again replaces the entry in place. The returned reference stays valid across
  // later definitions because std::map nodes do not move.
  ScriptMethod& m = methods_[Key(Name)];
  m = ScriptMethod{String(Name), ArgCount, ResultKind, std::move(Proc), 0, {}};
  return m;
}

void Scripter::AddConstant(StringView Name, Variant Value) {
  Changed();
  constants_[Key(Name)] = std::move(Value);
}

void Scripter::AddVariable(StringView Name, Variant& Storage) {
  Changed();
  // A variable holds either a storage pointer with an empty binding or a null pointer with a
  // binding.
  variables_[Key(Name)] = ScriptVariable{&Storage, {}};
}

void Scripter::AddVariable(StringView Name, ScriptBinding Binding) {
  Changed();
  variables_[Key(Name)] = ScriptVariable{nullptr, std::move(Binding)};
}

void Scripter::AddVariable(StringView Name, String& Storage) {
  // The lambdas capture Storage by reference; a write converts through ScriptText, and this is why
  // Storage must outlive the runs.
  AddVariable(Name, ScriptBinding{[&Storage] { return Variant(Storage); },
                                  [&Storage](const Variant& v) { Storage = ScriptText(v); }});
}

void Scripter::AddVariable(StringView Name, bool& Storage) {
  AddVariable(Name, ScriptBinding{[&Storage] { return Variant(Storage); },
                                  [&Storage](const Variant& v) { Storage = ScriptBoolean(v); }});
}

void Scripter::AddVariable(StringView Name, std::atomic<int32_t>& Storage) {
  // Relaxed order makes each load and store atomic without ordering other memory.
  AddVariable(Name, ScriptBinding{[&Storage] { return Variant(Storage.load(std::memory_order_relaxed)); },
                                  [&Storage](const Variant& v) { Storage.store(ScriptInt32(v), std::memory_order_relaxed); }});
}

ScriptClass& Scripter::DefineClass(StringView Name, StringView ParentName) {
  const ScriptClass* parent = nullptr;
  if (!ParentName.empty()) {
    // The parent is resolved before Changed, so an unknown parent throws with the compiled program
    // kept.
    parent = classes_->Find(Key(ParentName));
    if (parent == nullptr) throw Exception(u"Unknown script class: " + String(ParentName));
  }
  Changed();
  return classes_->Define(Name, parent);
}

ScriptClass& Scripter::DefineExceptionClass(StringView Name, StringView ParentName) {
  ScriptClass& cls = DefineClass(Name, ParentName);
  // DefineClass has already succeeded here; this raises when the chosen parent is not under the
  // exception root.
  if (!cls.InheritsFrom(script::ExceptionClassRoot())) throw Exception(u"Not an exception class: " + String(ParentName));
  return cls;
}

void Scripter::SetSourceCode(String Source) {
  source_ = std::move(Source);
  Changed();
}

void Scripter::Compile() {
  // Parsing and resolving both run under the current thread's stack guard. program_ is assigned
  // only after both succeed, so a failed compile leaves it as it was.
  const script::StackGuard& guard = script::StackGuard::Current();
  const std::unique_ptr<script::AstProgram> ast = script::ParseScript(source_, guard);
  const script::HostNames names{&methods_, &constants_, &variables_, classes_.get()};
  program_ = script::CompileProgram(*ast, names, guard);
}

void Scripter::Execute() {
  if (!program_) Compile();
  script::RunLimits limits;
  limits.maxSteps = limits_.MaxSteps;
  limits.maxTime = limits_.MaxTime;
  limits.maxCallDepth = limits_.MaxCallDepth;
  limits.cancel = cancel_;
  script::Runtime rt(*classes_, limits);
  // Each run copies the program's initial globals, so values set by an earlier run are not seen.
  // The runtime points at this copy, which lives only for this call.
  std::vector<script::Value> globals = program_->globals;
  rt.globals.slots = globals.data();
  rt.frame = &rt.globals;
  try {
    for (const script::Stmt* s : program_->main) {
      // kExit from a top-level statement ends the main block early.
      if (s->Exec(rt) == script::Flow::kExit) break;
    }
  } catch (const script::ScriptException& e) {
    throw Uncaught(e);
  } catch (const script::ScriptAbort& e) {
    throw Positioned(e.what(), e.ClassName(), rt.pos);
  } catch (const Exception& e) {
    throw Positioned(e.what(), e.ClassName(), rt.pos);
  } catch (const std::bad_alloc&) {
    throw Positioned(std::string(script::kMsgOutOfMemory), std::string(script::kClassOutOfMemory), rt.pos);
  } catch (const std::exception& e) {
    throw Positioned(e.what(), "Exception", rt.pos);
  }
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

const ScriptClass* Scripter::FindClass(StringView Name) const { return classes_->Find(Key(Name)); }

}  // namespace zo::platform
