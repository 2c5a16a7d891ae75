// zoScriptResolver.cpp: scopes, declarations, routines and constants of the resolver (platform/script).
#include "platform/script/zoScriptResolver.h"

#include "foundation/text/zoException.h"
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptExprNodes.h"
#include "platform/script/zoScriptParser.h"

namespace zo::platform::script {

namespace {

// Turns a parsed script into a Program. CompileProgram builds a Resolver, whose constructor makes
// the main program's context and the global scope current, and CompileMain declares the top block,
// then resolves each main statement. DeclareBlock handles a block's declarations in order and
// resolves routine bodies only after all of them. Every variable gets a slot, an index into its
// routine context's vector of starting values. Constant expressions are evaluated at compile time
// by a separate Runtime, and each error is reported through CompileError at a source position.
bool IsAggregate(const Type& t) { return t.kind == TK::kRecord || t.kind == TK::kArray; }

// The values v holds, itself and the elements of its records and static arrays.
size_t Weight(const Value& v) {
  // Counts 1 for v plus the weight of each item of a record or array value: a record of two
  // scalars weighs 3, and an array of two such records weighs 7.
  size_t weight = 1;
  if (v.Kind() == VK::kRecord || v.Kind() == VK::kArray) {
    for (const Value& item : v.Items()) weight += Weight(item);
  }
  return weight;
}

}  // namespace

// The Resolver lives only for this call and writes everything it builds into the returned Program.
std::unique_ptr<Program> CompileProgram(const AstProgram& ast, const HostNames& host, const StackGuard& guard) {
  auto program = std::make_unique<Program>();
  Resolver(host, guard, *program).CompileMain(*ast.block);
  return program;
}

Resolver::Resolver(const HostNames& host, const StackGuard& guard, Program& program)
    : host_(host), program_(program), depth_(guard, kMaxNesting * 2) {
  // Constants are evaluated with default RunLimits: no step or time budget and no cancel flag.
  constants_ = std::make_unique<Runtime>(*host.classes, RunLimits{});
  // The main program is level 0 with its slots in program.globals, so top-level routines get level
  // 1 in DeclareRoutine.
  main_.level = 0;
  main_.slots = &program.globals;
  main_.top = &global_;
  global_.ctx = &main_;
  scope_ = &global_;
}

Resolver::Nested::Nested(Resolver& r, const SourcePos& pos) : r_(r) {
  // When Enter refuses, no level was taken and the error ends construction, so no Leave follows;
  // depth_ allows twice kMaxNesting levels and also stops at the thread's stack reserve.
  if (!r.depth_.Enter()) CompileError(pos, kMsgNestingTooDeep);
}

// Declarations come first, so the main statements can use every name of the top block.
void Resolver::CompileMain(const AstBlock& block) {
  DeclareBlock(block, global_);
  for (const AstStmt* s : block.body) program_.main.push_back(ResolveStmt(*s));
}

// ---- scopes and slots ----

Symbol& Resolver::Declare(Scope& scope, const String& key, const String& name, const SourcePos& pos, SymKind kind) {
  // try_emplace adds only a new key, so a key repeated in the same scope is an error, while the
  // same key in an inner scope shadows the outer one in Lookup.
  const auto [it, added] = scope.names.try_emplace(key);
  if (!added) CompileError(pos, u"Identifier redeclared: '" + name + u"'");
  it->second.kind = kind;
  it->second.name = name;
  return it->second;
}

// Slots are numbered in the order they are pushed; in a routine, locals follow the parameter,
// result and by-reference slots that DeclareRoutine laid out.
int32_t Resolver::NewSlot(RoutineCtx& ctx, Value initial) {
  ctx.slots->push_back(std::move(initial));
  return static_cast<int32_t>(ctx.slots->size() - 1);
}

Symbol& Resolver::DeclareVariable(Scope& scope, const String& key, const String& name, const SourcePos& pos,
                                  const Type& type) {
  Symbol& s = Declare(scope, key, name, pos, SymKind::kVar);
  s.type = &type;
  s.level = scope.ctx->level;
  // Every variable starts at its type's zero value, and DeclareConst and DeclareVar overwrite the
  // slot when an initializer is given.
  s.slot = NewSlot(*scope.ctx, ZeroValue(type));
  return s;
}

const Symbol* Resolver::Lookup(StringView key) const {
  // The search runs from the innermost scope outward, so the nearest declaration wins; the global
  // scope has no parent, so a name found nowhere yields null.
  for (const Scope* s = scope_; s != nullptr; s = s->parent) {
    if (const auto it = s->names.find(key); it != s->names.end()) return &it->second;
  }
  return nullptr;
}

// ---- constants ----

Value Resolver::FoldConstant(const Expr* e, const SourcePos& pos) {
  // A literal is returned without the IsConstant check; anything else must be marked constant, and
  // exceptions raised while evaluating it become compile errors at pos.
  if (const auto* literal = dynamic_cast<const script::Literal*>(e)) return literal->value();
  if (!e->IsConstant()) CompileError(pos, "Constant expression expected");
  try {
    return e->Eval(*constants_);
  } catch (const ScriptException& x) {
    CompileError(pos, ExceptionMessage(x.object));
  } catch (const Exception& x) {
    CompileError(pos, std::string_view(x.what()));
  }
}

const Expr* Resolver::InitialValue(const AstInit& init, const Type& type) {
  // Bounds the recursion through nested record and array initializers.
  const Nested nested(*this, init.pos);
  if (init.expr != nullptr) {
    // A static array of exactly one element accepts a bare expression that is not a set: for
    // array[1..1] of Integer, a plain 5 becomes a one-item aggregate.
    if (type.kind == TK::kArray && type.index->low == type.index->high && init.expr->kind != ExprKind::kSet) {
      AstInit single;
      single.pos = init.pos;
      single.expr = init.expr;
      return Aggregate(type, init.pos, {InitialValue(single, *type.element)});
    }
    return Convert(ResolveValue(*init.expr, &type), type, init.pos);
  }
  std::vector<const Expr*> items;
  // Fields are taken in the type's declaration order, each from the last written entry that names
  // it, or from its type's zero value when no entry names it.
  if (!init.fields.empty()) {
    if (type.kind != TK::kRecord) CompileError(init.pos, u"Record type required, not " + type.name);
    for (const Field& f : type.fields) {
      const AstInit* value = nullptr;
      for (const auto& [name, v] : init.fields) {
        if (name->key == f.key) value = v;
      }
      items.push_back(value != nullptr ? InitialValue(*value, *f.type) : Literal(*f.type, init.pos, ZeroValue(*f.type)));
    }
    // A second pass rejects any written name that matches no field.
    for (const auto& [name, v] : init.fields) {
      bool known = false;
      for (const Field& f : type.fields) known = known || f.key == name->key;
      if (!known) CompileError(name->pos, u"Undeclared identifier: '" + name->text + u"'");
    }
  } else {
    const Type* element = type.kind == TK::kArray || type.kind == TK::kDynArray ? type.element : nullptr;
    if (element == nullptr) CompileError(init.pos, u"Array type required, not " + type.name);
    // A static array needs exactly high - low + 1 items (5 for array[0..4]), while a dynamic array
    // takes any count.
    if (type.kind == TK::kArray && static_cast<int64_t>(init.items.size()) != type.index->high - type.index->low + 1) {
      CompileError(init.pos, "Number of elements differs from declaration");
    }
    for (const AstInit* item : init.items) items.push_back(InitialValue(*item, *element));
  }
  return Aggregate(type, init.pos, std::move(items));
}

const Expr* Resolver::Aggregate(const Type& type, const SourcePos& pos, std::vector<const Expr*> items) {
  // The node is constant only when every item is, so an empty list counts as constant; dynamic
  // arrays get an ArrayLiteral, while records and static arrays get an AggregateLiteral.
  bool constant = true;
  for (const Expr* e : items) constant = constant && e->IsConstant();
  Expr* node = type.kind == TK::kDynArray ? static_cast<Expr*>(program_.nodes.New<ArrayLiteral>(type, pos, std::move(items)))
                                          : program_.nodes.New<AggregateLiteral>(type, pos, std::move(items));
  node->MarkConstant(constant);
  return Folded(node);
}

// ---- declarations ----

void Resolver::DeclareBlock(const AstBlock& block, Scope& scope) {
  // The block's scope is innermost while its declarations are resolved, so each one sees the names
  // declared before it.
  const ScopeSwitch inner(scope_, &scope);
  std::vector<std::pair<Routine*, const AstRoutine*>> bodies;
  for (const AstDecl* d : block.decls) {
    switch (d->kind) {
      case DeclKind::kConst:
        DeclareConst(*d, scope);
        break;
      case DeclKind::kType: {
        // The name is declared only after its type is resolved; pendingTypeName_ carries it into
        // ResolveType meanwhile.
        pendingTypeName_ = d->name;
        const Type& t = ResolveType(*d->type);
        pendingTypeName_.clear();
        Declare(scope, d->key, d->name, d->pos, SymKind::kType).type = &t;
        break;
      }
      case DeclKind::kVar:
        DeclareVar(*d, scope);
        break;
      case DeclKind::kRoutine:
        DeclareRoutine(*d->routine, scope, bodies);
        break;
    }
  }
  // Bodies are resolved after all of the block's declarations, so a body can use a routine or
  // constant declared later in the same block.
  for (const auto& [routine, ast] : bodies) ResolveRoutineBody(*routine, *ast, scope);
  // Any routine still lacking a body is an error; when several lack one, the first in the names
  // map's key order is reported.
  for (const auto& [key, s] : scope.names) {
    if (s.kind == SymKind::kRoutine && !s.routine->declared) {
      CompileError(s.routine->pos, u"Unsatisfied forward or external declaration: '" + s.name + u"'");
    }
  }
}

void Resolver::DeclareConst(const AstDecl& d, Scope& scope) {
  // An untyped constant keeps its folded value and the expression's type in its symbol and takes
  // no slot.
  if (d.type == nullptr) {
    const Expr* e = ResolveValue(*d.value);
    const Value v = FoldConstant(e, d.pos);
    Symbol& s = Declare(scope, d.key, d.name, d.pos, SymKind::kConst);
    s.type = &e->type();
    s.value = v;
    return;
  }
  // A typed constant is stored like a variable, with the folded value in its slot, and is marked
  // read-only.
  const Type& type = ResolveType(*d.type);
  const Value v = FoldConstant(InitialValue(*d.init, type), d.pos);
  Symbol& s = DeclareVariable(scope, d.key, d.name, d.pos, type);
  s.readOnly = true;
  (*scope.ctx->slots)[static_cast<size_t>(s.slot)] = v;
}

void Resolver::DeclareVar(const AstDecl& d, Scope& scope) {
  const Type& type = ResolveType(*d.type);
  // Open array types are built only for parameters in DeclareRoutine.
  if (type.kind == TK::kOpenArray) CompileError(d.pos, "Open arrays are parameters only");
  // The initializer is resolved before the name exists in this scope; without an initializer the
  // slot keeps the zero value that DeclareVariable stored.
  Value initial = d.init != nullptr ? FoldConstant(InitialValue(*d.init, type), d.pos) : Value();
  Symbol& s = DeclareVariable(scope, d.key, d.name, d.pos, type);
  if (d.init != nullptr) (*scope.ctx->slots)[static_cast<size_t>(s.slot)] = std::move(initial);
}

void Resolver::DeclareRoutine(const AstRoutine& r, Scope& scope, std::vector<std::pair<Routine*, const AstRoutine*>>& bodies) {
  const Nested nested(*this, r.pos);
  // A body for an earlier bodiless declaration of the same key in this scope completes that
  // Routine: only the parameter count is compared, an empty list is accepted, and the earlier
  // parameters and slots are kept. A second body falls through to Declare as a redeclaration.
  if (const auto it = scope.names.find(r.key); it != scope.names.end() && it->second.kind == SymKind::kRoutine &&
                                               !it->second.routine->declared && r.block != nullptr) {
    Routine& forward = *it->second.routine;
    if (!r.params.empty() && r.params.size() != forward.params.size()) {
      CompileError(r.pos, u"Declaration of '" + r.name + u"' differs from previous declaration");
    }
    forward.declared = true;
    bodies.emplace_back(&forward, &r);
    return;
  }
  Routine& routine = program_.routines.emplace_back();
  routine.name = r.name;
  routine.pos = r.pos;
  // A routine is one level deeper than the context that declares it.
  routine.level = scope.ctx->level + 1;
  for (const AstParam& p : r.params) {
    Param param;
    param.name = p.name;
    param.mode = p.mode;
    const Type* type = &VariantType();
    if (p.type != nullptr) {
      type = &ResolveType(*p.type);
      // An inline array form that resolves to a dynamic array becomes a fresh open array type with
      // the same element, named like "array of Integer".
      if (type->kind == TK::kDynArray && p.type->kind == TypeKind::kArray) {
        Type* open = program_.types.New();
        open->kind = TK::kOpenArray;
        open->name = u"array of " + type->element->name;
        open->element = type->element;
        type = open;
      }
    }
    param.type = type;
    // var and out parameters, and const parameters of record or static array type, are passed by
    // reference.
    param.byRef = p.mode == ParamMode::kVar || p.mode == ParamMode::kOut || (p.mode == ParamMode::kConst && IsAggregate(*type));
    if (p.defaultValue != nullptr) {
      const SourcePos pos = p.defaultValue->pos;
      // A default value is resolved against the parameter type, converted, and folded, so a
      // default that is not constant is a compile error.
      param.defaultValue = Literal(*type, pos, FoldConstant(Convert(ResolveValue(*p.defaultValue, type), *type, pos), pos));
    }
    // Slot layout: the parameters in order, then the result, then a keeper and a temp slot per
    // by-reference parameter. For f(var a; b): Integer, a=0, b=1, result=2, a's keeper=3 and a's
    // temp=4.
    param.slot = static_cast<int32_t>(routine.initial.size());
    routine.initial.emplace_back();
    routine.params.push_back(std::move(param));
  }
  // A function without a declared result type returns Variant; a procedure gets VoidType.
  routine.result = r.isFunction ? (r.result != nullptr ? &ResolveType(*r.result) : &VariantType()) : &VoidType();
  if (r.isFunction) {
    routine.resultSlot = static_cast<int32_t>(routine.initial.size());
    routine.initial.push_back(ZeroValue(*routine.result));
  }
  for (Param& p : routine.params) {
    if (!p.byRef) continue;
    p.keeperSlot = static_cast<int32_t>(routine.initial.size());
    routine.initial.emplace_back();
    p.tempSlot = static_cast<int32_t>(routine.initial.size());
    routine.initial.emplace_back();
  }
  Symbol& s = Declare(scope, r.key, r.name, r.pos, SymKind::kRoutine);
  s.routine = &routine;
  s.type = routine.result;
  // A routine without a body stays undeclared until a later declaration with a body completes it.
  routine.declared = r.block != nullptr;
  if (r.block != nullptr) bodies.emplace_back(&routine, &r);
}

void Resolver::ResolveRoutineBody(Routine& routine, const AstRoutine& ast, Scope& outer) {
  const Nested nested(*this, ast.pos);
  // contexts_ and scopes_ are deques, so the addresses of ctx and scope stay valid as more are
  // added.
  RoutineCtx& ctx = contexts_.emplace_back();
  ctx.routine = &routine;
  ctx.level = routine.level;
  ctx.slots = &routine.initial;
  ctx.key = ast.key;
  Scope& scope = scopes_.emplace_back();
  scope.parent = &outer;
  scope.ctx = &ctx;
  ctx.top = &scope;
  const ScopeSwitch inner(scope_, &scope);
  for (size_t i = 0; i < routine.params.size(); ++i) {
    const Param& p = routine.params[i];
    const bool written = i < ast.params.size();  // an implementation may leave out the forward's parameters
    // Parameter symbols reuse the slots DeclareRoutine assigned; when the list is left out, the
    // keys come from the forward's names.
    Symbol& s = Declare(scope, written ? ast.params[i].key : IdentKey(p.name), p.name, written ? ast.params[i].pos : ast.pos,
                        SymKind::kVar);
    s.type = p.type;
    s.level = routine.level;
    s.slot = p.slot;
    s.byRef = p.byRef;
    s.readOnly = p.mode == ParamMode::kConst;
  }
  if (routine.resultSlot >= 0) {
    // A parameter or local keyed RESULT collides with this symbol and is reported as a
    // redeclaration.
    Symbol& s = Declare(scope, u"RESULT", u"Result", ast.pos, SymKind::kVar);
    s.type = routine.result;
    s.level = routine.level;
    s.slot = routine.resultSlot;
  }
  // Locals go into the parameters' scope, so a local named like a parameter is a redeclaration.
  DeclareBlock(*ast.block, scope);
  routine.body = ResolveBlock(ast.block->body, ast.block->bodyPos);
  // Summed after the body, so locals count too: each scalar slot adds 1.
  for (const Value& v : routine.initial) routine.weight += Weight(v);
}

}  // namespace zo::platform::script
