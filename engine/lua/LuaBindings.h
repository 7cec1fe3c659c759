#pragma once
// The Lua side's own declarations, laid over the type registry.
//
// The binder builds every class table from the type registry (one registration per class). For members
// that scripts call often, or that the registry cannot express (static properties, overloads told apart
// by type, constructors with arguments, classes of static members such as Time), a binding file declares
// a typed fast path here. Its templates generate the calls directly: no std::function, no Value, no
// allocation per call. A fast-path function replaces the registry's functions of the same name on that
// class; a fast-path property replaces the registry member of the same name.
//
//   auto& b = LuaBindings::Global();
//   b.Class<Transform>("Transform")
//       .Method("Find", &Transform::Find)
//       .Property("position", &Transform::position, &Transform::SetPosition)
//       .Method("SetParent", [](Transform& t, const Ref<Transform>& p) { t.SetParent(p, true); })
//       .Method("SetParent", &Transform::SetParent);            // overloads: told apart by count and type
//   b.StaticClass("Engine.Time").StaticProperty("deltaTime", &Time::deltaTime);
//
// Declarations are made at start-up, before a LuaState is created; states created later see them all.
// Two overloads that no argument list could tell apart are refused when declared (Error).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lua/LuaArgs.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine {

namespace LuaDetail {

using MatchFn = int (*)(lua_State*, int first);
using ArgMatchFn = int (*)(lua_State*, int idx);
// Arguments were matched; may throw. Returns the number of results pushed.
using InvokeFn = int (*)(lua_State*, const void* data, ObjectBox* self, int first);
// Reads and checks the arguments in one pass, then calls: kArgumentsDoNotFit when they do not fit.
inline constexpr int kArgumentsDoNotFit = -1;
// Pushes the value; may throw.
using GetFn = int (*)(lua_State*, const void* data, ObjectBox* self);
// False (with the expected type's word) when the value does not fit; may throw.
using SetFn = bool (*)(lua_State*, const void* data, ObjectBox* self, int valueIndex, const char** expected);
// A numeric property given a number the binder read itself: false when it does not fit (2.5 for an
// integer), and the binder then takes SetFn's path for the message; may throw.
using SetNumberFn = bool (*)(const void* data, ObjectBox* self, double value);

struct FunctionDecl {
    std::string name;
    bool isStatic = false;
    bool isCtor = false;
    int arity = 0;
    MatchFn match = nullptr;
    std::vector<ArgMatchFn> argMatch;
    std::vector<const char*> argExpected;
    std::string categories;  // "integer,string": equal lists mean ambiguous overloads
    InvokeFn invoke = nullptr;
    InvokeFn tryInvoke = nullptr;
    std::shared_ptr<const void> data;
    std::string resultType;  // the script's word for the result, for the reference; "" for none
};

struct PropertyDecl {
    std::string name;
    bool isStatic = false;
    GetFn get = nullptr;
    SetFn set = nullptr;  // null: read-only
    SetNumberFn setNumber = nullptr;  // numeric properties (flags and enumerations aside)
    std::shared_ptr<const void> data;
    std::string typeName;  // the script's word for the value, for the reference
};

struct RawDecl {
    std::string name;
    lua_CFunction fn;
    bool isStatic;
};

struct ClassDecl {
    std::string name;         // registry name, or the Lua path of a Lua-only class ("Engine.Time")
    bool luaOnly = false;     // not in the type registry
    bool staticOnly = false;  // no instances (Time, Screen ...)
    std::string baseName;     // Lua-only object classes: their base (a registry or Lua-only class)
    std::string typeName;     // Lua-only object classes: the TypeName() of their objects
    const std::type_info* cppType = nullptr;
    bool (*isInstance)(const Object&) = nullptr;
    std::deque<FunctionDecl> functions;  // constructors are named "New"
    std::deque<PropertyDecl> properties;
    std::vector<RawDecl> raw;
    // An enumeration: a static class whose members are these named integers, in declaration order.
    std::vector<std::pair<std::string, int>> enumValues;
    bool isEnum = false;

    // Throws Error when the new overload cannot be told apart from one already declared.
    void AddFunction(FunctionDecl decl);
    void AddProperty(PropertyDecl decl);
};

template <class... T>
struct TypeList {
    static constexpr size_t size = sizeof...(T);
};
template <class L>
struct DropFirst;
template <class H, class... T>
struct DropFirst<TypeList<H, T...>> {
    using type = TypeList<T...>;
    using first = H;
};

template <class F, class = void>
struct Callable;
template <class R, class K, class... A>
struct Callable<R (K::*)(A...)> {
    using Result = R;
    using Class = K;
    using Args = TypeList<A...>;
    static constexpr bool kMember = true;
};
template <class R, class K, class... A>
struct Callable<R (K::*)(A...) const> : Callable<R (K::*)(A...)> {};
template <class R, class K, class... A>
struct Callable<R (K::*)(A...) noexcept> : Callable<R (K::*)(A...)> {};
template <class R, class K, class... A>
struct Callable<R (K::*)(A...) const noexcept> : Callable<R (K::*)(A...)> {};
template <class R, class... A>
struct Callable<R (*)(A...)> {
    using Result = R;
    using Args = TypeList<A...>;
    static constexpr bool kMember = false;
};
template <class R, class... A>
struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};
template <class Op>
struct CallOperator;
template <class R, class L, class... A>
struct CallOperator<R (L::*)(A...) const> {
    using Result = R;
    using Args = TypeList<A...>;
    static constexpr bool kMember = false;
};
template <class R, class L, class... A>
struct CallOperator<R (L::*)(A...)> : CallOperator<R (L::*)(A...) const> {};
template <class R, class L, class... A>
struct CallOperator<R (L::*)(A...) const noexcept> : CallOperator<R (L::*)(A...) const> {};
template <class F>
struct Callable<F, std::void_t<decltype(&F::operator())>> : CallOperator<decltype(&F::operator())> {};

// A function or member given as a template argument, as a callable: calls through it are direct, so the
// compiler inlines the accessor (a member pointer held as data cannot be).
template <auto F>
struct Fixed {
    template <class... A>
    decltype(auto) operator()(A&&... a) const {
        return std::invoke(F, std::forward<A>(a)...);
    }
};
template <auto F>
struct Callable<Fixed<F>> : Callable<decltype(F)> {};

template <class P>
using ArgOf = LuaArg<std::remove_cvref_t<P>>;

inline bool AddScore(int s, int& total) {
    if (s < 0) return false;
    total += s;
    return true;
}

template <class Params>
struct ParamOps;
template <class... P>
struct ParamOps<TypeList<P...>> {
    static constexpr int kArity = static_cast<int>(sizeof...(P));

    static int Match(lua_State* L, int first) { return MatchAt(L, first, std::index_sequence_for<P...>{}); }
    template <size_t... I>
    static int MatchAt([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) {
        int total = 0;
        const bool ok = (AddScore(ArgOf<P>::Match(L, first + static_cast<int>(I)), total) && ...);
        return ok ? total : kNoMatch;
    }
    static void Describe(FunctionDecl& d) {
        d.arity = kArity;
        d.argMatch = {&ArgOf<P>::Match...};
        d.argExpected = {ArgOf<P>::Expected()...};
        const char* cats[] = {ArgOf<P>::Category()..., nullptr};
        for (int i = 0; i < kArity; ++i) {
            if (i) d.categories += ",";
            d.categories += cats[i];
        }
    }
};

template <bool DropSelf, class Args>
struct ParamsOf {
    using type = Args;
};
template <class Args>
struct ParamsOf<true, Args> {
    using type = typename DropFirst<Args>::type;
};

// The object of a method or property: the caller checked its class against the declaring class (C), so
// C is in the box's class chain, and a verified chain makes the static_cast sound.
template <class C>
[[gnu::noinline]] C* CheckedCast(ObjectBox* box) {
    if (C* p = dynamic_cast<C*>(box->raw)) return p;
    throw Error(std::string("a ") + box->raw->TypeName() + " is not a " + ObjectTarget<C>::Name());
}
template <class C>
[[gnu::always_inline]] inline C* SelfCast(ObjectBox* box) {
    if (box->castSafe) [[likely]]
        return static_cast<C*>(box->raw);
    return CheckedCast<C>(box);
}

// The script's word for what a function returns or a property holds ("" for nothing).
template <class R>
std::string TypeWordOfResult() {
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<T>)
        return "";
    else if constexpr (std::is_same_v<T, bool>)
        return "boolean";
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return "integer";
    else if constexpr (std::is_floating_point_v<T>)
        return "number";
    else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                       std::is_same_v<T, const char*>)
        return "string";
    else if constexpr (requires { LuaArg<T>::Expected(); })
        return LuaArg<T>::Expected();
    else
        return "value";
}

template <class C, class F, bool Static>
struct FunctionBinding {
    F fn;
    using Tr = Callable<F>;
    static constexpr bool kSelfParam = !Static && !Tr::kMember;
    using Params = typename ParamsOf<kSelfParam, typename Tr::Args>::type;
    using Ops = ParamOps<Params>;
    using R = typename Tr::Result;

    static int Invoke(lua_State* L, const void* data, ObjectBox* self, int first) {
        return InvokeWith(L, *static_cast<const FunctionBinding*>(data), self, first, Params{},
                          std::make_index_sequence<Params::size>{});
    }
    static int TryInvoke(lua_State* L, const void* data, ObjectBox* self, int first) {
        return TryWith(L, *static_cast<const FunctionBinding*>(data), self, first, Params{},
                       std::make_index_sequence<Params::size>{});
    }

    template <class... P, size_t... I>
    static int TryWith(lua_State* L, const FunctionBinding& b, ObjectBox* self, int first, TypeList<P...>,
                       std::index_sequence<I...>) {
        (void)first;
        std::tuple<ArgSlot<P>...> slots;
        if (!(std::get<I>(slots).Read(L, first + static_cast<int>(I)) && ...)) return kArgumentsDoNotFit;
        return Call(L, b, self, std::get<I>(slots).Pass()...);
    }
    template <class... V>
    static int Call(lua_State* L, const FunctionBinding& b, ObjectBox* self, V&&... args) {
        auto call = [&]() -> decltype(auto) {
            if constexpr (Static) {
                return std::invoke(b.fn, std::forward<V>(args)...);
            } else if constexpr (Tr::kMember) {
                return std::invoke(b.fn, SelfCast<C>(self), std::forward<V>(args)...);
            } else if constexpr (std::is_pointer_v<typename DropFirst<typename Tr::Args>::first>) {
                return std::invoke(b.fn, SelfCast<C>(self), std::forward<V>(args)...);
            } else {
                return std::invoke(b.fn, *SelfCast<C>(self), std::forward<V>(args)...);
            }
        };
        (void)self;
        if constexpr (std::is_void_v<R>) {
            call();
            return 0;
        } else {
            decltype(auto) r = call();
            return LuaRet<std::remove_cvref_t<R>>::Push(L, r);
        }
    }

    template <class... P, size_t... I>
    static int InvokeWith(lua_State* L, const FunctionBinding& b, ObjectBox* self, int first, TypeList<P...>,
                          std::index_sequence<I...>) {
        (void)first;
        return Call(L, b, self, ArgOf<P>::Get(L, first + static_cast<int>(I))...);
    }
};

template <class G, class C, bool Static>
struct PropertyValueOf {
    using type = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
};
template <class G, class C>
struct PropertyValueOf<G, C, true> {
    using type = std::remove_cvref_t<std::invoke_result_t<G>>;
};

template <class List>
struct LastOf;
template <class... A>
struct LastOf<TypeList<A...>> {
    using type = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
};
template <class S>
using SetterParam = std::remove_cvref_t<typename LastOf<typename Callable<S>::Args>::type>;

// A property: getter and setter are member functions, data members or callables (taking C& first unless
// static). A data member without a setter is written directly.
template <class C, class G, class S, bool Static>
struct PropertyBinding {
    G get;
    S set;
    using T = typename PropertyValueOf<G, C, Static>::type;
    template <class X>
    struct SetterOf {
        using type = SetterParam<X>;
    };
    // What an assignment stores: the setter's parameter, or the member itself.
    using Stored = typename std::conditional_t<std::is_same_v<S, std::nullptr_t>, std::type_identity<T>,
                                               SetterOf<S>>::type;
    static constexpr bool kNumeric = std::is_arithmetic_v<Stored> && !std::is_same_v<Stored, bool>;

    static int Get(lua_State* L, const void* data, ObjectBox* self) {
        const auto& b = *static_cast<const PropertyBinding*>(data);
        if constexpr (Static) {
            decltype(auto) v = std::invoke(b.get);
            return LuaRet<T>::Push(L, v);
        } else {
            decltype(auto) v = std::invoke(b.get, *SelfCast<C>(self));
            return LuaRet<T>::Push(L, v);
        }
    }
    static bool Set(lua_State* L, const void* data, ObjectBox* self, int idx, const char** expected) {
        const auto& b = *static_cast<const PropertyBinding*>(data);
        return Assign<Stored>(L, idx, expected, [&](Stored&& v) { Store(b, self, std::move(v)); });
    }
    // The same as Set for a number (what LuaArg<Stored> reads from one, without the stack).
    static bool SetNumber(const void* data, ObjectBox* self, double d) {
        if constexpr (kNumeric) {
            using A = LuaArg<Stored>;
            if constexpr (std::is_integral_v<Stored>) {
                if (!IsIntegralValue(d, A::kLo, A::kHi, A::kHiInclusive)) return false;
            } else if constexpr (A::kNarrows) {
                if (!FitsFloat(d)) return false;
            }
            Store(*static_cast<const PropertyBinding*>(data), self, static_cast<Stored>(d));
        }
        return true;
    }
    static void Store(const PropertyBinding& b, ObjectBox* self, Stored&& v) {
        if constexpr (std::is_same_v<S, std::nullptr_t>) {
            static_assert(!Static && std::is_member_object_pointer_v<G>);
            std::invoke(b.get, *SelfCast<C>(self)) = std::move(v);
        } else if constexpr (Static) {
            std::invoke(b.set, std::move(v));
        } else {
            std::invoke(b.set, *SelfCast<C>(self), std::move(v));
        }
    }
    template <class V, class Store>
    static bool Assign(lua_State* L, int idx, const char** expected, Store&& store) {
        // Values that can be read in place (numbers, vectors, strings) go straight to the setter.
        if constexpr (std::is_default_constructible_v<V> && std::is_move_assignable_v<V>) {
            V v{};
            if (!ArgRead<V>(L, idx, v)) {
                *expected = LuaArg<V>::Expected();
                return false;
            }
            store(std::move(v));
        } else {
            if (LuaArg<V>::Match(L, idx) < 0) {
                *expected = LuaArg<V>::Expected();
                return false;
            }
            store(LuaArg<V>::Get(L, idx));
        }
        return true;
    }
};

template <class C, class F, bool Static>
FunctionDecl MakeFunction(std::string name, F fn, bool isCtor = false) {
    using B = FunctionBinding<C, F, Static>;
    FunctionDecl d;
    d.resultType = TypeWordOfResult<typename B::R>();
    d.name = std::move(name);
    d.isStatic = Static;
    d.isCtor = isCtor;
    B::Ops::Describe(d);
    d.match = &B::Ops::Match;
    d.invoke = &B::Invoke;
    d.tryInvoke = &B::TryInvoke;
    d.data = std::make_shared<const B>(B{std::move(fn)});
    return d;
}

template <class C, class G, class S, bool Static, bool Writable>
PropertyDecl MakeProperty(std::string name, G get, S set) {
    using B = PropertyBinding<C, G, S, Static>;
    PropertyDecl d;
    d.typeName = TypeWordOfResult<typename B::T>();
    d.name = std::move(name);
    d.isStatic = Static;
    d.get = &B::Get;
    if constexpr (Writable) {
        d.set = &B::Set;
        if constexpr (B::kNumeric && !Static) d.setNumber = &B::SetNumber;
    }
    d.data = std::make_shared<const B>(B{std::move(get), std::move(set)});
    return d;
}

}  // namespace LuaDetail

// The fluent declaration of one class's fast path. C is the C++ class (void for a static-only class).
template <class C>
class LuaClassBuilder {
public:
    explicit LuaClassBuilder(LuaDetail::ClassDecl& decl) : mDecl(decl) {}

    // An instance function: a member function of C (or a base), or a callable taking C& (or C*) first.
    template <class F>
    LuaClassBuilder& Method(std::string name, F fn) {
        static_assert(!std::is_void_v<C>, "a static-only class has no instance functions");
        mDecl.AddFunction(LuaDetail::MakeFunction<C, F, false>(std::move(name), std::move(fn)));
        return *this;
    }
    // A static function: a function pointer or a callable.
    template <class F>
    LuaClassBuilder& StaticMethod(std::string name, F fn) {
        mDecl.AddFunction(LuaDetail::MakeFunction<C, F, true>(std::move(name), std::move(fn)));
        return *this;
    }
    // ClassName.New(args...): factory is a callable returning the new object (shared_ptr or Ref).
    template <class F>
    LuaClassBuilder& Constructor(F factory) {
        mDecl.AddFunction(LuaDetail::MakeFunction<C, F, true>("New", std::move(factory), true));
        return *this;
    }
    // A property read through getter and, when given, written through setter.
    template <class G>
    LuaClassBuilder& Property(std::string name, G getter) {
        static_assert(!std::is_void_v<C>, "use StaticProperty on a static-only class");
        mDecl.AddProperty(
            LuaDetail::MakeProperty<C, G, std::nullptr_t, false, false>(std::move(name), getter, nullptr));
        return *this;
    }
    template <class G, class S>
    LuaClassBuilder& Property(std::string name, G getter, S setter) {
        static_assert(!std::is_void_v<C>, "use StaticProperty on a static-only class");
        mDecl.AddProperty(LuaDetail::MakeProperty<C, G, S, false, true>(std::move(name), getter, setter));
        return *this;
    }
    // The same with the accessors as template arguments, Property<&C::value, &C::SetValue>("value"):
    // called directly rather than through a member pointer, for members scripts touch in every frame.
    template <auto G>
    LuaClassBuilder& Property(std::string name) {
        return Property(std::move(name), LuaDetail::Fixed<G>{});
    }
    template <auto G, auto S>
    LuaClassBuilder& Property(std::string name) {
        return Property(std::move(name), LuaDetail::Fixed<G>{}, LuaDetail::Fixed<S>{});
    }
    // A data member, read and (unless const) written directly.
    template <class K, class M>
    LuaClassBuilder& Field(std::string name, M K::*member) {
        static_assert(std::is_base_of_v<K, C>, "Field(): not a member of the class or its bases");
        mDecl.AddProperty(LuaDetail::MakeProperty<C, M K::*, std::nullptr_t, false, !std::is_const_v<M>>(
            std::move(name), member, nullptr));
        return *this;
    }
    template <class G>
    LuaClassBuilder& StaticProperty(std::string name, G getter) {
        mDecl.AddProperty(
            LuaDetail::MakeProperty<C, G, std::nullptr_t, true, false>(std::move(name), getter, nullptr));
        return *this;
    }
    template <class G, class S>
    LuaClassBuilder& StaticProperty(std::string name, G getter, S setter) {
        mDecl.AddProperty(LuaDetail::MakeProperty<C, G, S, true, true>(std::move(name), getter, setter));
        return *this;
    }
    // A hand-written lua_CFunction; it must keep the error contract itself (see LuaTrampoline.h).
    LuaClassBuilder& Raw(std::string name, lua_CFunction fn, bool isStatic = false) {
        mDecl.raw.push_back({std::move(name), fn, isStatic});
        return *this;
    }

    const LuaDetail::ClassDecl& decl() const { return mDecl; }

private:
    LuaDetail::ClassDecl& mDecl;
};

class LuaBindings {
public:
    // The declarations of the process, with the core engine's fast paths already in.
    static LuaBindings& Global();

    // The fast path of a registered class; name is its registry name and C its C++ class.
    template <class C>
    LuaClassBuilder<C> Class(std::string name) {
        auto& d = Declare(name, typeid(C));
        return LuaClassBuilder<C>(d);
    }
    // A class of static members only, under its full Lua path ("Engine.Time").
    LuaClassBuilder<void> StaticClass(std::string path);
    // An enumeration as a script table of named integers ("Engine.KeyCode.Escape" is 27), listed with its
    // values in the reference.
    void Enum(std::string path, const std::vector<std::pair<std::string, int>>& values);
    // A class of engine objects that the type registry does not list (the Lua side's own helper classes):
    // path is its Lua path, base the name of its base class (registered or Lua-only), if any.
    template <class C>
    LuaClassBuilder<C> ObjectClass(std::string path, std::string base = "") {
        auto& d = Declare(path, typeid(C));
        d.luaOnly = true;
        d.baseName = std::move(base);
        d.typeName = C::StaticTypeName();
        d.isInstance = [](const Object& o) { return dynamic_cast<const C*>(&o) != nullptr; };
        return LuaClassBuilder<C>(d);
    }

    // A registered type whose class table is built on first use (module look-up or first object pushed).
    void QueueLazy(std::string typeName);
    // A registered type with no class table: scripts reach it through the reflection functions only.
    void Hide(std::string typeName);
    // Registered names without a namespace are placed by their C++ namespace: "Engine::UI" goes to the
    // module Engine.UI unless mapped here ("" is the global table).
    void MapNamespace(std::string cppNamespace, std::string module);
    // A callback kind's creator function: module.name(fn [, self]) (see docs/scripting.md).
    // calls: how the host calls the script function, for the reference ("fn(integer) -> boolean").
    void AddCallbackKind(std::string module, std::string name, std::string calls = "");
    // The calls of a kind by its path ("Engine.CallbackInt"); "" when none was given.
    std::string CallbackCalls(std::string_view path) const;

    const LuaDetail::ClassDecl* Find(std::string_view name) const;
    std::vector<const LuaDetail::ClassDecl*> Classes() const;
    bool IsLazy(std::string_view typeName) const { return mLazy.count(std::string(typeName)) > 0; }
    bool IsHidden(std::string_view typeName) const { return mHidden.count(std::string(typeName)) > 0; }
    // The Lua module a registered type's class table is placed in: the part of a dotted name before its
    // class, else the module of its C++ namespace ("Engine::UI::Image" -> "Engine.UI"; "" is global).
    std::string ModuleOf(const TypeInfo& type) const;
    // The Lua module for a C++ namespace (after MapNamespace), "Engine::UI" -> "Engine.UI".
    std::string ModuleForNamespace(std::string_view cppNamespace) const;
    const std::vector<std::pair<std::string, std::string>>& CallbackKinds() const { return mCallbackKinds; }

private:
    LuaDetail::ClassDecl& Declare(const std::string& name, const std::type_info& cpp);

    std::map<std::string, std::unique_ptr<LuaDetail::ClassDecl>, std::less<>> mClasses;
    std::vector<std::string> mOrder;
    std::set<std::string> mLazy, mHidden;
    std::map<std::string, std::string, std::less<>> mNamespaces;
    std::vector<std::pair<std::string, std::string>> mCallbackKinds;
    std::map<std::string, std::string, std::less<>> mCallbackCalls;
};

// Declares the fast paths of the core engine classes and the static engine classes (Time, Screen,
// Application, PlayerPrefs, Debug); LuaBindings::Global() runs it once.
void RegisterCoreLuaBindings(LuaBindings& bindings);

}  // namespace Engine
