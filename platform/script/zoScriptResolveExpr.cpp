// zoScriptResolveExpr.cpp: the resolver's expressions: names, members, indexes, operators, sets and
// conversions (platform/script).
#include <algorithm>

#include "platform/script/zoScriptAccessNodes.h"
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptExprNodes.h"
#include "platform/script/zoScriptResolver.h"

namespace zo::platform::script {

namespace {

// Char counts as text, so a one-character literal, which ResolveExpr types as Char, still
// concatenates and compares with strings.
bool IsText(const Type& t) { return t.kind == TK::kString || t.kind == TK::kChar; }
bool IsInt(const Type& t) { return t.kind == TK::kInteger; }

// Only these three kinds count as signed 32-bit, so any other kind mixed with Cardinal does not
// widen to Int64 in DomainOf.
bool IsSigned32(IntKind k) { return k == IntKind::kShortInt || k == IntKind::kSmallInt || k == IntKind::kInteger; }

// Chooses where a two-integer operation is computed. Int64 on either side gives I64. Cardinal with
// a signed 32-bit kind also gives I64 so both ranges fit, e.g. Cardinal + Integer. Cardinal with
// any other kind gives U32, and everything else stays I32. The Int64 test must come first, or
// Cardinal + Int64 would be narrowed to U32.
IntDomain DomainOf(const Type& a, const Type& b) {
  if (a.intKind == IntKind::kInt64 || b.intKind == IntKind::kInt64) return IntDomain::kI64;
  const bool ac = a.intKind == IntKind::kCardinal;
  const bool bc = b.intKind == IntKind::kCardinal;
  if ((ac && IsSigned32(b.intKind)) || (bc && IsSigned32(a.intKind))) return IntDomain::kI64;
  if (ac || bc) return IntDomain::kU32;
  return IntDomain::kI32;
}

// Any domain other than I32 or U32 maps to Int64.
const Type& DomainType(IntDomain d) {
  switch (d) {
    case IntDomain::kI32:
      return IntegerType();
    case IntDomain::kU32:
      return CardinalType();
    default:
      return Int64Type();
  }
}

// The type a host constant shows to scripts: its integer kind, Boolean, Double, or Variant.
const Type& HostConstantType(const Variant& v) {
  // Every variant kind not listed falls to Variant, so such constants stay dynamically typed.
  switch (v.VarType()) {
    case kVarShortInt:
      return ShortIntType();
    case kVarByte:
      return ByteType();
    case kVarSmallInt:
      return SmallIntType();
    case kVarWord:
      return WordType();
    case kVarInt:
      return IntegerType();
    case kVarLongWord:
      return CardinalType();
    case kVarInt64:
      return Int64Type();
    case kVarBoolean:
      return BooleanType();
    case kVarDouble:
      return DoubleType();
    default:
      return VariantType();
  }
}

}  // namespace

// ---- lookup ----

Resolver::Found Resolver::Find(StringView key) {
  // Scopes are searched from the innermost outward. Within each scope, the open with-items are
  // tried latest first, then the scope's own names. Only after every scope come host variables,
  // constants, methods and classes, then builtin constants, types, enum types and routines. A
  // with-item's field or member therefore hides a same-named local of that scope and anything in
  // outer scopes. Kind stays kNone when nothing matches.
  Found f;
  for (Scope* s = scope_; s != nullptr; s = s->parent) {
    for (auto it = s->withOrder.rbegin(); it != s->withOrder.rend(); ++it) {
      const Symbol& item = s->names.at(*it);
      // A record with-item matches by field key. Any other with-item is searched as an object, and
      // FREE, CLASSNAME and DESTROY match even when the class has no such member, leaving f.member
      // null for MemberOf to handle.
      if (item.type->kind == TK::kRecord) {
        for (size_t i = 0; i < item.type->fields.size(); ++i) {
          if (item.type->fields[i].key == key) {
            f.kind = Found::Kind::kWithField;
            f.symbol = &item;
            f.field = static_cast<int32_t>(i);
            return f;
          }
        }
      } else if (key == u"FREE" || key == u"CLASSNAME" || key == u"DESTROY" || item.type->cls->FindMember(key) != nullptr) {
        f.kind = Found::Kind::kWithMember;
        f.symbol = &item;
        f.member = item.type->cls->FindMember(key);
        return f;
      }
    }
    // With-item entries are stored among the names but skipped here, so a with-item is reached
    // only through its fields or members.
    if (const auto it = s->names.find(key); it != s->names.end() && it->second.kind != SymKind::kWithItem) {
      f.kind = Found::Kind::kSymbol;
      f.symbol = &it->second;
      return f;
    }
  }
  // Host names are consulted only after all script scopes, so a script declaration of the same
  // name hides them.
  if (const auto it = host_.variables->find(key); it != host_.variables->end()) {
    f.kind = Found::Kind::kHostVar;
    f.variable = &it->second;
  } else if (const auto c = host_.constants->find(key); c != host_.constants->end()) {
    f.kind = Found::Kind::kHostConst;
    f.constant = &c->second;
  } else if (const auto m = host_.methods->find(key); m != host_.methods->end()) {
    f.kind = Found::Kind::kHostMethod;
    f.method = &m->second;
  } else if (const ScriptClass* cls = host_.classes->Find(key)) {
    f.kind = Found::Kind::kType;
    f.type = &ClassType(*cls);
  } else if (const BuiltinConstant* bc = FindBuiltinConstant(key)) {
    f.kind = Found::Kind::kBuiltinConst;
    f.builtinConstant = bc;
  } else if (const Type* t = BuiltinType(key)) {
    f.kind = Found::Kind::kType;
    f.type = t;
  } else if (const Type* e = FindBuiltinEnumType(key)) {
    f.kind = Found::Kind::kType;
    f.type = e;
  } else if (const Builtin* b = FindBuiltin(key)) {
    f.kind = Found::Kind::kBuiltin;
    f.builtin = b;
  }
  return f;
}

// Reports the name as written (text), while every lookup uses the key.
[[noreturn]] void Resolver::Undeclared(const AstExpr& e) { CompileError(e.pos, u"Undeclared identifier: '" + e.text + u"'"); }

// ---- names ----

const Expr* Resolver::ResolveExpr(const AstExpr& e, const Type* expected) {
  const Nested nested(*this, e.pos);
  switch (e.kind) {
    case ExprKind::kInteger:
      // The literal's type is chosen from its value, which is passed as both bounds.
      return Literal(IntegerTypeFor(e.integer, e.integer), e.pos, Value::Int(e.integer));
    case ExprKind::kFloat:
      return Literal(DoubleType(), e.pos, Value::Float(e.real));
    case ExprKind::kString:
      // A one-character string becomes a Char holding that code unit, so 'A' is an ordinal and can
      // serve as a set element or array index.
      if (e.text.size() == 1) return Literal(CharType(), e.pos, Value::Int(e.text.front()));
      return Literal(StringType(), e.pos, Value::Str(e.text));
    case ExprKind::kNil:
      // With a dynamic array expected, nil becomes an empty array of that very type; otherwise it
      // has the Nil type and holds a null object.
      if (expected != nullptr && expected->kind == TK::kDynArray) return Literal(*expected, e.pos, Value::NilArray());
      return Literal(NilType(), e.pos, Value::Object(nullptr));
    case ExprKind::kName:
      return ResolveName(e, false);
    case ExprKind::kMember:
      return ResolveMember(e, nullptr);
    case ExprKind::kIndex:
      return ResolveIndex(e);
    case ExprKind::kCall:
      return ResolveCall(*e.left, e.items, e.pos);
    case ExprKind::kUnary:
      return ResolveUnary(e);
    case ExprKind::kBinary:
      return ResolveBinaryChain(e);
    case ExprKind::kSet:
      return ResolveSet(e, expected);
    // A range is legal only as an item inside set brackets, which ResolveSet takes apart itself,
    // so reaching it here is an error.
    case ExprKind::kRange:
      break;
  }
  CompileError(e.pos, "Expression expected");
}

// Used where a run-time value is needed: rejects type references and procedure calls, which have
// type Void.
const Expr* Resolver::ResolveValue(const AstExpr& e, const Type* expected) {
  const Expr* r = ResolveExpr(e, expected);
  if (r->IsTypeRef()) CompileError(e.pos, u"Expression expected, not the type " + r->type().name);
  if (r->type().kind == TK::kVoid) CompileError(e.pos, "Expression expected, not a procedure call");
  return r;
}

const Expr* Resolver::ResolveName(const AstExpr& e, bool asTarget) {
  const Found f = Find(e.key);
  switch (f.kind) {
    case Found::Kind::kSymbol: {
      const Symbol& s = *f.symbol;
      switch (s.kind) {
        case SymKind::kConst:
          return Literal(*s.type, e.pos, s.value);
        case SymKind::kType:
          return program_.nodes.New<TypeRef>(*s.type, e.pos);
        case SymKind::kVar:
          return VariableNode(s, e.pos);
        case SymKind::kRoutine: {
          const RoutineCtx& ctx = *scope_->ctx;
          // A routine name normally becomes a call with no arguments. With asTarget true, inside
          // that same routine, when it has a result slot, the name denotes the result variable
          // instead, so 'F := 1' inside F stores the result rather than recursing.
          if (asTarget && ctx.routine == s.routine && ctx.routine->resultSlot >= 0) {
            return program_.nodes.New<LocalVar>(*s.routine->result, e.pos, ctx.routine->resultSlot, false);
          }
          return CallRoutine(*s.routine, {}, e.pos);
        }
        case SymKind::kWithItem:
          break;
      }
      break;
    }
    case Found::Kind::kWithField:
      // A field found through a with record is accessed on the with-item's own variable node, so
      // writes reach that variable.
      return program_.nodes.New<FieldAccess>(*f.symbol->type->fields[static_cast<size_t>(f.field)].type, e.pos,
                                            VariableNode(*f.symbol, e.pos), f.field);
    case Found::Kind::kWithMember:
      // A member found through a with-object goes through MemberOf just like an explicit Obj.Name.
      return MemberOf(VariableNode(*f.symbol, e.pos), e.key, f.member, nullptr, e);
    case Found::Kind::kHostVar:
      return program_.nodes.New<HostVar>(e.pos, *f.variable);
    case Found::Kind::kHostConst: {
      const Type& type = HostConstantType(*f.constant);
      // Host constants become literals marked read-only, so they cannot be written or passed where
      // a variable is required.
      auto* node = program_.nodes.New<script::Literal>(type, e.pos, FromVariant(*f.constant));
      node->MarkReadOnly();
      return node;
    }
    case Found::Kind::kHostMethod:
      return CallHost(*f.method, {}, e.pos);
    case Found::Kind::kType:
      return program_.nodes.New<TypeRef>(*f.type, e.pos);
    case Found::Kind::kBuiltinConst:
      return Literal(*f.builtinConstant->type, e.pos, f.builtinConstant->value);
    case Found::Kind::kBuiltin:
      return CallBuiltin(*f.builtin, e.text, {}, e.pos);
    case Found::Kind::kNone:
      break;
  }
  Undeclared(e);
}

// Chooses the node by nesting level. The current routine's own level gives a local slot, honoring
// by-reference. Level 0 gives a global slot. Any other level gives an outer frame reached by the
// level difference, e.g. current level 3 and symbol level 1 give OuterVar with distance 2.
// Read-only symbols stay read-only on the node.
const Expr* Resolver::VariableNode(const Symbol& s, const SourcePos& pos) {
  const int32_t level = scope_->ctx->level;
  Expr* node = nullptr;
  if (s.level == level) {
    node = program_.nodes.New<LocalVar>(*s.type, pos, s.slot, s.byRef);
  } else if (s.level == 0) {
    node = program_.nodes.New<GlobalVar>(*s.type, pos, s.slot);
  } else {
    node = program_.nodes.New<OuterVar>(*s.type, pos, level - s.level, s.slot, s.byRef);
  }
  if (s.readOnly) node->MarkReadOnly();
  return node;
}

// ---- members and indexes ----

const Expr* Resolver::MemberOf(const Expr* object, const String& key, const ScriptClassMember* member,
                               const std::vector<AstExpr*>* args, const AstExpr& e) {
  // FREE and DESTROY always become the free intrinsic, even over a declared member of that name.
  // CLASSNAME becomes the intrinsic only when the class declares no such member. No arguments
  // means either no parentheses (args null) or an empty list.
  const bool noArgs = args == nullptr || args->empty();
  if (key == u"FREE" || key == u"DESTROY") {
    if (!noArgs) CompileError(e.pos, "Too many actual parameters");
    return program_.nodes.New<ObjectIntrinsic>(VoidType(), e.pos, ObjectIntrinsic::Op::kFree, object);
  }
  if (key == u"CLASSNAME" && member == nullptr) {
    if (!noArgs) CompileError(e.pos, "Too many actual parameters");
    return program_.nodes.New<ObjectIntrinsic>(StringType(), e.pos, ObjectIntrinsic::Op::kClassName, object);
  }
  if (member == nullptr) Undeclared(e);
  return CallMember(object, *member, args, e.pos);
}

const Expr* Resolver::ResolveMember(const AstExpr& e, const std::vector<AstExpr*>* args) {
  // The object is resolved first, without an expected type, and the member is then looked up on
  // its type.
  return ResolveMemberOf(ResolveExpr(*e.left), e, args);
}

// On a type reference, Class.ClassName folds to the class name and a constructor name builds
// through Construct; any other class member is an error. Enum.Name gives the name's position as a
// literal, e.g. the third name yields 2. On a value, records give field access, classes a member
// call, and Variants a late-bound member called by its spelling.
const Expr* Resolver::ResolveMemberOf(const Expr* base, const AstExpr& e, const std::vector<AstExpr*>* args) {
  const Type& t = base->type();
  if (base->IsTypeRef()) {
    if (t.kind == TK::kClass) {
      if (e.key == u"CLASSNAME") return Literal(StringType(), e.pos, Value::Str(t.cls->Name()));
      const ScriptClassMember* member = t.cls->FindMember(e.key);
      if (member != nullptr && member->MemberKind == ScriptClassMember::Kind::kConstructor) {
        return Construct(*t.cls, *member, args, e.pos);
      }
      CompileError(e.pos, u"Constructor expected, not '" + e.text + u"'");
    }
    if (t.kind == TK::kEnum) {
      for (size_t i = 0; i < t.names.size(); ++i) {
        if (IdentKey(t.names[i]) == e.key) return Literal(t, e.pos, Value::Int(static_cast<int64_t>(i)));
      }
    }
    Undeclared(e);
  }
  switch (t.kind) {
    case TK::kRecord:
      // A record field cannot take arguments; a non-null args means parentheses followed, even
      // empty ones.
      if (args != nullptr) CompileError(e.pos, "Procedure or function expected");
      for (size_t i = 0; i < t.fields.size(); ++i) {
        if (t.fields[i].key == e.key) return program_.nodes.New<FieldAccess>(*t.fields[i].type, e.pos, base, static_cast<int32_t>(i));
      }
      // Undeclared never returns, so control never falls into the class case.
      Undeclared(e);
    case TK::kClass:
      return MemberOf(base, e.key, t.cls->FindMember(e.key), args, e);
    case TK::kVariant:
      return program_.nodes.New<DynamicMember>(e.pos, base, e.text, VariantArgs(args));
    default:
      CompileError(e.pos, u"Record, object or class type required, not " + t.name);
  }
}

// When Obj.Prop[i, j] names an indexed property, all bracket items go to one call as its
// arguments, and a Variant object makes one late-bound call with them. Otherwise the member is
// read and each item indexes in turn, so a[i, j] means a[i][j].
const Expr* Resolver::ResolveIndex(const AstExpr& e) {
  const Expr* base = nullptr;
  if (e.left->kind == ExprKind::kMember) {
    // "Object.Property[Index]": an indexed property takes the brackets as its arguments.
    const Expr* object = ResolveExpr(*e.left->left);
    if (!object->IsTypeRef() && object->type().kind == TK::kClass) {
      const ScriptClassMember* member = object->type().cls->FindMember(e.left->key);
      if (member != nullptr && member->MemberKind == ScriptClassMember::Kind::kProperty && member->ArgCount > 0) {
        return CallMember(object, *member, &e.items, e.pos);
      }
    }
    if (!object->IsTypeRef() && object->type().kind == TK::kVariant) {
      return program_.nodes.New<DynamicMember>(e.pos, object, e.left->text, VariantArgs(&e.items));
    }
    // Not an indexed property, so Obj.Member is resolved normally, reusing the already resolved
    // object so it is not resolved twice.
    base = ResolveMemberOf(object, *e.left);
  } else {
    base = ResolveExpr(*e.left);
  }
  if (base->IsTypeRef()) CompileError(e.pos, "Expression expected");
  for (const AstExpr* index : e.items) base = IndexOnce(base, *index, e.pos);
  return base;
}

// Builds one index step. Strings give a character with an Int64 index, and dynamic and open arrays
// give an element with low bound 0. Variants give a variant element. Objects call their default
// property with the index as its one Variant argument, typed by the property's TypeKind.
const Expr* Resolver::IndexOnce(const Expr* base, const AstExpr& index, const SourcePos& pos) {
  const Type& t = base->type();
  const Expr* i = ResolveValue(index);
  switch (t.kind) {
    case TK::kString:
      return program_.nodes.New<StrChar>(pos, base, Convert(i, Int64Type(), index.pos));
    case TK::kArray: {
      const Type& indexType = *t.index;
      // An integer index type accepts only an Integer or Variant index, converted to Int64. A
      // Variant index is also converted for an enum or Char index type. Any other index must share
      // the index type's ordinal family, and the declared low bound goes to the node along with
      // the index.
      if (indexType.kind == TK::kInteger || i->type().kind == TK::kVariant) {
        if (i->type().kind != TK::kInteger && i->type().kind != TK::kVariant) Incompatible(indexType, i->type(), index.pos);
        i = Convert(i, Int64Type(), index.pos);
      } else if (!SameOrdinalFamily(OrdinalRoot(indexType), OrdinalRoot(i->type()))) {
        Incompatible(indexType, i->type(), index.pos);
      }
      return program_.nodes.New<ArrayElement>(*t.element, pos, base, i, indexType.low, false);
    }
    case TK::kDynArray:
    case TK::kOpenArray:
      return program_.nodes.New<ArrayElement>(*t.element, pos, base, Convert(i, Int64Type(), index.pos), 0, true);
    case TK::kVariant:
      return program_.nodes.New<VarElement>(pos, base, Convert(i, Int64Type(), index.pos));
    case TK::kClass: {
      const ScriptClassMember* member = t.cls->DefaultProperty();
      if (member == nullptr) CompileError(pos, u"Class does not have a default property: " + t.name);
      std::vector<const Expr*> args{Convert(i, VariantType(), index.pos)};
      return program_.nodes.New<MemberCall>(TypeOfKind(member->TypeKind), pos, base, *member, std::move(args));
    }
    default:
      CompileError(pos, u"Array type required, not " + t.name);
  }
}

// ---- operators ----

const Expr* Resolver::ResolveBinaryChain(const AstExpr& e) {
  // The parser nests chains to the left, so a+b-c is (a+b)-c. The loop collects that left spine
  // outermost first, then applies it innermost first: spine [-, +] with leftmost operand a gives
  // a+b, then (a+b)-c. Long chains thus avoid one recursive call per operator.
  std::vector<const AstExpr*> spine;
  const AstExpr* x = &e;
  while (x->kind == ExprKind::kBinary) {
    spine.push_back(x);
    x = x->left;
  }
  const Expr* acc = ResolveExpr(*x);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const AstExpr& b = **it;
    // A type name as the left operand, e.g. 'Integer + 1', is rejected here.
    if (acc->IsTypeRef()) CompileError(x->pos, "Expression expected");
    // 'is' and 'as' take a class type on the right and an object, Variant or nil on the left; 'is'
    // yields Boolean and 'as' the named class type.
    if (b.op == Tok::kIs || b.op == Tok::kAs) {
      const Expr* cls = ResolveExpr(*b.right);
      if (!cls->IsTypeRef() || cls->type().kind != TK::kClass) CompileError(b.right->pos, "Class type required");
      const Type& objectType = acc->type();
      if (objectType.kind != TK::kClass && objectType.kind != TK::kVariant && objectType.kind != TK::kNil) {
        CompileError(b.pos, "Operator not applicable to this operand type");
      }
      acc = program_.nodes.New<ClassTest>(b.op == Tok::kIs ? BooleanType() : cls->type(), b.pos, b.op == Tok::kIs, acc, *cls->type().cls);
      continue;
    }
    // The right side is resolved with an expected type. For 'in' with an ordinal left side, that
    // type is a set of the left side's type, so 'x in [1, 2]' builds a set rather than an array.
    // Otherwise it is the left side's type.
    const Type* hint = b.op == Tok::kIn && IsOrdinal(acc->type()) ? &SetOf(&acc->type()) : &acc->type();
    acc = Binary(b.op, acc, ResolveValue(*b.right, hint), b.pos);
  }
  return acc;
}

// The order of tests matters. 'in' comes first, then the six comparisons, then any Variant
// operand, with both sides converted to Variant, and only then per-operator typing. A combination
// no case accepts ends in the 'not applicable' error.
const Expr* Resolver::Binary(Tok op, const Expr* l, const Expr* r, const SourcePos& pos) {
  const Type& lt = l->type();
  const Type& rt = r->type();
  if (op == Tok::kIn) {
    if (rt.kind != TK::kSet) CompileError(pos, "Set type required");
    // A Variant left side is converted to Integer. An ordinal must share the set's element family
    // unless the set has no element type, as for an empty [].
    if (lt.kind == TK::kVariant) l = Convert(l, IntegerType(), pos);
    else if (!IsOrdinal(lt) || (rt.element != nullptr && !SameOrdinalFamily(OrdinalRoot(lt), *rt.element))) Incompatible(*rt.element, lt, pos);
    return Folded(program_.nodes.New<SetIn>(pos, l, r));
  }
  if (op == Tok::kEq || op == Tok::kNe || op == Tok::kLt || op == Tok::kLe || op == Tok::kGt || op == Tok::kGe) {
    return Compare(op, l, r, pos);
  }
  if (lt.kind == TK::kVariant || rt.kind == TK::kVariant) {
    return Folded(program_.nodes.New<VariantBinary>(pos, op, Convert(l, VariantType(), pos), Convert(r, VariantType(), pos)));
  }
  switch (op) {
    case Tok::kAnd:
    case Tok::kOr:
    case Tok::kXor:
      // and, or and xor on two Booleans are logical; otherwise they fall through and apply bitwise
      // to integers, like shl, shr, div and mod.
      if (lt.kind == TK::kBoolean && rt.kind == TK::kBoolean) return Folded(program_.nodes.New<Logical>(pos, op, l, r));
      [[fallthrough]];
    case Tok::kShl:
    case Tok::kShr:
    case Tok::kDiv:
    case Tok::kMod:
      if (IsInt(lt) && IsInt(rt)) {
        // Shifts take the domain from the left operand alone, e.g. Cardinal shl Integer stays U32.
        // Only an Int64 left side, or any other operator, uses DomainOf.
        const IntDomain d = (op == Tok::kShl || op == Tok::kShr) && lt.intKind != IntKind::kInt64
                                ? (lt.intKind == IntKind::kCardinal ? IntDomain::kU32 : IntDomain::kI32)
                                : DomainOf(lt, rt);
        return Folded(program_.nodes.New<IntBinary>(DomainType(d), pos, op, d, l, r));
      }
      break;
    case Tok::kPlus:
      if (IsText(lt) && IsText(rt)) {
        // Not folded step by step, which would copy a long chain of texts over and over; a constant
        // chain is computed once where a constant is needed.
        auto* node = program_.nodes.New<StrConcat>(pos, Convert(l, StringType(), pos), Convert(r, StringType(), pos));
        node->MarkConstant(l->IsConstant() && r->IsConstant());
        return node;
      }
      [[fallthrough]];
    case Tok::kMinus:
    case Tok::kStar:
      // Set +, - and * keep the type of the side that has an element type, so an empty [] combines
      // with any set.
      if (lt.kind == TK::kSet && rt.kind == TK::kSet) {
        const Type& type = lt.element != nullptr ? lt : rt;
        if (lt.element != nullptr && rt.element != nullptr && !SameOrdinalFamily(*lt.element, *rt.element)) Incompatible(lt, rt, pos);
        return Folded(program_.nodes.New<SetBinary>(type, pos, op, l, r));
      }
      [[fallthrough]];
    case Tok::kSlash:
      // Only '/' enters here directly; +, - and * reach it after the text and set tests fail.
      if (IsNumeric(lt) && IsNumeric(rt)) return Arithmetic(op, l, r, pos);
      break;
    default:
      break;
  }
  CompileError(pos, u"Operator not applicable to this operand type (" + lt.name + u", " + rt.name + u")");
}

// Two integers with +, - or * stay integral in DomainOf's domain, while '/' is always Double, e.g.
// 7 / 2 gives 3.5. Currency is used when either side is Currency and neither is Float, except for
// '/', which also goes to Double. Everything else is computed as Double.
const Expr* Resolver::Arithmetic(Tok op, const Expr* l, const Expr* r, const SourcePos& pos) {
  const Type& lt = l->type();
  const Type& rt = r->type();
  if (IsInt(lt) && IsInt(rt) && op != Tok::kSlash) {
    const IntDomain d = DomainOf(lt, rt);
    return Folded(program_.nodes.New<IntBinary>(DomainType(d), pos, op, d, l, r));
  }
  const bool currency = (lt.kind == TK::kCurrency || rt.kind == TK::kCurrency) && lt.kind != TK::kFloat && rt.kind != TK::kFloat;
  if (currency && op != Tok::kSlash) {
    return Folded(program_.nodes.New<CurrencyBinary>(pos, op, Convert(l, CurrencyType(), pos), Convert(r, CurrencyType(), pos)));
  }
  return Folded(program_.nodes.New<FloatBinary>(DoubleType(), pos, op, Convert(l, DoubleType(), pos), Convert(r, DoubleType(), pos)));
}

// Chooses a comparison kind and converts both sides to a common type. Sets allow =, <>, <= and >=
// but not < or >, and objects, nil and class references allow only = and <>. Two Chars compare by
// code, while a Char and a String both become String. Enumerations and Booleans need the same
// ordinal family.
const Expr* Resolver::Compare(Tok op, const Expr* l, const Expr* r, const SourcePos& pos) {
  const Type& lt = l->type();
  const Type& rt = r->type();
  const bool order = op != Tok::kEq && op != Tok::kNe;
  CmpKind kind = CmpKind::kInt;
  if (lt.kind == TK::kVariant || rt.kind == TK::kVariant) {
    l = Convert(l, VariantType(), pos);
    r = Convert(r, VariantType(), pos);
    kind = CmpKind::kVariant;
  } else if (IsNumeric(lt) && IsNumeric(rt)) {
    if (IsInt(lt) && IsInt(rt)) {
      kind = CmpKind::kInt;
    } else if ((lt.kind == TK::kCurrency || rt.kind == TK::kCurrency) && lt.kind != TK::kFloat && rt.kind != TK::kFloat) {
      l = Convert(l, CurrencyType(), pos);
      r = Convert(r, CurrencyType(), pos);
      kind = CmpKind::kCurrency;
    } else {
      l = Convert(l, DoubleType(), pos);
      r = Convert(r, DoubleType(), pos);
      kind = CmpKind::kFloat;
    }
  } else if (lt.kind == TK::kChar && rt.kind == TK::kChar) {
    kind = CmpKind::kInt;
  } else if (IsText(lt) && IsText(rt)) {
    l = Convert(l, StringType(), pos);
    r = Convert(r, StringType(), pos);
    kind = CmpKind::kString;
  } else if (IsOrdinal(lt) && SameOrdinalFamily(OrdinalRoot(lt), OrdinalRoot(rt))) {
    kind = lt.kind == TK::kBoolean ? CmpKind::kBool : CmpKind::kInt;
  } else if (lt.kind == TK::kSet && rt.kind == TK::kSet && op != Tok::kLt && op != Tok::kGt) {
    kind = CmpKind::kSet;
  } else if ((lt.kind == TK::kClass || lt.kind == TK::kNil || lt.kind == TK::kClassRef) &&
             (rt.kind == TK::kClass || rt.kind == TK::kNil || rt.kind == TK::kClassRef) && !order) {
    kind = CmpKind::kObject;
  } else if ((lt.kind == TK::kDynArray && rt.kind == TK::kNil) || (lt.kind == TK::kNil && rt.kind == TK::kDynArray)) {
    CompileError(pos, "Comparing dynamic arrays with nil is not supported; use Length");
  } else {
    Incompatible(lt, rt, pos);
  }
  return Folded(program_.nodes.New<Comparison>(pos, op, kind, l, r));
}

// 'not' is logical on Boolean, bitwise on integers with the operand's root ordinal type, and
// dynamic on Variants. Negating Int64 or Cardinal yields Int64, so -Cardinal 4000000000 fits;
// other integers yield Integer. Any other operator returns a numeric or Variant operand unchanged.
const Expr* Resolver::ResolveUnary(const AstExpr& e) {
  const Expr* v = ResolveValue(*e.left);
  const Type& t = v->type();
  switch (e.op) {
    case Tok::kNot:
      if (t.kind == TK::kBoolean) return Folded(program_.nodes.New<Unary>(BooleanType(), e.pos, UnaryKind::kBoolNot, v));
      if (IsInt(t)) return Folded(program_.nodes.New<Unary>(OrdinalRoot(t), e.pos, UnaryKind::kIntNot, v));
      if (t.kind == TK::kVariant) return Folded(program_.nodes.New<Unary>(VariantType(), e.pos, UnaryKind::kVarNot, v));
      break;
    case Tok::kMinus:
      if (IsInt(t)) {
        const Type& result = t.intKind == IntKind::kInt64 || t.intKind == IntKind::kCardinal ? Int64Type() : IntegerType();
        return Folded(program_.nodes.New<Unary>(result, e.pos, UnaryKind::kIntNeg, v));
      }
      if (t.kind == TK::kFloat) return Folded(program_.nodes.New<Unary>(DoubleType(), e.pos, UnaryKind::kFloatNeg, v));
      if (t.kind == TK::kCurrency) return Folded(program_.nodes.New<Unary>(CurrencyType(), e.pos, UnaryKind::kCurrencyNeg, v));
      if (t.kind == TK::kVariant) return Folded(program_.nodes.New<Unary>(VariantType(), e.pos, UnaryKind::kVarNeg, v));
      break;
    default:
      if (IsNumeric(t) || t.kind == TK::kVariant) return v;
      break;
  }
  CompileError(e.pos, u"Operator not applicable to this operand type (" + t.name + u")");
}

// ---- sets and array literals ----

const Expr* Resolver::ResolveSet(const AstExpr& e, const Type* expected) {
  // Brackets become an array when a dynamic or open array is expected. Otherwise the set's element
  // type comes from an expected set, or from the first item's root ordinal type.
  if (expected != nullptr && (expected->kind == TK::kDynArray || expected->kind == TK::kOpenArray)) {
    return ArrayLiteralOf(e, *expected);
  }
  const Type* element = expected != nullptr && expected->kind == TK::kSet ? expected->element : nullptr;
  const bool untyped = expected == nullptr || expected->kind != TK::kSet;
  std::vector<std::pair<const Expr*, const Expr*>> items;
  bool constant = true;
  for (const AstExpr* item : e.items) {
    const AstExpr& low = item->kind == ExprKind::kRange ? *item->left : *item;
    const Expr* l = ResolveValue(low);
    // Brackets around texts, reals or variants without a type to match are an array, not a set.
    if (untyped && item->kind != ExprKind::kRange && !IsOrdinal(l->type()) &&
        std::ranges::none_of(items, [](const auto& i) { return i.second != nullptr; })) {
      // Only a single non-range item can switch to an array, and only if no range came before it;
      // the items already resolved are handed over. For example, in ['a', 'bc'], 'a' is a Char set
      // item, then 'bc' is a String, so both form an array of String.
      return UntypedArrayLiteral(e, items, l);
    }
    const Expr* h = item->kind == ExprKind::kRange ? ResolveValue(*item->right) : nullptr;
    if (element == nullptr) element = &OrdinalRoot(l->type());
    // Both bounds of a range are checked against the element family, and the set stays constant
    // only while every bound is.
    for (const Expr* x : {l, h}) {
      if (x == nullptr) continue;
      if (!IsOrdinal(x->type()) || !SameOrdinalFamily(OrdinalRoot(x->type()), OrdinalRoot(*element))) {
        Incompatible(*element, x->type(), x->pos());
      }
      constant = constant && x->IsConstant();
    }
    items.emplace_back(l, h);
  }
  // An empty [] with no set expected keeps a null element type, which lets it combine with any
  // set.
  const Type& type = expected != nullptr && expected->kind == TK::kSet ? *expected : SetOf(element);
  auto* node = program_.nodes.New<SetConstructor>(type, e.pos, std::move(items));
  node->MarkConstant(constant);
  return Folded(node);
}

// The array of [a, b, ...] whose items up to first were resolved already (as a set's); the element
// type is first's.
const Expr* Resolver::UntypedArrayLiteral(const AstExpr& e, const std::vector<std::pair<const Expr*, const Expr*>>& before,
                                          const Expr* first) {
  // Earlier items are converted to the first non-ordinal item's type, and later ones are resolved
  // with that type expected. The loop resumes at items.size(), which equals the number of bracket
  // items consumed, since every earlier one was a single value, not a range.
  const Type& element = first->type();
  std::vector<const Expr*> items;
  bool constant = true;
  const auto add = [&](const Expr* x, const SourcePos& pos) {
    x = Convert(x, element, pos);
    constant = constant && x->IsConstant();
    items.push_back(x);
  };
  for (const auto& resolved : before) add(resolved.first, resolved.first->pos());
  add(first, first->pos());
  for (size_t i = items.size(); i < e.items.size(); ++i) {
    const AstExpr& item = *e.items[i];
    if (item.kind == ExprKind::kRange) CompileError(item.pos, "Ranges are not allowed in array constructors");
    add(ResolveValue(item, &element), item.pos);
  }
  auto* node = program_.nodes.New<ArrayLiteral>(DynArrayOf(element), e.pos, std::move(items));
  node->MarkConstant(constant);
  return node;
}

// Each item is resolved with the element type expected and converted to it; an open array gets a
// dynamic array of its element type.
const Expr* Resolver::ArrayLiteralOf(const AstExpr& e, const Type& arrayType) {
  const Type& element = *arrayType.element;
  std::vector<const Expr*> items;
  bool constant = true;
  for (const AstExpr* item : e.items) {
    if (item->kind == ExprKind::kRange) CompileError(item->pos, "Ranges are not allowed in array constructors");
    const Expr* x = Convert(ResolveValue(*item, &element), element, item->pos);
    constant = constant && x->IsConstant();
    items.push_back(x);
  }
  const Type& type = arrayType.kind == TK::kOpenArray ? DynArrayOf(element) : arrayType;
  auto* node = program_.nodes.New<ArrayLiteral>(type, e.pos, std::move(items));
  node->MarkConstant(constant);
  return node;
}

// ---- conversions and folding ----

const Expr* Resolver::Convert(const Expr* e, const Type& to, const SourcePos& pos, bool explicitCast) {
  // Types are equal only by object address, so structurally equal but distinct types still go
  // through ConversionFor. When no conversion exists, Incompatible is raised. Conv::kNone keeps
  // the node; otherwise a Converted node inherits the operand's constancy and is folded.
  const Type& from = e->type();
  if (&from == &to) return e;
  const std::optional<Conv> conv = ConversionFor(from, to, explicitCast);
  if (!conv) Incompatible(to, from, pos);
  if (*conv == Conv::kNone) return e;
  auto* node = program_.nodes.New<Converted>(to, pos, *conv, e);
  node->MarkConstant(e->IsConstant());
  return Folded(node);
}

// A foldable node is evaluated once against constants_ and replaced by a literal, and literals are
// returned as they are. ScriptAbort is passed on, while any other failure keeps the node unfolded.
const Expr* Resolver::Folded(const Expr* e) {
  if (!e->Foldable() || dynamic_cast<const script::Literal*>(e) != nullptr) return e;
  try {
    Value v = e->Eval(*constants_);
    return Literal(e->type(), e->pos(), std::move(v));
  } catch (const ScriptAbort&) {
    throw;
  } catch (...) {
    return e;  // the error is raised when the statement runs, with its line
  }
}

const Expr* Resolver::Literal(const Type& type, const SourcePos& pos, Value v) {
  return program_.nodes.New<script::Literal>(type, pos, std::move(v));
}

void Resolver::Incompatible(const Type& to, const Type& from, const SourcePos& pos) {
  CompileError(pos, u"Incompatible types: '" + to.name + u"' and '" + from.name + u"'");
}

}  // namespace zo::platform::script
