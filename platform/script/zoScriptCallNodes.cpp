// zoScriptCallNodes.cpp: calls of routines, standard routines, host functions and members (platform/script).
#include "platform/script/zoScriptCallNodes.h"

#include <memory>

#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {

// A frame's slots on the runtime's slot stack for the lifetime of a call.
class FrameSlots {
 public:
  // Evaluates calls at run time: script routines, standard routines, host functions, and members
  // of host objects. Each argument follows its ArgPlan, which passes it by value, as a reference
  // to the caller's storage, or through a converted temporary that is written back after the call.
  // A script call takes its slots from the runtime's slot stack and runs its body in a switched
  // frame. FrameSlots, FrameWeight and FrameSwitch undo these steps when their scope ends,
  // including when the body raises. Host and member calls pass Variants through a ScriptMachine,
  // and rt.pos is set to the call before control passes to code that may raise.
  FrameSlots(Runtime& rt, size_t count) : rt_(rt), count_(count), slots_(rt.Slots().Push(count, mark_)) {}
  // The destructor runs on unwinding as well, so the slots are released even when the body raises.
  ~FrameSlots() { rt_.Slots().Pop(mark_, slots_, count_); }
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;
  [[nodiscard]] Value* slots() const noexcept { return slots_; }

 private:
  Runtime& rt_;
  size_t count_;
  SlotStack::Mark mark_;
  Value* slots_;
};

// Counts a frame's values while it lives.
class FrameWeight {
 public:
  // EnterFrame and LeaveFrame stay paired for the routine's weight.
  FrameWeight(Runtime& rt, size_t weight) : rt_(rt), weight_(weight) { rt.EnterFrame(weight); }
  ~FrameWeight() { rt_.LeaveFrame(weight_); }
  FrameWeight(const FrameWeight&) = delete;
  FrameWeight& operator=(const FrameWeight&) = delete;

 private:
  Runtime& rt_;
  size_t weight_;
};

// Makes a frame the running one until the end of the scope.
class FrameSwitch {
 public:
  // The previous frame comes back even if the callee's body raises.
  FrameSwitch(Runtime& rt, Frame* frame) : rt_(rt), previous_(rt.frame) { rt.frame = frame; }
  ~FrameSwitch() { rt_.frame = previous_; }
  FrameSwitch(const FrameSwitch&) = delete;
  FrameSwitch& operator=(const FrameSwitch&) = delete;

 private:
  Runtime& rt_;
  Frame* previous_;
};

std::vector<Variant> VariantArgs(Runtime& rt, const std::vector<const Expr*>& args) {
  std::vector<Variant> out;
  out.reserve(args.size());
  for (const Expr* e : args) out.push_back(ToVariant(e->Eval(rt)));
  return out;
}

// Uses the conversion from Variant to the declared type when one exists; otherwise returns the
// value as FromVariant gives it.
Value HostResult(const Type& type, const Variant& result) {
  Value v = FromVariant(result);
  const std::optional<Conv> conv = ConversionFor(VariantType(), type);
  return conv ? ApplyConv(*conv, VariantType(), type, std::move(v)) : v;
}

[[noreturn]] void NotSupported(const String& name) {
  RaiseRuntime("EOleError", "Method '" + StringToUtf8(name) + "' not supported by automation object");
}

// Writes a property: the setter gets the indexes, then the value. Without a member the property is
// looked up by its key (the upper-cased name) in the object's class when it runs.
void SetProperty(Runtime& rt, const SourcePos& pos, const Expr* object, const std::vector<const Expr*>& indexes, Value v,
                 const String& name, const String& key, const ScriptClassMember* member) {
  // The object and the indexes are evaluated first, and the value is appended last, which is the
  // order the setter reads its arguments.
  const Value target = object->Eval(rt);
  std::vector<Variant> args = VariantArgs(rt, indexes);
  args.push_back(ToVariant(v));
  rt.pos = pos;
  ScriptObject& self = LiveObject(target);
  // A null member, as DynamicMember passes, is looked up by key in the object's runtime class.
  if (member == nullptr) member = self.Class().FindMember(key);
  // A member that is missing and a property without a setter both raise the same EOleError.
  if (member == nullptr || !member->Setter) NotSupported(name);
  ScriptMachine machine(std::move(args));
  member->Setter(self, machine);
}

}  // namespace

Value TempArgument(Runtime& rt, const ArgPlan& plan) {
  // An out argument is not evaluated; it starts from the parameter type's zero value.
  if (plan.mode == ArgPlan::Mode::kOut) return ZeroValue(*plan.paramType);
  return ApplyConv(plan.in, plan.expr->type(), *plan.paramType, plan.expr->Eval(rt));
}

void WriteBack(Runtime& rt, const ArgPlan& plan, Value v) {
  if (!plan.writeBack) return;
  rt.pos = plan.expr->pos();
  // The final value is converted back from the parameter's type to the argument's type before it
  // is stored. rt.pos points at the argument so that a failing store reports there.
  plan.expr->Store(rt, ApplyConv(plan.back, *plan.paramType, plan.expr->type(), std::move(v)));
}

Value ScriptCall::Eval(Runtime& rt) const {
  rt.pos = pos();
  // DepthScope counts the call's nesting for as long as the call runs.
  const DepthScope depth(rt.Calls());
  const FrameWeight weight(rt, routine_.weight);
  rt.Tick();
  const size_t size = routine_.initial.size();
  const FrameSlots frame(rt, size);
  Value* slots = frame.slots();
  // Each slot starts as a copy of the routine's initial values before the parameters are filled
  // in.
  for (size_t i = 0; i < size; ++i) slots[i] = routine_.initial[i];
  for (size_t i = 0; i < args_.size(); ++i) {
    const ArgPlan& a = args_[i];
    const Param& p = routine_.params[i];
    switch (a.mode) {
      case ArgPlan::Mode::kValue:
        slots[p.slot] = a.expr->Eval(rt);
        break;
      case ArgPlan::Mode::kRef:
        // Place may use the keeper slot, which lives in the callee's frame for the whole call, to
        // hold what the reference needs.
        slots[p.slot] = Value::Ref(a.expr->Place(rt, &slots[p.keeperSlot]));
        break;
      default:
        // The converted copy lives in the temp slot and the parameter slot refers to it, so the
        // body sees a reference in every mode except kValue.
        slots[p.tempSlot] = TempArgument(rt, a);
        slots[p.slot] = Value::Ref(&slots[p.tempSlot]);
        break;
    }
  }
  Frame* parent = rt.frame;
  // Follows hops_ static links up from the caller's frame. For example, hops 0 makes the caller
  // the callee's parent, and hops 1 makes it the caller's parent.
  for (int32_t i = 0; i < hops_; ++i) parent = parent->parent;
  Frame callee{slots, parent};
  {
    const FrameSwitch running(rt, &callee);
    (void)routine_.body->Exec(rt);
  }
  // The write-back runs in the caller's frame, after FrameSwitch has restored it and before
  // FrameSlots releases the temp slots.
  for (size_t i = 0; i < args_.size(); ++i) {
    const ArgPlan& a = args_[i];
    if (a.mode == ArgPlan::Mode::kTemp || a.mode == ArgPlan::Mode::kOut) {
      WriteBack(rt, a, std::move(slots[routine_.params[i].tempSlot]));
    }
  }
  // A negative resultSlot, as for a procedure, yields an empty Value.
  return routine_.resultSlot >= 0 ? std::move(slots[routine_.resultSlot]) : Value();
}

BuiltinCall::BuiltinCall(const Type& type, const SourcePos& pos, BuiltinFn fn, std::vector<ArgPlan> args)
    : Expr(type, pos), fn_(fn), args_(std::move(args)), byValue_(true) {
  // byValue_ is true only when every argument is kValue, and it is true for no arguments. It picks
  // the faster path in Eval.
  for (const ArgPlan& a : args_) byValue_ = byValue_ && a.mode == ArgPlan::Mode::kValue;
}

Value BuiltinCall::Eval(Runtime& rt) const {
  // Exhaustion of the runtime guard raises a stack overflow before any argument is evaluated.
  if (rt.Guard().Exhausted()) {
    rt.pos = pos();
    StackOverflow();
  }
  // A fixed buffer of kMaxBuiltinArgs values, indexed by argument number.
  Value args[kMaxBuiltinArgs];
  if (!byValue_) return EvalWithReferences(rt, args);
  for (size_t i = 0; i < args_.size(); ++i) args[i] = args_[i].expr->Eval(rt);
  rt.pos = pos();
  return fn_(rt, args, args_.size());
}

Value BuiltinCall::EvalWithReferences(Runtime& rt, Value* args) const {
  // extra[i] belongs to args[i]: it is the keeper of a reference, or the converted copy that
  // args[i] refers to.
  Value extra[kMaxBuiltinArgs];  // keepers of references, copies of converted arguments
  for (size_t i = 0; i < args_.size(); ++i) {
    const ArgPlan& a = args_[i];
    switch (a.mode) {
      case ArgPlan::Mode::kValue:
        args[i] = a.expr->Eval(rt);
        break;
      case ArgPlan::Mode::kRef:
        args[i] = Value::Ref(a.expr->Place(rt, &extra[i]));
        break;
      default:
        extra[i] = TempArgument(rt, a);
        args[i] = Value::Ref(&extra[i]);
        break;
    }
  }
  rt.pos = pos();
  Value result = fn_(rt, args, args_.size());
  for (size_t i = 0; i < args_.size(); ++i) {
    const ArgPlan& a = args_[i];
    if (a.mode == ArgPlan::Mode::kTemp || a.mode == ArgPlan::Mode::kOut) WriteBack(rt, a, std::move(extra[i]));
  }
  return result;
}

Value HostCall::Eval(Runtime& rt) const {
  std::vector<Variant> args;
  args.reserve(args_.size());
  // An out argument goes to the host as an empty Variant without being evaluated.
  for (const ArgPlan& a : args_) args.push_back(a.mode == ArgPlan::Mode::kOut ? Variant() : ToVariant(a.expr->Eval(rt)));
  rt.pos = pos();
  ScriptMachine machine(std::move(args));
  method_.Proc(machine);
  for (size_t i = 0; i < args_.size(); ++i) {
    const ArgPlan& a = args_[i];
    // Every argument that is not kValue is written back from the machine's copy, unless its plan
    // disables the write-back.
    if (a.mode != ArgPlan::Mode::kValue) WriteBack(rt, a, FromVariant(machine.Args()[i]));
  }
  return FromVariant(machine.Result());
}

ScriptObject& LiveObject(const Value& v) {
  const Value& d = v.Deref();
  // A non-object, nil, or destroyed object raises an access violation.
  if (d.Kind() != VK::kObject || d.Obj() == nullptr || d.Obj()->Destroyed()) {
    RaiseRuntime(kClassAccessViolation, kMsgAccessViolation);
  }
  return *d.Obj();
}

// The enumeration kind maps to Boolean, and any kind not listed maps to Variant.
const Type& TypeOfKind(ScriptTypeKind kind) {
  switch (kind) {
    case ScriptTypeKind::tkNone:
      return VoidType();
    case ScriptTypeKind::tkInteger:
      return IntegerType();
    case ScriptTypeKind::tkInt64:
      return Int64Type();
    case ScriptTypeKind::tkFloat:
      return DoubleType();
    case ScriptTypeKind::tkString:
    case ScriptTypeKind::tkWString:
      return StringType();
    case ScriptTypeKind::tkEnumeration:
      return BooleanType();
    default:
      return VariantType();
  }
}

MemberCall::MemberCall(const Type& type, const SourcePos& pos, const Expr* object, const ScriptClassMember& member,
                       std::vector<const Expr*> args)
    : Expr(type, pos, member.MemberKind == ScriptClassMember::Kind::kProperty && member.Setter ? Access::kStore : Access::kValue),
      object_(object), member_(member), args_(std::move(args)) {}

Value MemberCall::Eval(Runtime& rt) const {
  const Value object = object_->Eval(rt);
  std::vector<Variant> args = VariantArgs(rt, args_);
  rt.pos = pos();
  ScriptObject& self = LiveObject(object);
  ScriptMachine machine(std::move(args));
  member_.Proc(self, machine);
  // The result is converted to the member's static type, whereas DynamicMember returns the raw
  // value.
  return HostResult(type(), machine.Result());
}

void MemberCall::Store(Runtime& rt, Value v) const {
  SetProperty(rt, pos(), object_, args_, std::move(v), member_.Name, {}, &member_);
}

Value DynamicMember::Eval(Runtime& rt) const {
  const Value object = object_->Eval(rt);
  std::vector<Variant> args = VariantArgs(rt, args_);
  rt.pos = pos();
  const Value& d = object.Deref();
  if (d.Kind() != VK::kObject) RaiseRuntime(kClassInvalidVariantOp, kMsgInvalidVariantOp);
  // Free and Destroy are handled before the liveness check, so calling them on nil returns an
  // empty value without raising.
  if (key_ == u"FREE" || key_ == u"DESTROY") {
    if (d.Obj() != nullptr) d.Obj()->Destroy();
    return Value();
  }
  ScriptObject& self = LiveObject(d);
  // ClassName is answered from the class directly, without looking up a member.
  if (key_ == u"CLASSNAME") return Value::Str(self.Class().Name());
  const ScriptClassMember* member = self.Class().FindMember(key_);
  // A constructor cannot be called through an instance.
  if (member == nullptr || member->MemberKind == ScriptClassMember::Kind::kConstructor) NotSupported(name_);
  ScriptMachine machine(std::move(args));
  member->Proc(self, machine);
  return FromVariant(machine.Result());
}

void DynamicMember::Store(Runtime& rt, Value v) const {
  SetProperty(rt, pos(), object_, args_, std::move(v), name_, key_, nullptr);
}

Value ConstructorCall::Eval(Runtime& rt) const {
  std::vector<Variant> args = VariantArgs(rt, args_);
  rt.pos = pos();
  ScriptMachine machine(std::move(args));
  std::unique_ptr<ScriptObject> object = member_.Construct(cls_, machine);
  // Ownership of the new object passes to the Value.
  return Value::Object(object.release());
}

Value ObjectIntrinsic::Eval(Runtime& rt) const {
  const Value object = object_->Eval(rt);
  rt.pos = pos();
  const Value& d = object.Deref();
  // Free on nil or on a value that is not an object does nothing.
  if (op_ == Op::kFree) {
    if (d.Kind() == VK::kObject && d.Obj() != nullptr) d.Obj()->Destroy();
    return Value();
  }
  // A class reference answers with its own name; any other value must be a live object.
  if (d.Kind() == VK::kClassRef) return Value::Str(d.Cls()->Name());
  return Value::Str(LiveObject(d).Class().Name());
}

}  // namespace zo::platform::script
