// zoScriptResolveTypes.cpp: the resolver's types: named, subranges, arrays, records, enumerations,
// sets and classes (platform/script).
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptResolver.h"

namespace zo::platform::script {

namespace {

String RangeName(const Type& index) { return OrdinalName(index, index.low) + u".." + OrdinalName(index, index.high); }

}  // namespace

// Results are memoized per AST node. Resolving the same node again returns the same Type, and side
// effects such as declaring enum constants happen only once.
const Type& Resolver::ResolveType(const AstType& t) {
  if (const auto it = resolvedTypes_.find(&t); it != resolvedTypes_.end()) return *it->second;
  const Nested nested(*this, t.pos);
  const Type* type = nullptr;
  switch (t.kind) {
    case TypeKind::kNamed:
      type = &ResolveNamedType(t);
      break;
    case TypeKind::kSubrange:
      type = &ResolveSubrange(t);
      break;
    case TypeKind::kArray:
      type = &ResolveArrayType(t);
      break;
    case TypeKind::kArrayOfConst:
      type = &ArrayOfConstType();
      break;
    case TypeKind::kRecord:
      type = &ResolveRecordType(t);
      break;
    case TypeKind::kEnum:
      type = &ResolveEnumType(t);
      break;
    case TypeKind::kSet: {
      // Clearing the pending type name stops the element type from taking the set's name.
      pendingTypeName_.clear();
      const Type& element = ResolveType(*t.element);
      if (!IsOrdinal(element)) CompileError(t.element->pos, "Ordinal type required");
      // Non-char element types must lie within 0..255, so a set of 0..300 is rejected.
      if (element.kind != TK::kChar && (element.low < 0 || element.high > 255)) {
        CompileError(t.element->pos, "Sets may have at most 256 elements");
      }
      type = &SetOf(&element);
      break;
    }
    case TypeKind::kClassOf:
      CompileError(t.pos, "Class references are not supported");
  }
  resolvedTypes_[&t] = type;
  return *type;
}

// Lookup order: a scope symbol first, used only if it names a type, then builtin types, builtin
// enums and host classes. A non-type symbol ends the search with null.
const Type* Resolver::FindType(StringView key) {
  if (const Symbol* s = Lookup(key)) return s->kind == SymKind::kType ? s->type : nullptr;
  if (const Type* t = BuiltinType(key)) return t;
  if (const Type* t = FindBuiltinEnumType(key)) return t;
  if (const ScriptClass* cls = host_.classes->Find(key)) return &ClassType(*cls);
  return nullptr;
}

const Type& Resolver::ResolveNamedType(const AstType& t) {
  if (const Type* type = FindType(t.key)) return *type;
  // Tells apart a name that exists but is not a type from a name that is not declared at all.
  if (Lookup(t.key) != nullptr) CompileError(t.pos, u"Type expected, not '" + t.name + u"'");
  CompileError(t.pos, u"Undeclared identifier: '" + t.name + u"'");
}

// Both bounds must fold to constants of one ordinal family. An integer subrange takes its intKind
// and base from IntegerTypeFor(l, h), while other kinds keep the root as their base.
const Type& Resolver::ResolveSubrange(const AstType& t) {
  const Expr* low = ResolveValue(*t.low);
  const Expr* high = ResolveValue(*t.high);
  const Type& root = OrdinalRoot(low->type());
  if (!IsOrdinal(root)) CompileError(t.low->pos, "Ordinal type required");
  if (!SameOrdinalFamily(root, OrdinalRoot(high->type()))) Incompatible(root, high->type(), t.high->pos);
  const int64_t l = FoldConstant(low, t.low->pos).I();
  const int64_t h = FoldConstant(high, t.high->pos).I();
  if (l > h) CompileError(t.high->pos, "Low bound exceeds high bound");
  Type* type = program_.types.New();
  type->kind = root.kind;
  type->intKind = root.kind == TK::kInteger ? IntegerTypeFor(l, h).intKind : root.intKind;
  type->low = l;
  type->high = h;
  type->base = root.kind == TK::kInteger ? &IntegerTypeFor(l, h) : &root;
  type->names = root.names;
  // Uses the pending type name if one is set, otherwise the bounds, such as "1..10".
  type->name = pendingTypeName_.empty() ? OrdinalName(root, l) + u".." + OrdinalName(root, h) : pendingTypeName_;
  return *type;
}

const Type& Resolver::ResolveArrayType(const AstType& t) {
  // The pending name is saved and cleared before the element resolves, so it is applied only to
  // the outermost array built here.
  const String name = pendingTypeName_;
  pendingTypeName_.clear();
  const Type& element = ResolveType(*t.element);
  if (t.indexes.empty()) return DynArrayOf(element);
  const Type* current = &element;
  // Indexes are processed from last to first, so array[A, B] of T becomes array[A] of (array[B] of
  // T).
  for (size_t i = t.indexes.size(); i-- > 0;) {
    const Type& index = ResolveType(*t.indexes[i]);
    if (!IsOrdinal(index)) CompileError(t.indexes[i]->pos, "Ordinal type required");
    const int64_t count = index.high - index.low + 1;
    // Each dimension's count must be positive and at most kMaxStaticArrayLength, and count times
    // the element size must not exceed 1<<24 bytes. For example, 100000 elements of 200 bytes come
    // to 20,000,000, which is over 16,777,216 and is rejected.
    if (count <= 0 || count > kMaxStaticArrayLength || count * SizeOfType(*current) > (int64_t{1} << 24)) {
      CompileError(t.indexes[i]->pos, "Data type too large: exceeds 16 MB");
    }
    Type* array = program_.types.New();
    array->kind = TK::kArray;
    array->index = &index;
    array->element = current;
    array->name = u"array[" + RangeName(index) + u"] of " + current->name;
    current = array;
  }
  if (!name.empty()) const_cast<Type*>(current)->name = name;
  return *current;
}

const Type& Resolver::ResolveRecordType(const AstType& t) {
  Type* record = program_.types.New();
  record->kind = TK::kRecord;
  record->name = pendingTypeName_.empty() ? u"record" : pendingTypeName_;
  pendingTypeName_.clear();
  for (const AstField& f : t.fields) {
    // Each field's key is checked against the earlier fields by a linear scan.
    for (const Field& existing : record->fields) {
      if (existing.key == f.key) CompileError(f.pos, u"Duplicate identifier: '" + f.name + u"'");
    }
    const Type& type = ResolveType(*f.type);
    if (type.kind == TK::kOpenArray) CompileError(f.pos, "Open arrays are parameters only");
    record->fields.push_back(Field{f.name, f.key, &type});
  }
  return *record;
}

const Type& Resolver::ResolveEnumType(const AstType& t) {
  Type* e = program_.types.New();
  e->kind = TK::kEnum;
  e->name = pendingTypeName_.empty() ? u"enumeration" : pendingTypeName_;
  pendingTypeName_.clear();
  // Ordinals run from 0 to count-1. Each name is declared in the current scope as a constant of
  // the new type whose value is its index.
  for (const AstField& n : t.names) e->names.push_back(n.name);
  e->high = static_cast<int64_t>(t.names.size()) - 1;
  for (size_t i = 0; i < t.names.size(); ++i) {
    Symbol& s = Declare(*scope_, t.names[i].key, t.names[i].name, t.names[i].pos, SymKind::kConst);
    s.type = e;
    s.value = Value::Int(static_cast<int64_t>(i));
  }
  return *e;
}

// Cached per class, so every use of one class yields the same Type object. ClassRefType,
// DynArrayOf and SetOf cache by their own keys in the same way.
const Type& Resolver::ClassType(const ScriptClass& cls) {
  const Type*& type = classTypes_[&cls];
  if (type == nullptr) {
    Type* t = program_.types.New();
    t->kind = TK::kClass;
    t->name = cls.Name();
    t->cls = &cls;
    type = t;
  }
  return *type;
}

const Type& Resolver::ClassRefType(const ScriptClass& cls) {
  const Type*& type = classRefTypes_[&cls];
  if (type == nullptr) {
    Type* t = program_.types.New();
    t->kind = TK::kClassRef;
    t->name = u"class of " + cls.Name();
    t->cls = &cls;
    type = t;
  }
  return *type;
}

const Type& Resolver::DynArrayOf(const Type& element) {
  const Type*& type = dynArrays_[&element];
  if (type == nullptr) {
    Type* t = program_.types.New();
    t->kind = TK::kDynArray;
    t->name = u"array of " + element.name;
    t->element = &element;
    type = t;
  }
  return *type;
}

const Type& Resolver::SetOf(const Type* element) {
  // Keyed by the element's ordinal root, so a set over a subrange and a set over its root share
  // one type. A null element gives the untyped "set".
  const Type* root = element != nullptr ? &OrdinalRoot(*element) : nullptr;
  const Type*& type = setTypes_[root];
  if (type == nullptr) {
    Type* t = program_.types.New();
    t->kind = TK::kSet;
    t->name = root != nullptr ? u"set of " + root->name : u"set";
    t->element = root;
    type = t;
  }
  return *type;
}

}  // namespace zo::platform::script
