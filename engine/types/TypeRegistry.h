#pragma once
// The registry of types: every engine and host class that scripts or templates can see is declared here
// once, with its full name, its base, how to create it and its members. The Lua binder, the template and
// scene loader, adding a component by type name and the reflection functions all read this one declaration.
//
// Usage: one registration function per class or module, next to the class, run once at start-up.
//
//   void Image::Bind(TypeRegistry& r) {
//       r.Class<Image>("Image").Base("Graphic").Component()        // AddComponent("Image") makes one
//           .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
//           .Property("preferredWidth", &Image::preferredWidth)    // read-only
//           .Field("sprite", &Image::sprite)                       // a data member, Ref<Sprite>
//           .Method("SetNativeSize", &Image::SetNativeSize);
//   }
//   Image::Bind(TypeRegistry::Global());
//
//   auto& r = TypeRegistry::Global();
//   Ref<Component> img = r.AddComponent(*go, "Image");
//   r.SetMember(*img, "fillAmount", 0.5);                           // Value converts by the member's kind
//   Ref<Component> g = r.GetComponent(*go, "Graphic");              // honours bases
//   bool ui = r.IsA("Image", "Behaviour");
//
// Rules:
// - The name is the full script-visible name with its namespace ("QZ_Game.QZText") and must equal the
//   class's TypeName() (QZ_TYPE_NAME / QZ_COMPONENT), so objects find their type by name.
// - A base must be registered before the types that derive from it; a name registered twice is an error.
// - Getters and setters are anything std::invoke can call with (C&) and (C&, T): member functions of C or of
//   a base, data members, lambdas. T maps to a Value through ValueConvert<T> (see Value.h).
// - References a component holds (Ref<T> members) should be declared with Field; its RemapReferences
//   override can then be `TypeRegistry::Global().RemapReferences(*this, map);`, so Instantiate re-points
//   them at the clone.
// - Enums map to integers (templates write "alignment": 4).
// - Registration is not thread-safe: register at start-up on the main thread, then only read.
// - Pointers to TypeInfo, MemberInfo and FunctionInfo stay valid for the registry's lifetime.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/types/Value.h"

namespace Engine {

class GameObject;
struct CloneMap;
class TypeRegistry;
struct TypeInfo;

enum class MemberKind {
    Property,  // accessor pair; may have side effects (re-layout, dirty flags)
    Field,     // plain stored data; the generic reference remap walks these
};

struct MemberInfo {
    std::string name;
    MemberKind memberKind = MemberKind::Property;
    ValueKind kind = ValueKind::Nil;         // Nil: takes any value
    ValueKind elementKind = ValueKind::Nil;  // of a list
    std::string objectType;  // object kind (or list of objects): the referenced type, "Sprite"
    const TypeInfo* owner = nullptr;
    std::function<Value(Object&)> get;
    std::function<void(Object&, const Value&)> set;  // empty: read-only

    bool readOnly() const { return !set; }
    // Both throw Error naming "Type.member" when self is of another type or the value has the wrong kind.
    Value Get(Object& self) const;
    void Set(Object& self, const Value& value) const;
};

// Reflected call: self is null for static functions; arguments as passed (arity already checked).
using Invoker = std::function<Value(Object* self, std::span<const Value> args)>;

struct FunctionInfo {
    std::string name;
    int arity = 0;  // -1: any number of arguments
    bool isStatic = false;
    const TypeInfo* owner = nullptr;
    Invoker invoke;
    // Scripts' tables arrive as references to the tables themselves, never as copied lists (for values the
    // host keeps and hands back, where identity matters).
    bool tablesByReference = false;
    // The script's words for the argument and result types ("number", "string", "Sprite", "list of
    // string"), for the generated reference; empty for a hand-written function, whose arguments are
    // checked by its invoker. An empty result type is no result.
    std::vector<std::string> argTypes;
    std::string resultType;
    bool typesKnown = false;
    // Checks the arity and self's type, then invokes; errors name "Type:Name".
    Value Call(Object* self, std::span<const Value> args) const;
};

// The script's word for a member's type ("number", "Vector2", "Sprite", "list of integer", "value").
std::string TypeWordOf(const MemberInfo& member);

struct TypeInfo {
    std::string name;
    const TypeInfo* base = nullptr;
    std::type_index cppType = typeid(void);
    // Components that AddComponent(typeName) and templates can create.
    std::function<std::shared_ptr<Component>()> componentFactory;
    // Plain classes scripts may construct.
    std::function<std::shared_ptr<Object>()> constructor;
    // True when obj is an instance of this class (dynamic_cast).
    std::function<bool(const Object&)> isInstance;
    std::deque<MemberInfo> members;
    std::deque<FunctionInfo> functions;

    bool IsA(const TypeInfo& other) const {
        for (const TypeInfo* t = this; t; t = t->base)
            if (t == &other) return true;
        return false;
    }
    // A Component or a class derived from it.
    bool isComponent() const { return mComponent; }
    bool canAddComponent() const { return static_cast<bool>(componentFactory); }
    // Declared on this type itself, not inherited.
    const MemberInfo* FindOwnMember(std::string_view member) const;

private:
    friend class TypeRegistry;
    bool mComponent = false;
};

template <class C>
class ClassBuilder;

class TypeRegistry {
public:
    TypeRegistry() = default;
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // The registry of the process, with the core types (RegisterCoreTypes) already in it.
    static TypeRegistry& Global();

    // Starts the declaration of class C under name; throws Error when the name is taken.
    template <class C>
    ClassBuilder<C> Class(std::string name);

    const TypeInfo* Find(std::string_view name) const;
    // Throws Error("unknown type 'X'").
    const TypeInfo& Get(std::string_view name) const;
    template <class C>
    const TypeInfo* Find() const {
        auto it = mByCpp.find(typeid(C));
        return it == mByCpp.end() ? nullptr : it->second;
    }
    // The registered type of an object, by its TypeName(); null when unregistered.
    const TypeInfo* TypeOf(const Object& object) const { return Find(object.TypeName()); }
    // True when type is base or derives from it; unknown names are only themselves.
    bool IsA(std::string_view type, std::string_view base) const;
    // Every registered type, by name.
    std::vector<const TypeInfo*> Types() const;

    // A member of type or of one of its bases (the nearest declaration wins); null when there is none.
    const MemberInfo* FindMember(std::string_view type, std::string_view member) const;
    const MemberInfo* FindMember(const TypeInfo& type, std::string_view member) const;
    // Every member visible on type, derived declarations first, hidden base members left out.
    std::vector<const MemberInfo*> Members(std::string_view type) const;
    // The overloads of a function on the nearest type that declares it (empty when none).
    std::vector<const FunctionInfo*> FindFunctions(std::string_view type, std::string_view function) const;

    // Reads or writes a member by name, honouring bases; throws Error naming the type and member
    // ("'Image' has no member 'fillAmont'", "'Transform.position' is read-only", wrong value kind).
    Value GetMember(Object& object, std::string_view member) const;
    void SetMember(Object& object, std::string_view member, const Value& value) const;
    // Calls a function by name, choosing the overload by argument count.
    Value Call(Object* self, std::string_view type, std::string_view function,
               std::span<const Value> args) const;

    // The first live component of go whose type is typeName or derives from it.
    Ref<Component> GetComponent(const GameObject& go, std::string_view typeName) const;
    std::vector<Ref<Component>> GetComponents(const GameObject& go, std::string_view typeName) const;
    // A new component of a registered component type, attached to go (it wakes when go is active).
    // Throws Error naming the type when it is unknown or cannot be added.
    Ref<Component> AddComponent(GameObject& go, std::string_view typeName) const;
    // A new, unattached component.
    std::shared_ptr<Component> CreateComponent(std::string_view typeName) const;
    // A new instance of a constructible class.
    std::shared_ptr<Object> Create(std::string_view typeName) const;

    // Re-points the object's Field members of object kind (and lists of objects) at their clones; a
    // component can call this from its RemapReferences override instead of listing its references by hand.
    void RemapReferences(Object& object, const CloneMap& map) const;

private:
    template <class C>
    friend class ClassBuilder;
    TypeInfo& Add(std::string name, std::type_index cpp, const char* staticName, bool isComponent,
                  std::function<bool(const Object&)> isInstance);
    void SetBase(TypeInfo& type, std::string_view baseName);
    MemberInfo& AddMember(TypeInfo& type, MemberInfo member);
    bool Matches(const Component& c, std::string_view typeName, const TypeInfo* wanted) const;
    FunctionInfo& AddFunction(TypeInfo& type, FunctionInfo function);

    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> mTypes;
    std::unordered_map<std::type_index, TypeInfo*> mByCpp;
};

// Registers Object, Component, Behaviour, MonoBehaviour, GameObject, Transform and RectTransform.
void RegisterCoreTypes(TypeRegistry& registry);

namespace detail {

template <class C>
C& SelfAs(Object& object, const TypeInfo& owner, std::string_view member) {
    if (auto* c = dynamic_cast<C*>(&object)) return *c;
    throw Error("'" + owner.name + "." + std::string(member) + "' used on a " + object.TypeName());
}

template <class T>
void DescribeKind(MemberInfo& m) {
    using Conv = ValueConvert<T>;
    m.kind = Conv::kind;
    if constexpr (requires { Conv::TypeName(); }) m.objectType = Conv::TypeName();
    if constexpr (requires { Conv::elementKind; }) {
        m.elementKind = Conv::elementKind;
        using E = typename T::value_type;
        if constexpr (requires { ValueConvert<E>::TypeName(); }) m.objectType = ValueConvert<E>::TypeName();
    }
}

template <class F>
struct FnTraits;
template <class R, class K, class... A>
struct FnTraits<R (K::*)(A...)> {
    using Class = K;
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr bool isMember = true;
};
template <class R, class K, class... A>
struct FnTraits<R (K::*)(A...) const> : FnTraits<R (K::*)(A...)> {};
template <class R, class K, class... A>
struct FnTraits<R (K::*)(A...) noexcept> : FnTraits<R (K::*)(A...)> {};
template <class R, class K, class... A>
struct FnTraits<R (K::*)(A...) const noexcept> : FnTraits<R (K::*)(A...)> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr bool isMember = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

// The script's word for a C++ type that converts through ValueConvert; "" for void.
std::string KindWord(ValueKind kind, ValueKind element, const std::string& objectType);
template <class T>
std::string TypeWord() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<U>) {
        return "";
    } else if constexpr (requires { ValueConvert<U>::kind; }) {
        MemberInfo m;
        DescribeKind<U>(m);
        return KindWord(m.kind, m.elementKind, m.objectType);
    } else {
        return "value";
    }
}
template <class Tuple, size_t... I>
std::vector<std::string> TypeWords(std::index_sequence<I...>) {
    return {TypeWord<std::tuple_element_t<I, Tuple>>()...};
}

// Converts argument i or throws "bad argument #n to 'Type:Name' (number expected, got string)".
[[noreturn]] void ThrowBadArgument(const FunctionInfo& f, size_t index, const std::exception& e);

template <class F, class Self, size_t... I>
Value InvokeWith(const FunctionInfo& info, F fn, Self* self, std::span<const Value> args,
                 std::index_sequence<I...>) {
    using Args = typename FnTraits<F>::Args;
    auto convert = [&]<size_t N>(std::integral_constant<size_t, N>) {
        using A = std::remove_cvref_t<std::tuple_element_t<N, Args>>;
        try {
            return ValueConvert<A>::From(args[N]);
        } catch (const std::exception& e) {
            ThrowBadArgument(info, N, e);
        }
    };
    (void)convert;  // unused when there are no arguments
    // Arguments are converted into a tuple first, so conversion order is fixed.
    std::tuple<std::remove_cvref_t<std::tuple_element_t<I, Args>>...> converted{
        convert(std::integral_constant<size_t, I>{})...};
    using R = typename FnTraits<F>::Result;
    auto call = [&]() -> decltype(auto) {
        if constexpr (FnTraits<F>::isMember)
            return std::invoke(fn, *self, std::get<I>(std::move(converted))...);
        else
            return std::invoke(fn, std::get<I>(std::move(converted))...);
    };
    if constexpr (std::is_void_v<R>) {
        call();
        return Value();
    } else {
        return ValueConvert<std::remove_cvref_t<R>>::To(call());
    }
}

}  // namespace detail

// The fluent declaration of one class; returned by TypeRegistry::Class<C>(name).
template <class C>
class ClassBuilder {
public:
    ClassBuilder(TypeRegistry& registry, TypeInfo& type) : mRegistry(registry), mType(type) {}

    // The registered base, by name ("Graphic") or by class (its type name).
    ClassBuilder& Base(std::string_view baseName) {
        mRegistry.SetBase(mType, baseName);
        return *this;
    }
    template <class B>
    ClassBuilder& Base() {
        static_assert(std::is_base_of_v<B, C>, "Base<B>(): B is not a base of the class");
        return Base(B::StaticTypeName());
    }

    // Makes the type addable by name: AddComponent(go, "Image") and templates create it with the factory
    // (default: std::make_shared<C>()).
    ClassBuilder& Component(std::function<std::shared_ptr<Engine::Component>()> factory = nullptr) {
        static_assert(std::is_base_of_v<Engine::Component, C>, "Component(): the class is not a component");
        if (!factory) {
            if constexpr (std::is_default_constructible_v<C>)
                factory = [] { return std::make_shared<C>(); };
            else
                static_assert(std::is_default_constructible_v<C>, "Component() needs a factory");
        }
        mType.componentFactory = std::move(factory);
        return *this;
    }
    // Makes a plain class constructible from scripts (default: std::make_shared<C>()).
    ClassBuilder& Constructor(std::function<std::shared_ptr<Object>()> factory = nullptr) {
        if (!factory) {
            if constexpr (std::is_default_constructible_v<C>)
                factory = [] { return std::make_shared<C>(); };
            else
                static_assert(std::is_default_constructible_v<C>, "Constructor() needs a factory");
        }
        mType.constructor = std::move(factory);
        return *this;
    }

    // A read-only property.
    template <class G>
    ClassBuilder& Property(std::string name, G getter) {
        using T = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
        MemberInfo m = Describe<T>(std::move(name), MemberKind::Property);
        m.get = MakeGetter<T>(getter, m.name);
        mRegistry.AddMember(mType, std::move(m));
        return *this;
    }
    // A property with a setter, which receives the getter's type.
    template <class G, class S>
    ClassBuilder& Property(std::string name, G getter, S setter) {
        using T = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
        static_assert(std::is_invocable_v<S, C&, T>,
                      "Property(): the setter does not take the getter's type");
        MemberInfo m = Describe<T>(std::move(name), MemberKind::Property);
        m.get = MakeGetter<T>(getter, m.name);
        m.set = [setter, owner = &mType, member = m.name](Object& self, const Value& v) {
            std::invoke(setter, detail::SelfAs<C>(self, *owner, member), ValueConvert<T>::From(v));
        };
        mRegistry.AddMember(mType, std::move(m));
        return *this;
    }
    // A data member of C (or of a base of C), read and written directly.
    template <class K, class M>
    requires std::is_base_of_v<K, C> ClassBuilder& Field(std::string name, M K::*field) {
        using T = std::remove_cvref_t<M>;
        MemberInfo m = Describe<T>(std::move(name), MemberKind::Field);
        m.get = [field, owner = &mType, member = m.name](Object& self) {
            return ValueConvert<T>::To(detail::SelfAs<C>(self, *owner, member).*field);
        };
        if constexpr (!std::is_const_v<M>)
            m.set = [field, owner = &mType, member = m.name](Object& self, const Value& v) {
                detail::SelfAs<C>(self, *owner, member).*field = ValueConvert<T>::From(v);
            };
        mRegistry.AddMember(mType, std::move(m));
        return *this;
    }
    // A member described by hand, for kinds the templates above do not cover.
    ClassBuilder& Member(MemberInfo member) {
        mRegistry.AddMember(mType, std::move(member));
        return *this;
    }

    // A member function of C or of a base. Arguments and result convert through ValueConvert; add an
    // overload by calling Method again with the same name (pick an overloaded function with static_cast).
    template <class F>
    requires std::is_member_function_pointer_v<F> ClassBuilder& Method(std::string name, F fn) {
        using Traits = detail::FnTraits<F>;
        using K = typename Traits::Class;
        static_assert(std::is_base_of_v<K, C>, "Method(): not a member of the class or its bases");
        constexpr size_t n = std::tuple_size_v<typename Traits::Args>;
        FunctionInfo f{std::move(name), static_cast<int>(n), false, nullptr, nullptr, false, {}, {}, false};
        f.argTypes = detail::TypeWords<typename Traits::Args>(std::make_index_sequence<n>{});
        f.resultType = detail::TypeWord<typename Traits::Result>();
        f.typesKnown = true;
        FunctionInfo& added = mRegistry.AddFunction(mType, std::move(f));
        const FunctionInfo* info = &added;
        added.invoke = [fn, info](Object* self, std::span<const Value> args) -> Value {
            C& c = detail::SelfAs<C>(*self, *info->owner, info->name);
            return detail::InvokeWith(*info, fn, &c, args, std::make_index_sequence<n>{});
        };
        return *this;
    }
    // A static function from a plain function pointer.
    template <class R, class... A>
    ClassBuilder& StaticMethod(std::string name, R (*fn)(A...)) {
        FunctionInfo f{
            std::move(name), static_cast<int>(sizeof...(A)), true, nullptr, nullptr, false, {}, {}, false};
        f.argTypes = {detail::TypeWord<A>()...};
        f.resultType = detail::TypeWord<R>();
        f.typesKnown = true;
        FunctionInfo& added = mRegistry.AddFunction(mType, std::move(f));
        const FunctionInfo* info = &added;
        added.invoke = [fn, info](Object*, std::span<const Value> args) -> Value {
            return detail::InvokeWith(*info, fn, static_cast<Object*>(nullptr), args,
                                      std::make_index_sequence<sizeof...(A)>{});
        };
        return *this;
    }
    // A function with a hand-written invoker; arity -1 takes any number of arguments.
    ClassBuilder& Function(std::string name, int arity, Invoker invoke, bool isStatic = false,
                           bool tablesByReference = false) {
        FunctionInfo f;
        f.name = std::move(name);
        f.arity = arity;
        f.isStatic = isStatic;
        f.invoke = std::move(invoke);
        f.tablesByReference = tablesByReference;
        mRegistry.AddFunction(mType, std::move(f));
        return *this;
    }

    // The script's words for the arguments and the result of the function declared last ("string",
    // "integer", "function", a class name; "" for no result): a hand-written invoker checks its arguments
    // itself, and this is what the reference and the editor types show for it.
    ClassBuilder& Types(std::vector<std::string> args, std::string result = "") {
        if (mType.functions.empty()) throw Error("Types(): " + mType.name + " declares no function yet");
        FunctionInfo& f = mType.functions.back();
        f.argTypes = std::move(args);
        f.resultType = std::move(result);
        f.typesKnown = true;
        return *this;
    }

    const TypeInfo& type() const { return mType; }

private:
    template <class T>
    MemberInfo Describe(std::string name, MemberKind kind) {
        static_assert(Reflectable<T>, "the member's type has no ValueConvert specialisation");
        MemberInfo m;
        m.name = std::move(name);
        m.memberKind = kind;
        detail::DescribeKind<T>(m);
        return m;
    }
    template <class T, class G>
    std::function<Value(Object&)> MakeGetter(G getter, const std::string& name) {
        return [getter, owner = &mType, member = name](Object& self) {
            return ValueConvert<T>::To(std::invoke(getter, detail::SelfAs<C>(self, *owner, member)));
        };
    }

    TypeRegistry& mRegistry;
    TypeInfo& mType;
};

template <class C>
ClassBuilder<C> TypeRegistry::Class(std::string name) {
    static_assert(std::is_base_of_v<Object, C>, "Class<C>(): C must derive from Engine::Object");
    const char* staticName = nullptr;
    if constexpr (requires { C::StaticTypeName(); }) staticName = C::StaticTypeName();
    TypeInfo& t = Add(std::move(name), typeid(C), staticName, std::is_base_of_v<Component, C>,
                      [](const Object& o) {
                          if constexpr (std::is_same_v<C, Object>)
                              return true;
                          else
                              return dynamic_cast<const C*>(&o) != nullptr;
                      });
    return ClassBuilder<C>(*this, t);
}

}  // namespace Engine
