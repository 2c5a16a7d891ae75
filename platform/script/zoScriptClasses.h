// zoScriptClasses.h: classes a host offers to scripts, and the objects scripts hold (platform/script).
// A ScriptClass lists constructors, methods and properties (indexed ones and one default property)
// implemented by host procedures that read and answer Variants through a ScriptMachine. Classes are
// not changed once a script runs; objects belong to the thread running the script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptMachine.h"

namespace zo::platform {

class ScriptClass;
class ScriptObject;

namespace script {
void AddRefObject(ScriptObject* object) noexcept;
void ReleaseObject(ScriptObject* object) noexcept;
}  // namespace script

// An object a script holds. Scripts count references to it and delete it with the last one; Free
// (Destroy) releases what it holds at once, after which every use of a member raises EAccessViolation.
class ScriptObject {
 public:
  explicit ScriptObject(const ScriptClass& cls) noexcept : class_(&cls) {}
  virtual ~ScriptObject() = default;
  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;

  [[nodiscard]] const ScriptClass& Class() const noexcept { return *class_; }
  void Destroy() noexcept;
  [[nodiscard]] bool Destroyed() const noexcept { return destroyed_; }

 protected:
  // Releases what the object holds; called once by Destroy.
  virtual void OnDestroy() noexcept {}

 private:
  friend void script::AddRefObject(ScriptObject* object) noexcept;
  friend void script::ReleaseObject(ScriptObject* object) noexcept;

  const ScriptClass* class_;
  uint32_t refs_ = 1;  // the creator's reference
  bool destroyed_ = false;
};

// An exception object: Exception and every class derived from it.
class ScriptExceptionObject final : public ScriptObject {
 public:
  ScriptExceptionObject(const ScriptClass& cls, String message) : ScriptObject(cls), Message(std::move(message)) {}
  String Message;
};

// Makes a new object of the class from the constructor's arguments.
using ScriptConstructor = std::function<std::unique_ptr<ScriptObject>(const ScriptClass& Class, ScriptMachine& Machine)>;
// A method, or a property getter (arguments: the indexes) or setter (the indexes, then the value).
using ScriptObjectProc = std::function<void(ScriptObject& Self, ScriptMachine& Machine)>;

struct ScriptClassMember {
  enum class Kind : uint8_t { kConstructor, kMethod, kProperty };
  Kind MemberKind = Kind::kMethod;
  String Name;
  int32_t ArgCount = 0;  // arguments; for a property the number of indexes
  int32_t DefaultArgCount = 0;
  ScriptTypeKind TypeKind = ScriptTypeKind::tkNone;  // result or property type
  ScriptConstructor Construct;
  ScriptObjectProc Proc;  // method or getter
  ScriptObjectProc Setter;  // empty: read-only property

  ScriptClassMember& SetDefaultArgs(int32_t Count) {
    DefaultArgCount = Count;
    return *this;
  }
};

class ScriptClass {
 public:
  ScriptClass(StringView Name, const ScriptClass* Parent);
  ScriptClass(const ScriptClass&) = delete;
  ScriptClass& operator=(const ScriptClass&) = delete;

  [[nodiscard]] const String& Name() const noexcept { return name_; }
  [[nodiscard]] const String& Key() const noexcept { return key_; }
  [[nodiscard]] const ScriptClass* Parent() const noexcept { return parent_; }
  // True for this class and every class derived from Other.
  [[nodiscard]] bool InheritsFrom(const ScriptClass& Other) const noexcept;

  ScriptClassMember& DefineConstructor(StringView Name, int32_t ArgCount, ScriptConstructor Construct);
  ScriptClassMember& DefineMethod(StringView Name, int32_t ArgCount, ScriptTypeKind ResultKind, ScriptObjectProc Proc);
  ScriptClassMember& DefineProperty(StringView Name, ScriptTypeKind Kind, ScriptObjectProc Getter,
                                    ScriptObjectProc Setter = {}, int32_t IndexCount = 0);
  // Makes the named (indexed) property the one "Object[Index]" reaches.
  void SetDefaultProperty(StringView Name);

  // The member of this class or the nearest ancestor; Key is upper-cased. The pointer lives as long
  // as the class.
  [[nodiscard]] const ScriptClassMember* FindMember(StringView Key) const;
  [[nodiscard]] const ScriptClassMember* DefaultProperty() const;

 private:
  ScriptClassMember& Add(StringView Name);

  String name_;
  String key_;
  const ScriptClass* parent_;
  std::map<String, ScriptClassMember, std::less<>> members_;
  const ScriptClassMember* default_ = nullptr;
};

}  // namespace zo::platform
