// zoScriptStmtNodes.cpp: statements of the executable tree (platform/script).
#include "platform/script/zoScriptStmtNodes.h"

#include <algorithm>

#include "platform/script/zoScriptCallNodes.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {

// Runs a loop body: true when the loop must end, with the flow to return in `out`.
bool EndsLoop(Flow f, Flow& out) {
  // A break ends only the innermost loop, so the loop reports normal flow to its parent, while
  // kExit is passed up unchanged; any other flow, kNormal included, returns false and the loop
  // carries on.
  if (f == Flow::kBreak) {
    out = Flow::kNormal;
    return true;
  }
  if (f == Flow::kExit) {
    out = f;
    return true;
  }
  return false;
}

// A null statement runs as nothing and yields kNormal, so callers can pass optional parts such as
// a missing else or otherwise branch without checking them.
Flow Run(Runtime& rt, const Stmt* s) { return s != nullptr ? s->Exec(rt) : Flow::kNormal; }

}  // namespace

Flow Block::Exec(Runtime& rt) const {
  // The guard is checked on entry to every block, and rt.pos is set first so the error raised by
  // StackOverflow points at this block.
  if (rt.Guard().Exhausted()) {
    rt.pos = pos();
    StackOverflow();
  }
  for (const Stmt* s : body_) {
    const Flow f = s->Exec(rt);
    // The first non-normal flow stops the block and goes upward unchanged, so the enclosing loop
    // or handler decides what it means.
    if (f != Flow::kNormal) return f;
  }
  return Flow::kNormal;
}

Flow Assign::Exec(Runtime& rt) const {
  rt.pos = pos();
  // The right side is evaluated before the target is resolved, so its side effects happen first.
  Value v = value_->Eval(rt);
  // Direct targets are assigned in place through the pointer that Place returns, and `keeper`
  // gives Place local storage that lives until the assignment is done; other targets go through
  // Store.
  if (target_->access() == Access::kDirect) {
    Value keeper;
    target_->Place(rt, &keeper)->Assign(std::move(v));
  } else {
    target_->Store(rt, std::move(v));
  }
  return Flow::kNormal;
}

Flow AppendString::Exec(Runtime& rt) const {
  rt.pos = pos();
  for (const Expr* part : parts_) {
    Value v = part->Eval(rt);
    Value keeper;
    // Place is called after each part is evaluated, so the pointer is taken fresh even if
    // evaluating the part touched the target.
    Value* s = target_->Place(rt, &keeper);
    // Empty parts skip the length check and the reservation.
    if (v.Text().empty()) continue;
    const size_t size = s->Text().size() + v.Text().size();
    // The combined length is checked before the text grows; for example, 10 characters plus 5
    // checks 15.
    CheckTextLength(static_cast<int64_t>(size));
    String& text = s->MutableText();
    text.reserve(size);
    text += v.Text();
  }
  return Flow::kNormal;
}

Flow ExprStmt::Exec(Runtime& rt) const {
  rt.pos = pos();
  (void)expr_->Eval(rt);
  return Flow::kNormal;
}

Flow If::Exec(Runtime& rt) const {
  rt.pos = pos();
  // The branch that is chosen may be null, which Run treats as an empty statement.
  return Run(rt, cond_->Eval(rt).B() ? then_ : otherwise_);
}

CaseOrdinal::CaseOrdinal(const SourcePos& pos, const Expr* selector, std::vector<Range> ranges,
                         std::vector<const Stmt*> branches, const Stmt* otherwise)
    : Stmt(pos), selector_(selector), ranges_(std::move(ranges)), branches_(std::move(branches)), otherwise_(otherwise) {
  // Exec's binary search depends on this ordering by low bound.
  std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
}

Flow CaseOrdinal::Exec(Runtime& rt) const {
  rt.pos = pos();
  const int64_t v = selector_->Eval(rt).I();
  // upper_bound finds the first range whose low is above v, so the range before it is the only
  // candidate. With [1..3] and [5..9], v=4 steps back to [1..3], fails 4<=3 and runs otherwise_,
  // while v=7 lands in [5..9].
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), v, [](int64_t x, const Range& r) { return x < r.low; });
  if (it != ranges_.begin()) {
    --it;
    if (v <= it->high) return Run(rt, branches_[it->branch]);
  }
  return Run(rt, otherwise_);
}

Flow CaseGeneric::Exec(Runtime& rt) const {
  rt.pos = pos();
  const Value v = selector_->Eval(rt);
  // String selectors compare code units through StringView, with the result folded to -1, 0 or 1;
  // Variant selectors use VarCompare.
  const auto compare = [&](const Value& a, const Value& b) {
    if (isString_) {
      const int c = StringView(a.Text()).compare(StringView(b.Text()));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return VarCompare(a, b);
  };
  // Labels are scanned in order and the first hit wins; range labels include both ends.
  for (const Label& l : labels_) {
    const bool hit = l.isRange ? compare(v, l.low) >= 0 && compare(v, l.high) <= 0 : compare(v, l.low) == 0;
    if (hit) return Run(rt, branches_[l.branch]);
  }
  return Run(rt, otherwise_);
}

Flow While::Exec(Runtime& rt) const {
  Flow out = Flow::kNormal;
  for (;;) {
    // The position is reset on every pass because the body moves it, so errors in the condition
    // report this loop.
    rt.pos = pos();
    if (!cond_->Eval(rt).B()) return Flow::kNormal;
    rt.Tick();
    if (EndsLoop(Run(rt, body_), out)) return out;
  }
}

Flow Repeat::Exec(Runtime& rt) const {
  Flow out = Flow::kNormal;
  for (;;) {
    // The body runs before the first test, and the loop ends once the condition becomes true.
    rt.Tick();
    if (EndsLoop(body_->Exec(rt), out)) return out;
    rt.pos = pos();
    if (cond_->Eval(rt).B()) return Flow::kNormal;
  }
}

Flow ForLoop::Exec(Runtime& rt) const {
  rt.pos = pos();
  // Both bounds are evaluated once, so changes the body makes to them do not alter the number of
  // passes.
  const int64_t first = start_->Eval(rt).I();
  const int64_t last = limit_->Eval(rt).I();
  // An empty range runs no passes: "5 to 3" and "3 downto 5" both return at once.
  if (downTo_ ? first < last : first > last) return Flow::kNormal;
  const Type& type = variable_->type();
  const TVarType code = VariantCodeOf(type);
  Flow out = Flow::kNormal;
  for (int64_t i = first;; downTo_ ? --i : ++i) {
    rt.Tick();
    Value keeper;
    *variable_->Place(rt, &keeper) = type.kind == TK::kBoolean ? Value::Bool(i != 0) : Value::Int(i, code);
    if (EndsLoop(Run(rt, body_), out)) return out;
    // Stopping when i equals last, before stepping, keeps the counter from going past the limit,
    // so a loop up to the int64 maximum does not overflow; 1 to 3 runs with 1, 2 and 3.
    if (i == last) return Flow::kNormal;
  }
}

std::vector<Value> ForIn::Elements(Runtime& rt) const {
  const Value c = collection_->Eval(rt);
  // Deref reads through a reference, so collections passed by reference are read in place.
  const Value& v = c.Deref();
  std::vector<Value> out;
  switch (over_) {
    case Over::kString:
      // Each UTF-16 code unit becomes an integer here, while the Variant case below yields Char
      // values.
      for (const char16_t ch : v.Text()) out.push_back(Value::Int(ch));
      break;
    case Over::kSet:
      // Each of the 256 possible members whose bit is set yields its ordinal, as a Bool when the
      // element type is Boolean.
      for (size_t i = 0; i < 256; ++i) {
        if (v.Bits().test(i)) out.push_back(elementType_.kind == TK::kBoolean ? Value::Bool(i != 0) : Value::Int(static_cast<int64_t>(i)));
      }
      break;
    case Over::kStrings:
      for (String& s : StringListItems(LiveObject(v))) out.push_back(Value::Str(std::move(s)));
      break;
    case Over::kVariant:
      if (v.Kind() == VK::kStr) {
        for (const char16_t ch : v.Text()) out.push_back(Value::Char(ch));
        break;
      }
      if (v.Kind() == VK::kObject) {
        for (String& s : StringListItems(LiveObject(v))) out.push_back(Value::Str(std::move(s)));
        break;
      }
      // Only Variant arrays, dynamic arrays and Empty reach Items; any other Variant kind raises
      // an invalid variant operation.
      if (v.Kind() != VK::kVarArray && v.Kind() != VK::kDynArray && v.Kind() != VK::kEmpty) {
        RaiseRuntime(kClassInvalidVariantOp, kMsgInvalidVariantOp);
      }
      out = v.Items();
      break;
    case Over::kArray:
      out = v.Items();
      break;
  }
  return out;
}

Flow ForIn::Exec(Runtime& rt) const {
  rt.pos = pos();
  // All elements are gathered before the first pass, so the loop runs over this snapshot and does
  // not see changes the body makes to the collection.
  const std::vector<Value> elements = Elements(rt);
  Flow out = Flow::kNormal;
  for (const Value& e : elements) {
    rt.Tick();
    rt.pos = pos();
    // Each element goes through conv_ from the element type to the variable's type before it is
    // stored.
    variable_->Store(rt, ApplyConv(conv_, elementType_, variable_->type(), e));
    if (EndsLoop(Run(rt, body_), out)) return out;
  }
  return Flow::kNormal;
}

Flow TryExcept::Exec(Runtime& rt) const {
  std::optional<ScriptException> caught;
  try {
    return body_->Exec(rt);
  } catch (const ScriptAbort&) {
    throw;
  } catch (...) {
    // Any other exception is captured here and handled after the catch block has ended, so the
    // handler body runs outside the C++ catch.
    caught = rt.CaptureCurrent();
  }
  return Handle(rt, std::move(*caught));
}

Flow TryExcept::Handle(Runtime& rt, ScriptException caught) const {
  const ScriptObject* object = caught.object.Obj();
  const Handler* handler = nullptr;
  for (const Handler& h : handlers_) {
    // Handlers are tried in order; a null class matches everything, and an exception without an
    // object only matches such a catch-all handler.
    if (h.cls == nullptr || (object != nullptr && object->Class().InheritsFrom(*h.cls))) {
      handler = &h;
      break;
    }
  }
  // No matching handler and no else part: the exception goes on. A bare except part takes every one.
  if (handler == nullptr && !handlers_.empty() && otherwise_ == nullptr) throw caught;
  const Stmt* body = handler != nullptr ? handler->body : otherwise_;
  // A slot of 0 or more binds the exception object to the handler's variable.
  if (handler != nullptr && handler->slot >= 0) rt.frame->slots[handler->slot] = caught.object;
  // The exception stays on rt.handling while the body runs so that a bare raise can re-throw it;
  // the Pop guard removes it whether the body returns or throws.
  rt.handling.push_back(std::move(caught));
  struct Pop {
    Runtime& rt;
    ~Pop() { rt.handling.pop_back(); }
  } pop{rt};
  return Run(rt, body);
}

Flow TryFinally::Exec(Runtime& rt) const {
  Flow f = Flow::kNormal;
  try {
    f = body_->Exec(rt);
  } catch (const ScriptAbort&) {
    throw;
  } catch (...) {
    ScriptException pending = rt.CaptureCurrent();
    // The finally part runs while the exception is pending, and the exception is thrown again only
    // if the finally part ends normally.
    const Flow g = finally_->Exec(rt);
    if (g != Flow::kNormal) return g;  // leaving the finally part drops the exception
    throw pending;
  }
  const Flow g = finally_->Exec(rt);
  // A non-normal flow from the finally part replaces the body's flow; for example, a body that
  // exits and a finally part that breaks give a break.
  return g != Flow::kNormal ? g : f;
}

Flow Raise::Exec(Runtime& rt) const {
  rt.pos = pos();
  if (value_ == nullptr) {
    // A bare raise re-throws the innermost exception being handled, and outside any handler it
    // raises a runtime error.
    if (rt.handling.empty()) RaiseRuntime("Exception", kMsgReRaise);
    throw rt.handling.back();
  }
  const Value v = value_->Eval(rt);
  const Value& d = v.Deref();
  // The position is set again because evaluating the value may have moved it.
  rt.pos = pos();
  // A string becomes the message of a new exception object of the root exception class.
  if (d.Kind() == VK::kStr) throw ScriptException{NewException(ExceptionClassRoot(), d.Text()), pos()};
  // Nil objects and every other non-string, non-object value raise an access violation.
  if (d.Kind() != VK::kObject || d.Obj() == nullptr) RaiseRuntime(kClassAccessViolation, kMsgAccessViolation);
  throw ScriptException{d, pos()};
}

Flow With::Exec(Runtime& rt) const {
  rt.pos = pos();
  for (const Item& item : items_) {
    Value* slots = rt.frame->slots;
    // Items without a keeper slot are objects and are stored by value; for other items the slot
    // gets a reference to the storage, with the keeper slot as the backing that Place may use, so
    // the reference stays usable while the body runs.
    if (item.keeperSlot < 0) {
      slots[item.slot] = item.expr->Eval(rt);
    } else {
      slots[item.slot] = Value::Ref(item.expr->Place(rt, &slots[item.keeperSlot]));
    }
  }
  return Run(rt, body_);
}

Flow Jump::Exec(Runtime& rt) const {
  if (result_ != nullptr) {
    rt.pos = pos();
    // The Exit value is written to the result slot before the flow is returned, so it is already
    // set while enclosing finally parts run.
    rt.frame->slots[resultSlot_] = result_->Eval(rt);
  }
  // The flow travels up through blocks until a loop's EndsLoop or an outer statement acts on it.
  return flow_;
}

}  // namespace zo::platform::script
