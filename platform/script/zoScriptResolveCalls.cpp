// zoScriptResolveCalls.cpp: the resolver's calls: script routines, standard routines (overloads),
// host functions, members, constructors, casts and their arguments (platform/script).
#include <limits>

#include "platform/script/zoScriptAccessNodes.h"
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptExprNodes.h"
#include "platform/script/zoScriptResolver.h"

namespace zo::platform::script {

namespace {

// A total that reaches this value marks an overload as unusable. CallBuiltin stops adding costs
// once a total reaches it, so a sum stays below twice this value and cannot overflow int.
constexpr int kNoMatch = std::numeric_limits<int>::max() / 64;

// Values of these two types are stored alike, so a var parameter may refer to the argument itself.
bool SameStorage(const Type& a, const Type& b) {
  // The same type object always matches. Static arrays, records and any other kinds not listed
  // below match only when they are the same object.
  if (&a == &b) return true;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TK::kInteger:
      // Integer types match on intKind alone, so subranges with different bounds but the same
      // intKind are stored alike.
      return a.intKind == b.intKind;
    case TK::kFloat:
      return a.isSingle == b.isSingle;
    case TK::kBoolean:
    case TK::kChar:
    case TK::kString:
    case TK::kVariant:
    case TK::kCurrency:
      return true;
    case TK::kEnum:
      // Enums are compared by their ordinal root, so an enum subrange matches its base enum.
      return &OrdinalRoot(a) == &OrdinalRoot(b);
    case TK::kSet:
      // Set elements are compared as pointers, while array elements are compared recursively with
      // SameStorage.
      return a.element == b.element;
    case TK::kDynArray:
    case TK::kOpenArray:
      return SameStorage(*a.element, *b.element);
    case TK::kClass:
      return a.cls == b.cls;
    default:
      return false;
  }
}

// How well an argument of type `from` fits a value parameter of type `to`: lower is better.
int Cost(const Type& from, const Type& to) {
  // The rank runs as follows: 0 for storage stored alike; 1 for a fitting integer range, a char to
  // a string, one float to another, or a matching array to an open array; 2 for an integer to a
  // float; 3 for another conversion; 4 to a Variant; 5 from a Variant; 6 for a narrowing integer.
  if (SameStorage(from, to)) return 0;
  // An Int64 argument for an Integer parameter costs 6, which is worse than the 4 of a Variant
  // parameter, so an overload taking a Variant is preferred over a narrowing one.
  if (from.kind == TK::kInteger && to.kind == TK::kInteger) return from.low >= to.low && from.high <= to.high ? 1 : 6;
  if (from.kind == TK::kChar && to.kind == TK::kString) return 1;
  if (from.kind == TK::kInteger && to.kind == TK::kFloat) return 2;
  if (from.kind == TK::kFloat && to.kind == TK::kFloat) return 1;
  if (to.kind == TK::kVariant) return 4;
  if (from.kind == TK::kVariant) return 5;
  if (to.kind == TK::kOpenArray && (from.kind == TK::kDynArray || from.kind == TK::kArray) && SameStorage(*from.element, *to.element)) return 1;
  return ConversionFor(from, to) ? 3 : kNoMatch;
}

// Copies a static array into a new dynamic one, for an open array parameter.
class StaticToOpen final : public Expr {
 public:
  StaticToOpen(const Type& type, const Expr* array) : Expr(type, array->pos()), array_(array) {}
  // The source array is evaluated and its items are copied on each evaluation, so the callee works
  // on a new dynamic array.
  [[nodiscard]] Value Eval(Runtime& rt) const override { return Value::DynArray(array_->Eval(rt).Items()); }

 private:
  const Expr* array_;
};

}  // namespace

// A member callee is handed to ResolveMember together with its arguments. A name is looked up by
// its key. A name that denotes a type turns the call into a cast, so "Integer(x)" becomes
// TypeCast. A with-member is reached through its with variable.
const Expr* Resolver::ResolveCall(const AstExpr& callee, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  if (callee.kind == ExprKind::kMember) return ResolveMember(callee, &args);
  if (callee.kind != ExprKind::kName) CompileError(callee.pos, "Procedure or function expected");
  const Found f = Find(callee.key);
  switch (f.kind) {
    case Found::Kind::kSymbol:
      if (f.symbol->kind == SymKind::kRoutine) return CallRoutine(*f.symbol->routine, args, pos);
      if (f.symbol->kind == SymKind::kType) return TypeCast(*f.symbol->type, args, pos);
      CompileError(callee.pos, u"Procedure or function expected, not '" + callee.text + u"'");
    case Found::Kind::kWithMember:
      return MemberOf(VariableNode(*f.symbol, callee.pos), callee.key, f.member, &args, callee);
    case Found::Kind::kHostMethod:
      return CallHost(*f.method, args, pos);
    case Found::Kind::kType:
      return TypeCast(*f.type, args, pos);
    case Found::Kind::kBuiltin:
      return CallBuiltin(*f.builtin, callee.text, args, pos);
    case Found::Kind::kNone:
      Undeclared(callee);
    default:
      CompileError(callee.pos, u"Procedure or function expected, not '" + callee.text + u"'");
  }
}

// Parameters beyond the given arguments must have defaults. A default for a by-reference parameter
// is passed through a temporary. The hops value comes from the difference in levels: called from
// context level 3, a routine at level 2 gets hops 2.
const Expr* Resolver::CallRoutine(const Routine& routine, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  const std::vector<Param>& params = routine.params;
  if (args.size() > params.size()) CompileError(pos, "Too many actual parameters");
  std::vector<ArgPlan> plans;
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    if (i >= args.size()) {
      if (p.defaultValue == nullptr) CompileError(pos, "Not enough actual parameters");
      plans.push_back(ArgPlan{p.defaultValue, p.byRef ? ArgPlan::Mode::kTemp : ArgPlan::Mode::kValue, Conv::kNone,
                              Conv::kNone, p.type, false});
      continue;
    }
    plans.push_back(PlanArgument(*args[i], *p.type, p.mode, args[i]->pos));
  }
  const int32_t hops = scope_->ctx->level - routine.level + 1;
  return program_.nodes.New<ScriptCall>(*routine.result, pos, routine, hops, std::move(plans));
}

// There are three paths. Value parameters, and const parameters that are not records or arrays,
// get a converted value. A const record or array is passed by reference when it is directly
// accessible and stored alike, and through a temporary otherwise. Var and out parameters need a
// writable target.
ArgPlan Resolver::PlanArgument(const AstExpr& arg, const Type& paramType, ParamMode mode, const SourcePos& pos) {
  ArgPlan plan;
  plan.paramType = &paramType;
  const bool aggregate = paramType.kind == TK::kRecord || paramType.kind == TK::kArray;
  if (mode == ParamMode::kValue || (mode == ParamMode::kConst && !aggregate)) {
    const Expr* e = ResolveValue(arg, &paramType);
    // A static array given for an open array parameter is copied through StaticToOpen. A dynamic
    // array with a matching element is passed as it is, so the callee and the caller share it.
    if (paramType.kind == TK::kOpenArray && e->type().kind == TK::kArray && SameStorage(*e->type().element, *paramType.element)) {
      e = program_.nodes.New<StaticToOpen>(DynArrayOf(*paramType.element), e);
    } else if (paramType.kind == TK::kOpenArray && e->type().kind == TK::kDynArray && SameStorage(*e->type().element, *paramType.element)) {
      // shares the array
    } else {
      e = Convert(e, paramType, pos);
    }
    plan.expr = e;
    return plan;
  }
  if (mode == ParamMode::kConst) {
    const Expr* e = Convert(ResolveValue(arg, &paramType), paramType, pos);
    plan.expr = e;
    plan.mode = e->access() == Access::kDirect && SameStorage(e->type(), paramType) ? ArgPlan::Mode::kRef : ArgPlan::Mode::kTemp;
    plan.writeBack = false;
    return plan;
  }
  const Expr* target = ResolveTarget(arg, &paramType);
  // Plain values and read-only targets cannot stand for var or out parameters.
  if (target->access() == Access::kValue || target->IsReadOnly()) CompileError(arg.pos, "Variable required");
  plan.expr = target;
  const Type& argType = target->type();
  // A directly accessible argument that is stored like the parameter is bound by reference, except
  // when the parameter is an open array.
  if (target->access() == Access::kDirect && SameStorage(argType, paramType) && paramType.kind != TK::kOpenArray) {
    plan.mode = ArgPlan::Mode::kRef;
    return plan;
  }
  if (paramType.kind == TK::kOpenArray && target->access() == Access::kDirect && argType.kind == TK::kDynArray &&
      SameStorage(*argType.element, *paramType.element)) {
    plan.mode = ArgPlan::Mode::kRef;
    return plan;
  }
  // In all other cases a temporary is used. The result is always converted back to the argument's
  // type; out parameters need only that direction, while var parameters also convert the argument
  // in.
  const std::optional<Conv> back = ConversionFor(paramType, argType);
  if (!back) CompileError(arg.pos, u"Types of actual and formal var parameters must be identical: '" + argType.name + u"' and '" + paramType.name + u"'");
  plan.back = *back;
  if (mode == ParamMode::kOut) {
    plan.mode = ArgPlan::Mode::kOut;
    return plan;
  }
  const std::optional<Conv> in = ConversionFor(argType, paramType);
  if (!in) CompileError(arg.pos, u"Types of actual and formal var parameters must be identical: '" + argType.name + u"' and '" + paramType.name + u"'");
  plan.in = *in;
  plan.mode = ArgPlan::Mode::kTemp;
  return plan;
}

// An undeclared name in target position is declared in the top scope of the current context. It
// takes the parameter's type, or Variant when there is no type, or when the type is an open array
// or void.
const Expr* Resolver::ResolveTarget(const AstExpr& e, const Type* declareAs) {
  if (e.kind == ExprKind::kName && Find(e.key).kind == Found::Kind::kNone) {
    Scope& top = *scope_->ctx->top;
    const Type& type = declareAs != nullptr && declareAs->kind != TK::kOpenArray && declareAs->kind != TK::kVoid ? *declareAs : VariantType();
    return VariableNode(DeclareVariable(top, e.key, e.text, e.pos, type), e.pos);
  }
  if (e.kind == ExprKind::kName) return ResolveName(e, true);
  return ResolveExpr(e);
}

// Special builtins bypass overload selection. Arguments are resolved once, before any overload is
// chosen. An argument is deferred when any overload takes it by reference, or when it is a set
// constructor, because the parameter's type is needed to resolve it.
const Expr* Resolver::CallBuiltin(const Builtin& b, const String& name, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  if (b.special != Special::kNone) return CallSpecial(b.special, name, args, pos);
  if (args.size() > kMaxBuiltinArgs) CompileError(pos, "Too many actual parameters");
  // Value arguments are resolved once; set and array constructors and var arguments wait for the overload.
  std::vector<const Expr*> values(args.size(), nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    bool byRef = false;
    for (const BuiltinOverload& ov : b.overloads) byRef = byRef || (i < ov.params.size() && ov.params[i].byRef);
    if (!byRef && args[i]->kind != ExprKind::kSet) values[i] = ResolveValue(*args[i]);
  }
  const BuiltinOverload* best = nullptr;
  int bestCost = kNoMatch;
  bool countFits = false;
  for (const BuiltinOverload& ov : b.overloads) {
    if (args.size() < ov.minArgs || args.size() > ov.params.size()) continue;
    countFits = true;
    int cost = 0;
    for (size_t i = 0; i < args.size() && cost < kNoMatch; ++i) {
      const BuiltinParam& p = ov.params[i];
      if (p.byRef) continue;
      if (values[i] == nullptr) {
        // A deferred argument at a by-value position matches only a set, open array or dynamic
        // array parameter, at cost 0; otherwise the overload is unusable.
        cost += p.type->kind == TK::kSet || p.type->kind == TK::kOpenArray || p.type->kind == TK::kDynArray ? 0 : kNoMatch;
      } else {
        cost += Cost(values[i]->type(), *p.type);
      }
    }
    // The comparison is strict, so on a tie the overload listed first wins. A total of kNoMatch or
    // more never replaces the initial value.
    if (cost < bestCost) {
      bestCost = cost;
      best = &ov;
    }
  }
  if (best == nullptr) {
    // When no overload accepts the argument count, the message is chosen by the first overload's
    // minimum: with 1 argument and a minimum of 2 it reports "Not enough actual parameters".
    if (!countFits) CompileError(pos, args.size() < b.overloads.front().minArgs ? "Not enough actual parameters" : "Too many actual parameters");
    CompileError(pos, u"There is no overloaded version of '" + name + u"' that can be called with these arguments");
  }
  std::vector<ArgPlan> plans;
  // The call is foldable only when the overload is pure, no argument is passed by reference and
  // every value argument is constant.
  bool constant = best->pure;
  for (size_t i = 0; i < args.size(); ++i) {
    const BuiltinParam& p = best->params[i];
    if (p.byRef) {
      plans.push_back(PlanArgument(*args[i], *p.type, p.out ? ParamMode::kOut : ParamMode::kVar, args[i]->pos));
      constant = false;
      continue;
    }
    const Expr* e = values[i] != nullptr ? values[i] : ResolveValue(*args[i], p.type);
    // Here a static array becomes an open array through a copy without an element check; a dynamic
    // array passes as it is.
    if (p.type->kind == TK::kOpenArray && e->type().kind == TK::kArray) {
      e = program_.nodes.New<StaticToOpen>(DynArrayOf(*p.type->element), e);
    } else if (!(p.type->kind == TK::kOpenArray && e->type().kind == TK::kDynArray)) {
      e = Convert(e, *p.type, args[i]->pos);
    }
    constant = constant && e->IsConstant();
    plans.push_back(ArgPlan{e, ArgPlan::Mode::kValue, Conv::kNone, Conv::kNone, p.type, false});
  }
  auto* node = program_.nodes.New<BuiltinCall>(*best->result, pos, best->fn, std::move(plans));
  node->MarkConstant(constant);
  return Folded(node);
}

// Every host argument is passed as a Variant. Var arguments are planned against a Variant
// parameter, so only a direct Variant target is bound by reference, and any other target goes
// through a converted temporary.
const Expr* Resolver::CallHost(const ScriptMethod& method, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  const auto count = static_cast<int32_t>(args.size());
  if (count > method.ArgCount) CompileError(pos, "Too many actual parameters");
  if (count < method.ArgCount - method.DefaultArgCount) CompileError(pos, "Not enough actual parameters");
  std::vector<ArgPlan> plans;
  for (int32_t i = 0; i < count; ++i) {
    const AstExpr& arg = *args[static_cast<size_t>(i)];
    if (method.IsVarArg(i)) {
      plans.push_back(PlanArgument(arg, VariantType(), ParamMode::kVar, arg.pos));
    } else {
      plans.push_back(ArgPlan{Convert(ResolveValue(arg), VariantType(), arg.pos), ArgPlan::Mode::kValue, Conv::kNone,
                              Conv::kNone, &VariantType(), false});
    }
  }
  return program_.nodes.New<HostCall>(pos, method, std::move(plans));
}

// A null list, such as a property read without brackets, yields no arguments. With array-of-const
// as the expected type, constructors may resolve to dynamic arrays, which are kept; every other
// result is converted to a Variant.
std::vector<const Expr*> Resolver::VariantArgs(const std::vector<AstExpr*>* args) {
  std::vector<const Expr*> out;
  if (args == nullptr) return out;
  for (const AstExpr* a : *args) {
    const Expr* e = ResolveValue(*a, &ArrayOfConstType());
    out.push_back(e->type().kind == TK::kDynArray ? e : Convert(e, VariantType(), a->pos));
  }
  return out;
}

// Constructors cannot be called on an object. Methods may leave out their default arguments, while
// properties need exactly ArgCount arguments. The result type comes from the member's TypeKind.
const Expr* Resolver::CallMember(const Expr* object, const ScriptClassMember& member, const std::vector<AstExpr*>* args,
                                 const SourcePos& pos) {
  const auto count = static_cast<int32_t>(args != nullptr ? args->size() : 0);
  switch (member.MemberKind) {
    case ScriptClassMember::Kind::kConstructor:
      CompileError(pos, u"Constructors are called on the class: " + member.Name);
    case ScriptClassMember::Kind::kMethod:
      if (count > member.ArgCount) CompileError(pos, "Too many actual parameters");
      if (count < member.ArgCount - member.DefaultArgCount) CompileError(pos, "Not enough actual parameters");
      break;
    case ScriptClassMember::Kind::kProperty:
      if (count != member.ArgCount) CompileError(pos, count < member.ArgCount ? "Not enough actual parameters" : "Too many actual parameters");
      break;
  }
  return program_.nodes.New<MemberCall>(TypeOfKind(member.TypeKind), pos, object, member, VariantArgs(args));
}

const Expr* Resolver::Construct(const ScriptClass& cls, const ScriptClassMember& member, const std::vector<AstExpr*>* args,
                                const SourcePos& pos) {
  // A constructor accepts between ArgCount minus DefaultArgCount arguments and ArgCount arguments;
  // the node's type is the class itself.
  const auto count = static_cast<int32_t>(args != nullptr ? args->size() : 0);
  if (count > member.ArgCount) CompileError(pos, "Too many actual parameters");
  if (count < member.ArgCount - member.DefaultArgCount) CompileError(pos, "Not enough actual parameters");
  return program_.nodes.New<ConstructorCall>(ClassType(cls), pos, cls, member, VariantArgs(args));
}

// A cast needs exactly one argument. A cast of an ordinal other than char to a string is rejected,
// and everything else goes through an explicit conversion.
const Expr* Resolver::TypeCast(const Type& to, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  if (args.size() != 1) CompileError(pos, args.empty() ? "Not enough actual parameters" : "Too many actual parameters");
  const Expr* e = ResolveValue(*args[0], &to);
  if (to.kind == TK::kString && IsOrdinal(e->type()) && e->type().kind != TK::kChar) Incompatible(to, e->type(), pos);
  const Expr* converted = Convert(e, to, pos, true);
  if (&converted->type() == &to) return converted;
  // A cast between types stored alike still gives the value the type it names ("Int64(-1)").
  auto* node = program_.nodes.New<Converted>(to, pos, Conv::kNone, converted);
  // The wrapper stays constant only when its operand is constant, so Folded can still reduce
  // "Int64(-1)" to a constant.
  node->MarkConstant(converted->IsConstant());
  return Folded(node);
}

}  // namespace zo::platform::script
