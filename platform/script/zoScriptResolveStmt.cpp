// zoScriptResolveStmt.cpp: the resolver's statements (platform/script).
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptResolver.h"
#include "platform/script/zoScriptStmtNodes.h"

namespace zo::platform::script {

namespace {

// Counts a loop body for the checks of break and continue.
class LoopScope {
 public:
  // Each LoopScope raises ctx.loops by one, and its destructor lowers it again, so the count
  // equals how deeply nested the loop bodies being resolved are. ResolveCallStmt rejects break and
  // continue while the count is zero.
  explicit LoopScope(RoutineCtx& ctx) : ctx_(ctx) { ++ctx_.loops; }
  ~LoopScope() { --ctx_.loops; }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;

 private:
  // Held by reference, so the RoutineCtx must outlive the scope. Copying is deleted so that one
  // increment is never undone twice.
  RoutineCtx& ctx_;
};

// Only a bare name qualifies. ResolveAssign relies on this so that the in-place string append
// applies to plain variables, not to fields or indexed elements.
bool IsVariableNode(const AstExpr& e) { return e.kind == ExprKind::kName; }

}  // namespace

// Sends one parse-tree statement to its resolver and returns the resolved node, or null for an
// empty statement, which ResolveBlock then drops. The Nested guard carries s.pos for the length of
// the call.
const Stmt* Resolver::ResolveStmt(const AstStmt& s) {
  const Nested nested(*this, s.pos);
  switch (s.kind) {
    case StmtKind::kEmpty:
      return nullptr;
    case StmtKind::kCompound:
      return ResolveBlock(s.body, s.pos);
    case StmtKind::kAssign:
      return ResolveAssign(s);
    case StmtKind::kCall:
      return ResolveCallStmt(s);
    case StmtKind::kIf: {
      // The condition is resolved before either branch. A missing branch stays null in the If
      // node.
      const Expr* cond = Condition(*s.expr);
      const Stmt* then = s.then != nullptr ? ResolveStmt(*s.then) : nullptr;
      const Stmt* otherwise = s.otherwise != nullptr ? ResolveStmt(*s.otherwise) : nullptr;
      return program_.nodes.New<If>(s.pos, cond, then, otherwise);
    }
    case StmtKind::kCase:
      return ResolveCase(s);
    case StmtKind::kWhile: {
      // The condition is resolved before the LoopScope exists, so only the body counts as being
      // inside the loop.
      const Expr* cond = Condition(*s.expr);
      const LoopScope loop(*scope_->ctx);
      return program_.nodes.New<While>(s.pos, cond, ResolveStmt(*s.then));
    }
    case StmtKind::kRepeat: {
      // The LoopScope sits in an inner block so that it ends before the until condition is
      // resolved. Only the body is counted as inside the loop.
      const Stmt* body = nullptr;
      {
        const LoopScope loop(*scope_->ctx);
        body = ResolveBlock(s.body, s.pos);
      }
      return program_.nodes.New<Repeat>(s.pos, body, Condition(*s.expr));
    }
    case StmtKind::kFor:
      return ResolveFor(s);
    case StmtKind::kForIn:
      return ResolveForIn(s);
    case StmtKind::kTryExcept:
    case StmtKind::kTryFinally:
      return ResolveTry(s);
    case StmtKind::kRaise:
      return ResolveRaise(s);
    case StmtKind::kWith:
      return ResolveWith(s);
  }
  // Any kind not handled above yields no statement.
  return nullptr;
}

// Statements that resolve to null are left out, so the Block holds only real nodes. Its position
// is the one passed in, not that of a child.
const Stmt* Resolver::ResolveBlock(const std::vector<AstStmt*>& body, const SourcePos& pos) {
  std::vector<const Stmt*> stmts;
  for (const AstStmt* s : body) {
    if (const Stmt* r = ResolveStmt(*s)) stmts.push_back(r);
  }
  return program_.nodes.New<Block>(pos, std::move(stmts));
}

// Resolves e with BOOLEAN as the expected type. A variant result is wrapped in a conversion to
// BOOLEAN, and any other non-boolean type is a compile error.
const Expr* Resolver::Condition(const AstExpr& e) {
  const Expr* v = ResolveValue(e, &BooleanType());
  if (v->type().kind == TK::kVariant) return Convert(v, BooleanType(), e.pos);
  if (v->type().kind != TK::kBoolean) CompileError(e.pos, u"Type of expression must be BOOLEAN, not " + v->type().name);
  return v;
}

const Stmt* Resolver::ResolveAssign(const AstStmt& s) {
  // The target is resolved without an expected type. Type references, value-only expressions and
  // read-only targets are rejected before the right side is looked at.
  const Expr* target = ResolveTarget(*s.target, nullptr);
  if (target->IsTypeRef() || target->access() == Access::kValue || target->IsReadOnly()) {
    CompileError(s.target->pos, "Left side cannot be assigned to");
  }
  const Type& type = target->type();
  // "s := s + a + b" appends to s in place.
  if (type.kind == TK::kString && IsVariableNode(*s.target) && target->access() == Access::kDirect &&
      s.expr->kind == ExprKind::kBinary && s.expr->op == Tok::kPlus) {
    // Collects the left spine of nested '+' nodes from the top down. For "s := s + a + b" it holds
    // (s+a)+b, then s+a, and x ends at the leftmost operand s.
    std::vector<const AstExpr*> spine;
    const AstExpr* x = s.expr;
    while (x->kind == ExprKind::kBinary && x->op == Tok::kPlus) {
      spine.push_back(x);
      x = x->left;
    }
    // The append form applies only when the leftmost operand has the target's key. Otherwise
    // control falls through to an ordinary assignment.
    if (x->kind == ExprKind::kName && x->key == s.target->key) {
      std::vector<const Expr*> parts;
      // Walking the spine in reverse yields the right operands in source order, a then b. Each
      // must be a string or char and is converted to string.
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const Expr* part = ResolveValue(*(*it)->right, &StringType());
        if (part->type().kind != TK::kString && part->type().kind != TK::kChar) {
          CompileError((*it)->pos, u"Operator not applicable to this operand type (string, " + part->type().name + u")");
        }
        parts.push_back(Convert(part, StringType(), (*it)->right->pos));
      }
      return program_.nodes.New<AppendString>(s.pos, target, std::move(parts));
    }
  }
  // Ordinary path: the right side is resolved with the target's type as the hint and then
  // converted to that type.
  const Expr* value = Convert(ResolveValue(*s.expr, &type), type, s.expr->pos);
  return program_.nodes.New<Assign>(s.pos, target, value);
}

const Stmt* Resolver::ResolveCallStmt(const AstStmt& s) {
  const AstExpr& e = *s.expr;
  // Only a bare name, or a call whose callee is a bare name, is checked for Exit, Break or
  // Continue. Any other shape goes straight to ResolveExpr.
  const AstExpr* name = e.kind == ExprKind::kName ? &e : (e.kind == ExprKind::kCall && e.left->kind == ExprKind::kName ? e.left : nullptr);
  if (name != nullptr) {
    const Found f = Find(name->key);
    if (f.kind == Found::Kind::kBuiltin &&
        (f.builtin->special == Special::kExit || f.builtin->special == Special::kBreak || f.builtin->special == Special::kContinue)) {
      // Stands in for the argument list when the statement is a bare name without parentheses. It
      // is static, so the reference bound to it stays valid.
      static const std::vector<AstExpr*> kNone;
      const std::vector<AstExpr*>& args = e.kind == ExprKind::kCall ? e.items : kNone;
      RoutineCtx& ctx = *scope_->ctx;
      // Break and continue take no arguments and need ctx.loops above zero, which only an
      // enclosing LoopScope provides.
      if (f.builtin->special != Special::kExit) {
        if (!args.empty()) CompileError(e.pos, "Too many actual parameters");
        if (ctx.loops == 0) CompileError(e.pos, "BREAK or CONTINUE outside of loop");
        return program_.nodes.New<Jump>(s.pos, f.builtin->special == Special::kBreak ? Flow::kBreak : Flow::kContinue);
      }
      // Exit with no argument just leaves the routine. With one argument, the routine must have a
      // result slot (resultSlot >= 0). The value is converted to the result type and the Jump
      // carries it along with that slot.
      if (args.empty()) return program_.nodes.New<Jump>(s.pos, Flow::kExit);
      if (args.size() > 1) CompileError(e.pos, "Too many actual parameters");
      if (ctx.routine == nullptr || ctx.routine->resultSlot < 0) CompileError(e.pos, "Exit with a value is allowed in functions only");
      const Expr* value = Convert(ResolveValue(*args[0], ctx.routine->result), *ctx.routine->result, args[0]->pos);
      return program_.nodes.New<Jump>(s.pos, Flow::kExit, value, ctx.routine->resultSlot);
    }
  }
  // Any other call statement is an expression evaluated for its effect. A bare type name is
  // rejected.
  const Expr* expr = ResolveExpr(e);
  if (expr->IsTypeRef()) CompileError(e.pos, "Statement expected");
  return program_.nodes.New<ExprStmt>(s.pos, expr);
}

const Stmt* Resolver::ResolveCase(const AstStmt& s) {
  // The selector is resolved without an expected type. Its type decides between an ordinal case,
  // which uses integer ranges, and a generic case over strings or variants.
  const Expr* selector = ResolveValue(*s.expr);
  const Type& t = selector->type();
  std::vector<const Stmt*> branches;
  // Branch bodies are resolved before the labels. A branch's position i in this vector is the
  // index that each of its labels records.
  for (const AstCaseBranch& b : s.branches) branches.push_back(b.body != nullptr ? ResolveStmt(*b.body) : nullptr);
  const Stmt* otherwise = s.elseBody.empty() ? nullptr : ResolveBlock(s.elseBody, s.pos);
  if (IsOrdinal(t)) {
    std::vector<CaseOrdinal::Range> ranges;
    // Each label becomes an inclusive range [l, h], and a single value gives l == h. Labels must
    // fold to constants in the selector's ordinal family.
    for (size_t i = 0; i < s.branches.size(); ++i) {
      for (const AstExpr* label : s.branches[i].labels) {
        const AstExpr& lowAst = label->kind == ExprKind::kRange ? *label->left : *label;
        const AstExpr& highAst = label->kind == ExprKind::kRange ? *label->right : *label;
        const Expr* low = ResolveValue(lowAst);
        const Expr* high = label->kind == ExprKind::kRange ? ResolveValue(highAst) : low;
        for (const Expr* x : {low, high}) {
          if (!SameOrdinalFamily(OrdinalRoot(t), OrdinalRoot(x->type()))) Incompatible(t, x->type(), x->pos());
        }
        const int64_t l = FoldConstant(low, lowAst.pos).I();
        const int64_t h = FoldConstant(high, highAst.pos).I();
        if (l > h) CompileError(highAst.pos, "Low bound exceeds high bound");
        // Every new range is tested against all earlier ones. For example, after 1..5, a label 4
        // gives l=4 <= 5 and h=4 >= 1, so it is reported as a duplicate.
        for (const CaseOrdinal::Range& r : ranges) {
          if (l <= r.high && h >= r.low) CompileError(label->pos, "Duplicate case label");
        }
        ranges.push_back(CaseOrdinal::Range{l, h, i});
      }
    }
    return program_.nodes.New<CaseOrdinal>(s.pos, selector, std::move(ranges), std::move(branches), otherwise);
  }
  // A non-ordinal selector is accepted only when it is a string or a variant. Its labels are
  // converted to string or variant and folded. high stays an empty Value unless the label is a
  // range.
  const bool isString = t.kind == TK::kString;
  if (!isString && t.kind != TK::kVariant) CompileError(s.expr->pos, u"Ordinal type required, not " + t.name);
  const Type& labelType = isString ? StringType() : VariantType();
  std::vector<CaseGeneric::Label> labels;
  for (size_t i = 0; i < s.branches.size(); ++i) {
    for (const AstExpr* label : s.branches[i].labels) {
      const bool range = label->kind == ExprKind::kRange;
      const AstExpr& lowAst = range ? *label->left : *label;
      Value low = FoldConstant(Convert(ResolveValue(lowAst), labelType, lowAst.pos), lowAst.pos);
      Value high = range ? FoldConstant(Convert(ResolveValue(*label->right), labelType, label->right->pos), label->right->pos) : Value();
      labels.push_back(CaseGeneric::Label{std::move(low), std::move(high), range, i});
    }
  }
  return program_.nodes.New<CaseGeneric>(s.pos, selector, isString, std::move(labels), std::move(branches), otherwise);
}

const Stmt* Resolver::ResolveFor(const AstStmt& s) {
  // IntegerType serves only as the expected-type hint. The loop uses whatever type the variable
  // itself declares.
  const Expr* variable = ResolveTarget(*s.target, &IntegerType());
  const Type& t = variable->type();
  if (variable->access() != Access::kDirect || variable->IsReadOnly()) CompileError(s.target->pos, "For loop control variable must be a simple variable");
  if (!IsOrdinal(t) && t.kind != TK::kVariant) CompileError(s.target->pos, "Ordinal type required");
  // A variant control variable gets Int64 bounds. Otherwise the bounds are converted to the
  // variable's own type.
  const Type& bound = t.kind == TK::kVariant ? Int64Type() : t;
  const Expr* start = Convert(ResolveValue(*s.expr, &bound), bound, s.expr->pos);
  const Expr* limit = Convert(ResolveValue(*s.limit, &bound), bound, s.limit->pos);
  // The bounds are resolved before the LoopScope, so only the body counts as inside the loop.
  const LoopScope loop(*scope_->ctx);
  const Stmt* body = s.then != nullptr ? ResolveStmt(*s.then) : nullptr;
  return program_.nodes.New<ForLoop>(s.pos, variable, start, limit, s.downTo, body);
}

const Stmt* Resolver::ResolveForIn(const AstStmt& s) {
  const Expr* collection = ResolveValue(*s.expr);
  const Type& t = collection->type();
  const Type* element = nullptr;
  // The element type and iteration mode follow from the collection's kind, and arrays keep the
  // default kArray mode. A set with no element type yields Integer elements. A class qualifies
  // only if it inherits from the host class found as TSTRINGS, and then it yields strings.
  ForIn::Over over = ForIn::Over::kArray;
  switch (t.kind) {
    case TK::kString:
      element = &CharType();
      over = ForIn::Over::kString;
      break;
    case TK::kArray:
    case TK::kDynArray:
    case TK::kOpenArray:
      element = t.element;
      break;
    case TK::kSet:
      element = t.element != nullptr ? t.element : &IntegerType();
      over = ForIn::Over::kSet;
      break;
    case TK::kVariant:
      element = &VariantType();
      over = ForIn::Over::kVariant;
      break;
    case TK::kClass:
      if (t.cls->InheritsFrom(*host_.classes->Find(u"TSTRINGS"))) {
        element = &StringType();
        over = ForIn::Over::kStrings;
      }
      break;
    default:
      break;
  }
  // element is still null for every other kind, including classes outside that hierarchy.
  if (element == nullptr) CompileError(s.expr->pos, u"For-in statement cannot operate on collection type '" + t.name + u"'");
  const Expr* variable = ResolveTarget(*s.target, element);
  if (variable->access() == Access::kValue || variable->IsReadOnly()) CompileError(s.target->pos, "Variable required");
  // The element type must convert to the loop variable's type. That conversion is stored in the
  // ForIn node.
  const std::optional<Conv> conv = ConversionFor(*element, variable->type());
  if (!conv) Incompatible(variable->type(), *element, s.target->pos);
  const LoopScope loop(*scope_->ctx);
  const Stmt* body = s.then != nullptr ? ResolveStmt(*s.then) : nullptr;
  return program_.nodes.New<ForIn>(s.pos, variable, collection, over, *conv, *element, body);
}

const Stmt* Resolver::ResolveTry(const AstStmt& s) {
  // The try body is resolved first. The finally form pairs it with elseBody, which serves as the
  // finally block.
  const Stmt* body = ResolveBlock(s.body, s.pos);
  if (s.kind == StmtKind::kTryFinally) return program_.nodes.New<TryFinally>(s.pos, body, ResolveBlock(s.elseBody, s.pos));
  std::vector<TryExcept::Handler> handlers;
  for (const AstHandler& h : s.handlers) {
    const Type& type = ResolveType(*h.type);
    if (type.kind != TK::kClass) CompileError(h.type->pos, u"Class type required, not " + type.name);
    // A handler without a name needs no new scope, and its slot is -1.
    if (h.name.empty()) {
      handlers.push_back(TryExcept::Handler{type.cls, -1, h.body != nullptr ? ResolveStmt(*h.body) : nullptr});
      continue;
    }
    // A named handler gets its own child scope that shares the routine context, so its exception
    // variable is declared only there. ScopeSwitch keeps that scope current while the handler body
    // resolves.
    Scope& scope = scopes_.emplace_back();
    scope.parent = scope_;
    scope.ctx = scope_->ctx;
    const ScopeSwitch inner(scope_, &scope);
    const Symbol& e = DeclareVariable(scope, h.key, h.name, h.pos, type);
    handlers.push_back(TryExcept::Handler{type.cls, e.slot, h.body != nullptr ? ResolveStmt(*h.body) : nullptr});
  }
  // With no handlers, elseBody is resolved even when empty, which still gives a Block. With
  // handlers, it is resolved only when it is non-empty.
  const Stmt* otherwise = s.handlers.empty() || !s.elseBody.empty() ? ResolveBlock(s.elseBody, s.pos) : nullptr;
  return program_.nodes.New<TryExcept>(s.pos, body, std::move(handlers), otherwise);
}

const Stmt* Resolver::ResolveRaise(const AstStmt& s) {
  // A bare raise has a null value.
  if (s.target == nullptr) return program_.nodes.New<Raise>(s.pos, nullptr);
  const Expr* value = ResolveValue(*s.target);
  const TK kind = value->type().kind;
  // A char is converted to string. Class, variant and string values pass as they are, and any
  // other type is an error.
  if (kind == TK::kChar) value = Convert(value, StringType(), s.target->pos);
  else if (kind != TK::kClass && kind != TK::kVariant && kind != TK::kString) {
    CompileError(s.target->pos, u"Exception object expected, not " + value->type().name);
  }
  return program_.nodes.New<Raise>(s.pos, value);
}

const Stmt* Resolver::ResolveWith(const AstStmt& s) {
  // A fresh child scope that shares the routine context gets one generated symbol for each with
  // item. ScopeSwitch keeps it current through the items and the body.
  Scope& scope = scopes_.emplace_back();
  scope.parent = scope_;
  scope.ctx = scope_->ctx;
  const ScopeSwitch inner(scope_, &scope);
  std::vector<With::Item> items;
  for (const AstExpr* itemAst : s.withItems) {
    const Expr* e = ResolveValue(*itemAst);
    const Type& t = e->type();
    if (t.kind != TK::kRecord && t.kind != TK::kClass) CompileError(itemAst->pos, u"Record or object type required, not " + t.name);
    // A record reached directly is marked byRef and given a second slot. Every other item gets -1
    // for that slot.
    const bool reference = t.kind == TK::kRecord && e->access() == Access::kDirect;
    RoutineCtx& ctx = *scope.ctx;
    With::Item item{e, NewSlot(ctx, Value()), reference ? NewSlot(ctx, Value()) : -1};
    // The running index makes each item's key distinct within the scope, for example "\x01WITH0"
    // and then "\x01WITH1". withOrder keeps the items in source order.
    const String key = u"\x01WITH" + DecimalText(static_cast<int64_t>(scope.withOrder.size()));
    Symbol& sym = Declare(scope, key, key, itemAst->pos, SymKind::kWithItem);
    sym.type = &t;
    sym.level = ctx.level;
    sym.slot = item.slot;
    sym.byRef = reference;
    scope.withOrder.push_back(key);
    items.push_back(item);
  }
  // The body is resolved while the with scope is still current, so names inside it can reach the
  // item symbols.
  const Stmt* body = s.then != nullptr ? ResolveStmt(*s.then) : nullptr;
  return program_.nodes.New<With>(s.pos, std::move(items), body);
}

}  // namespace zo::platform::script
