/*
 * Describes classes at run time so that members, functions and components can be reached by name.
 * Registration fills one TypeInfo per class, bases before the types derived from them, and rejects
 * duplicates as it goes. Look-ups start at a type and follow its base pointers, so the nearest
 * declaration wins. The calls that work on live objects find the object's type first, then the
 * member or function, and leave the access to that entry's own checks.
 */
#include "engine/types/TypeRegistry.h"

#include <algorithm>

#include "engine/core/CloneMap.h"
#include "engine/core/GameObject.h"

namespace Engine {

namespace {
std::string Quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}
}  // namespace

// --- members and functions ---

Value MemberInfo::Get(Object& self) const {
    // An empty getter marks a write-only member, just as an empty setter below marks a read-only
    // one.
    if (!get) throw Error("'" + owner->name + "." + name + "' cannot be read");
    return get(self);
}

void MemberInfo::Set(Object& self, const Value& value) const {
    if (!set) throw Error("'" + owner->name + "." + name + "' is read-only");
    try {
        set(self, value);
    } catch (const DestroyedObjectError&) {
        // Passed on unchanged, so callers can still catch it by its own type instead of as a plain
        // Error with a longer text.
        throw;
    } catch (const Error& e) {
        throw Error("'" + owner->name + "." + name + "': " + e.what());
    }
}

Value FunctionInfo::Call(Object* self, std::span<const Value> args) const {
    // Messages use a dot for static functions and a colon for those called on an object.
    std::string what = owner->name + (isStatic ? "." : ":") + name;
    // A negative arity accepts any number of arguments.
    if (arity >= 0 && static_cast<int>(args.size()) != arity)
        throw Error("'" + what + "' takes " + std::to_string(arity) + " argument(s), got " +
                    std::to_string(args.size()));
    if (!isStatic) {
        if (!self) throw Error("'" + what + "' needs an object");
        if (self->IsDestroyed()) throw DestroyedObjectError(self->TypeName());
        // Keeps a function from running on an object of an unrelated class. A type without an
        // isInstance test skips this check.
        if (owner->isInstance && !owner->isInstance(*self))
            throw Error("'" + what + "' called on a " + self->TypeName());
    }
    return invoke(self, args);
}

namespace detail {
void ThrowBadArgument(const FunctionInfo& f, size_t index, const std::exception& e) {
    // The index counts from 0 and the message from 1, so index 0 is reported as #1.
    throw Error("bad argument #" + std::to_string(index + 1) + " to '" + f.owner->name +
                (f.isStatic ? "." : ":") + f.name + "' (" + e.what() + ")");
}
}  // namespace detail

const MemberInfo* TypeInfo::FindOwnMember(std::string_view member) const {
    for (auto& m : members)
        if (m.name == member) return &m;
    return nullptr;
}

// --- registration ---

TypeRegistry& TypeRegistry::Global() {
    static TypeRegistry* global = [] {
        auto* r = new TypeRegistry();  // lives for the process: registrations outlast every static user
        // The registry is passed in because calling Global() from here would re-enter the static's
        // initialization before it has finished.
        RegisterCoreTypes(*r);
        return r;
    }();
    return *global;
}

TypeInfo& TypeRegistry::Add(std::string name, std::type_index cpp, const char* staticName, bool isComponent,
                            std::function<bool(const Object&)> isInstance) {
    // All checks come before the first change, so a refused registration leaves both maps as they
    // were.
    if (name.empty()) throw Error("a type needs a name");
    if (mTypes.count(name)) throw Error("type " + Quoted(name) + " is registered twice");
    // Objects find their type through TypeName(); a class whose name differs could never be found.
    if (staticName && name != staticName)
        throw Error("type " + Quoted(name) + " is registered for a class whose type name is " +
                    Quoted(staticName) + " (declare QZ_TYPE_NAME or QZ_COMPONENT in the class)");
    // One class may have only one name; otherwise the look-up by C++ type would have two answers.
    if (mByCpp.count(cpp))
        throw Error("type " + Quoted(name) + ": its class is already registered as " +
                    Quoted(mByCpp[cpp]->name));
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->cppType = cpp;
    info->isInstance = std::move(isInstance);
    info->mComponent = isComponent;
    // Taken before info is moved from. The TypeInfo stays at the same heap address when the map
    // takes over the pointer, so the reference and the pointer in mByCpp remain valid.
    TypeInfo& ref = *info;
    mTypes.emplace(std::move(name), std::move(info));
    mByCpp[cpp] = &ref;
    return ref;
}

void TypeRegistry::SetBase(TypeInfo& type, std::string_view baseName) {
    const TypeInfo* base = Find(baseName);
    if (!base)
        throw Error("base " + Quoted(baseName) + " of " + Quoted(type.name) +
                    " is not registered (register bases first)");
    // Keeps the base chain free of cycles, since the look-ups follow it until null and would never
    // end. If B already derives from A, making B the base of A is refused here.
    if (base->IsA(type)) throw Error("type " + Quoted(type.name) + " cannot derive from itself");
    type.base = base;
}

MemberInfo& TypeRegistry::AddMember(TypeInfo& type, MemberInfo member) {
    // Looks at the type's own members only, so a derived type may declare a name again and hide
    // its base's member.
    if (type.FindOwnMember(member.name))
        throw Error("member " + Quoted(member.name) + " of " + Quoted(type.name) + " is registered twice");
    // The owner must be set, as Get and Set read its name for their error messages.
    member.owner = &type;
    return type.members.emplace_back(std::move(member));
}

FunctionInfo& TypeRegistry::AddFunction(TypeInfo& type, FunctionInfo function) {
    // Overloads are told apart by argument count alone; two with the same count clash even if
    // their parameter types differ.
    for (auto& f : type.functions)
        if (f.name == function.name && f.arity == function.arity)
            throw Error("function " + Quoted(type.name + ":" + function.name) + " with " +
                        std::to_string(function.arity) + " argument(s) is registered twice");
    function.owner = &type;
    return type.functions.emplace_back(std::move(function));
}

// --- look-ups ---

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = mTypes.find(name);
    return it == mTypes.end() ? nullptr : it->second.get();
}

const TypeInfo& TypeRegistry::Get(std::string_view name) const {
    if (auto* t = Find(name)) return *t;
    throw Error("unknown type " + Quoted(name));
}

bool TypeRegistry::IsA(std::string_view type, std::string_view base) const {
    // Equal names match even when the type is not registered.
    if (type == base) return true;
    const TypeInfo* t = Find(type);
    const TypeInfo* b = Find(base);
    return t && b && t->IsA(*b);
}

std::vector<const TypeInfo*> TypeRegistry::Types() const {
    std::vector<const TypeInfo*> out;
    out.reserve(mTypes.size());
    for (auto& [name, t] : mTypes) out.push_back(t.get());
    return out;
}

const MemberInfo* TypeRegistry::FindMember(const TypeInfo& type, std::string_view member) const {
    for (const TypeInfo* t = &type; t; t = t->base)
        if (auto* m = t->FindOwnMember(member)) return m;
    return nullptr;
}

const MemberInfo* TypeRegistry::FindMember(std::string_view type, std::string_view member) const {
    const TypeInfo* t = Find(type);
    return t ? FindMember(*t, member) : nullptr;
}

std::vector<const MemberInfo*> TypeRegistry::Members(std::string_view type) const {
    std::vector<const MemberInfo*> out;
    const TypeInfo* start = Find(type);
    for (const TypeInfo* t = start; t; t = t->base)
        for (auto& m : t->members)
            if (FindMember(*start, m.name) == &m) out.push_back(&m);
    return out;
}

std::vector<const FunctionInfo*> TypeRegistry::FindFunctions(std::string_view type,
                                                             std::string_view function) const {
    std::vector<const FunctionInfo*> out;
    // Stops at the first type that has the name at all. Its overloads hide the base's, even those
    // with other argument counts.
    for (const TypeInfo* t = Find(type); t && out.empty(); t = t->base)
        for (auto& f : t->functions)
            if (f.name == function) out.push_back(&f);
    return out;
}

// --- use ---

namespace {
const TypeInfo& TypeOfOrThrow(const TypeRegistry& r, const Object& object) {
    // Tested before the type look-up, so a destroyed object is reported as such whether or not its
    // type is registered.
    if (object.IsDestroyed()) throw DestroyedObjectError(object.TypeName());
    if (auto* t = r.TypeOf(object)) return *t;
    throw Error("type " + Quoted(object.TypeName()) + " is not registered");
}
}  // namespace

Value TypeRegistry::GetMember(Object& object, std::string_view member) const {
    const TypeInfo& t = TypeOfOrThrow(*this, object);
    const MemberInfo* m = FindMember(t, member);
    if (!m) throw Error(Quoted(t.name) + " has no member " + Quoted(member));
    return m->Get(object);
}

void TypeRegistry::SetMember(Object& object, std::string_view member, const Value& value) const {
    const TypeInfo& t = TypeOfOrThrow(*this, object);
    const MemberInfo* m = FindMember(t, member);
    if (!m) throw Error(Quoted(t.name) + " has no member " + Quoted(member));
    m->Set(object, value);
}

Value TypeRegistry::Call(Object* self, std::string_view type, std::string_view function,
                         std::span<const Value> args) const {
    // Starts from the type named by the caller, not from the object's own type.
    auto overloads = FindFunctions(type, function);
    if (overloads.empty()) throw Error(Quoted(type) + " has no function " + Quoted(function));
    // The first fit in registration order wins, so a function taking any count shadows the
    // overloads registered after it.
    for (auto* f : overloads)
        if (f->arity < 0 || f->arity == static_cast<int>(args.size())) return f->Call(self, args);
    // No overload fits, so this call throws. With overloads for 1 and 2 arguments registered in
    // that order and 3 given, the message says it takes 1.
    return overloads.front()->Call(self, args);  // reports the arity mismatch
}

bool TypeRegistry::Matches(const Component& c, std::string_view typeName, const TypeInfo* wanted) const {
    if (typeName == c.TypeName()) return true;
    // An unregistered name can match only through the exact comparison above.
    if (!wanted) return false;
    if (const TypeInfo* own = TypeOf(c); own && own->IsA(*wanted)) return true;
    // A class without a registration of its own still answers to its registered bases.
    return wanted->isInstance && wanted->isInstance(c);
}

Ref<Component> TypeRegistry::GetComponent(const GameObject& go, std::string_view typeName) const {
    // Looked up once for the whole list; null is fine, as Matches then compares names only.
    const TypeInfo* wanted = Find(typeName);
    for (auto& c : go.components()) {
        if (c->IsDestroyed()) continue;
        if (Matches(*c, typeName, wanted)) return Ref<Component>(c);
    }
    return nullptr;
}

std::vector<Ref<Component>> TypeRegistry::GetComponents(const GameObject& go,
                                                        std::string_view typeName) const {
    std::vector<Ref<Component>> out;
    const TypeInfo* wanted = Find(typeName);
    for (auto& c : go.components()) {
        if (c->IsDestroyed()) continue;
        if (Matches(*c, typeName, wanted)) out.emplace_back(c);
    }
    return out;
}

std::shared_ptr<Component> TypeRegistry::CreateComponent(std::string_view typeName) const {
    const TypeInfo* t = Find(typeName);
    if (!t) throw Error("unknown component type " + Quoted(typeName));
    if (!t->isComponent()) throw Error("type " + Quoted(typeName) + " is not a component");
    if (!t->canAddComponent()) throw Error("component type " + Quoted(typeName) + " cannot be added by name");
    auto c = t->componentFactory();
    if (!c) throw Error("the factory of " + Quoted(typeName) + " made nothing");
    return c;
}

Ref<Component> TypeRegistry::AddComponent(GameObject& go, std::string_view typeName) const {
    if (go.IsDestroyed()) throw DestroyedObjectError(go.TypeName());
    // Created before the object is touched, so an unknown type or a failing factory leaves it
    // unchanged.
    auto c = CreateComponent(typeName);
    go.AttachComponent(c);
    return Ref<Component>(c);
}

std::shared_ptr<Object> TypeRegistry::Create(std::string_view typeName) const {
    const TypeInfo& t = Get(typeName);
    if (!t.constructor) throw Error("type " + Quoted(typeName) + " cannot be constructed");
    return t.constructor();
}

// Redirects an object's references from originals to their clones, using a map from original to
// clone. A type that is not registered has no known members, so its objects are left as they are.
void TypeRegistry::RemapReferences(Object& object, const CloneMap& map) const {
    const TypeInfo* type = TypeOf(object);
    if (!type) return;
    auto remap = [&map](Value& v) {
        auto* ref = v.TryGet<Ref<Object>>();
        if (!ref || !ref->Raw()) return false;
        auto it = map.map.find(ref->Raw());
        // The target was not cloned along, so the reference goes on pointing at the original.
        if (it == map.map.end()) return false;
        v = Value(Ref<Object>(it->second));
        return true;
    };
    for (const MemberInfo* m : Members(type->name)) {
        // Members other than plain fields are skipped, and so are read-only ones, for which Set
        // would throw.
        if (m->memberKind != MemberKind::Field || m->readOnly()) continue;
        if (m->kind != ValueKind::Object && m->kind != ValueKind::List) continue;
        Value v = m->Get(object);
        bool changed = false;
        if (m->kind == ValueKind::Object) {
            changed = remap(v);
        } else if (auto* list = v.TryGet<ValueList>()) {
            // Elements are changed in a copy that is then written back whole through the setter.
            ValueList copy = *list;
            // remap stands first so that it runs for every element; the other way round, the first
            // change would short-circuit the rest.
            for (auto& e : copy) changed = remap(e) || changed;
            if (changed) v = Value(std::move(copy));
        }
        // Setters run only for members in which a reference was really replaced.
        if (changed) m->Set(object, v);
    }
}

namespace detail {

// Words a kind for error messages: a list of objects of type Sprite reads "list of Sprite", and
// one with no known element kind just "list".
std::string KindWord(ValueKind kind, ValueKind element, const std::string& objectType) {
    switch (kind) {
        case ValueKind::Nil:
            return "value";
        case ValueKind::Object:
            return objectType.empty() ? "object" : objectType;
        case ValueKind::List:
            if (element == ValueKind::Object)
                return "list of " + (objectType.empty() ? "object" : objectType);
            return element == ValueKind::Nil ? "list" : std::string("list of ") + ValueKindName(element);
        default:
            return ValueKindName(kind);
    }
}

}  // namespace detail

std::string TypeWordOf(const MemberInfo& m) {
    return detail::KindWord(m.kind, m.elementKind, m.objectType);
}

}  // namespace Engine
