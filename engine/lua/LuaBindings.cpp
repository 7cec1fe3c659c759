/*
 * Stores the script-side declarations by class name and works out which Lua module a C++ type
 * belongs in. Class entries are created or reopened through Declare, and the builders then fill
 * them through AddFunction and AddProperty, which throw on a clash before anything is stored.
 * Module placement takes the part before the last dot of the registry name, or else the demangled
 * C++ namespace, passed through the mapped prefixes.
 */
#include "engine/lua/LuaBindings.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeindex>
#include <vector>

namespace Engine {

namespace LuaDetail {

void ClassDecl::AddFunction(FunctionDecl decl) {
    for (const FunctionDecl& d : functions) {
        // Overloads that differ in argument count or in kind need no scores, so (integer) and
        // (integer,string) can share a name.
        if (d.name != decl.name || d.arity != decl.arity || d.isStatic != decl.isStatic ||
            d.isCtor != decl.isCtor)
            continue;
        // Scores could never prefer one over the other: refuse now rather than fail in a script later.
        if (d.categories == decl.categories)
            throw Error("Lua bindings: overloads of '" + name + (decl.isStatic ? "." : ":") + decl.name +
                        "' with (" + decl.categories + ") are ambiguous");
    }
    functions.push_back(std::move(decl));
}

// Static and instance properties share one set of names: isStatic is not compared, so one of each
// under the same name also throws.
void ClassDecl::AddProperty(PropertyDecl decl) {
    for (const PropertyDecl& p : properties)
        if (p.name == decl.name)
            throw Error("Lua bindings: property '" + name + "." + decl.name + "' is declared twice");
    properties.push_back(std::move(decl));
}

}  // namespace LuaDetail

LuaBindings& LuaBindings::Global() {
    // Initialised once, on first use. RegisterCoreLuaBindings must work through the reference it
    // is given, because calling Global() from inside it would re-enter this initialisation, which
    // is undefined behaviour.
    static LuaBindings* global = [] {
        auto* b = new LuaBindings();  // lives for the process, as the type registry does
        RegisterCoreLuaBindings(*b);
        return b;
    }();
    return *global;
}

// Declaring a name again with the same C++ type returns the existing entry, so a class can be
// extended from several places.
LuaDetail::ClassDecl& LuaBindings::Declare(const std::string& name, const std::type_info& cpp) {
    auto it = mClasses.find(name);
    if (it != mClasses.end()) {
        if (it->second->cppType && *it->second->cppType != cpp)
            throw Error("Lua bindings: '" + name + "' is declared for two different C++ classes");
        return *it->second;
    }
    auto decl = std::make_unique<LuaDetail::ClassDecl>();
    decl->name = name;
    decl->cppType = &cpp;
    // Taken before the move: the map takes over the pointer, but the ClassDecl stays where it is
    // on the heap, so builders can keep this reference.
    auto& ref = *decl;
    mClasses.emplace(name, std::move(decl));
    mOrder.push_back(name);
    return ref;
}

LuaClassBuilder<void> LuaBindings::StaticClass(std::string path) {
    auto& d = Declare(path, typeid(void));
    d.luaOnly = true;
    d.staticOnly = true;
    return LuaClassBuilder<void>(d);
}

void LuaBindings::Enum(std::string path, const std::vector<std::pair<std::string, int>>& values) {
    auto builder = StaticClass(std::move(path));
    auto& d = const_cast<LuaDetail::ClassDecl&>(builder.decl());
    d.isEnum = true;
    for (const auto& [name, value] : values) {
        // A repeated name throws here, before enumValues grows, so the two lists stay in step.
        builder.StaticProperty(name, [v = value] { return v; });
        d.enumValues.emplace_back(name, value);
    }
}

void LuaBindings::QueueLazy(std::string typeName) {
    mLazy.insert(std::move(typeName));
}

void LuaBindings::Hide(std::string typeName) {
    mHidden.insert(std::move(typeName));
}

void LuaBindings::MapNamespace(std::string cppNamespace, std::string module) {
    mNamespaces[std::move(cppNamespace)] = std::move(module);
}

void LuaBindings::AddCallbackKind(std::string module, std::string name, std::string calls) {
    // The key has to be built before the next line moves module and name away.
    if (!calls.empty()) mCallbackCalls[module.empty() ? name : module + "." + name] = std::move(calls);
    mCallbackKinds.emplace_back(std::move(module), std::move(name));
}

std::string LuaBindings::CallbackCalls(std::string_view path) const {
    auto it = mCallbackCalls.find(path);
    return it == mCallbackCalls.end() ? std::string() : it->second;
}

const LuaDetail::ClassDecl* LuaBindings::Find(std::string_view name) const {
    auto it = mClasses.find(name);
    return it == mClasses.end() ? nullptr : it->second.get();
}

std::vector<const LuaDetail::ClassDecl*> LuaBindings::Classes() const {
    std::vector<const LuaDetail::ClassDecl*> out;
    // Follows declaration order, not the map's sorted order. The unchecked find relies on Declare
    // adding each name to both containers.
    for (const std::string& name : mOrder) out.push_back(mClasses.find(name)->second.get());
    return out;
}

namespace {

// "Engine::UI::Image" -> "Engine::UI"; anonymous namespaces leave no trace.
std::string CppNamespaceOf(const std::type_index& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string full = status == 0 && demangled ? demangled : "";
    // The demangler allocates with malloc, so the buffer is freed here; a failed call leaves an
    // empty name and thus an empty namespace.
    std::free(demangled);
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        // Splits only outside template arguments: "A::Box<B::C>" yields the single part "A".
        if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
            parts.push_back(current);
            current.clear();
            ++i;
            continue;
        }
        current += c;
    }
    // The last component, still in current, is the type's own name and is dropped. An enclosing
    // class counts as a namespace, since the demangled text does not distinguish them.
    std::string ns;
    for (const auto& p : parts) {
        if (p == "(anonymous namespace)") continue;
        if (!ns.empty()) ns += "::";
        ns += p;
    }
    return ns;
}

}  // namespace

std::string LuaBindings::ModuleOf(const TypeInfo& type) const {
    const size_t dot = type.name.rfind('.');
    if (dot != std::string::npos) return type.name.substr(0, dot);
    return ModuleForNamespace(CppNamespaceOf(type.cppType));
}

std::string LuaBindings::ModuleForNamespace(std::string_view ns) const {
    auto dotted = [](std::string_view s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':') {
                out += '.';
                ++i;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    if (auto it = mNamespaces.find(ns); it != mNamespaces.end()) return it->second;
    // The longest mapped enclosing namespace decides; the rest follows it.
    const std::string* bestModule = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, module] : mNamespaces) {
        if (prefix.empty() || prefix.size() <= bestLength) continue;
        // Requiring "::" after the prefix keeps "Engine" from matching "EngineTools::X". For
        // "Engine::UI::Widgets", a mapped "Engine::UI" (10 characters) beats "Engine" (6).
        if (ns.size() > prefix.size() + 2 && ns.substr(0, prefix.size()) == prefix &&
            ns.substr(prefix.size(), 2) == "::") {
            bestModule = &module;
            bestLength = prefix.size();
        }
    }
    if (bestModule) {
        const std::string rest = dotted(ns.substr(bestLength + 2));
        // With "Engine::UI" mapped to "Gui", "Engine::UI::Widgets" becomes "Gui.Widgets"; mapped
        // to "", it becomes "Widgets" without a leading dot.
        return bestModule->empty() ? rest : *bestModule + "." + rest;
    }
    return dotted(ns);
}

}  // namespace Engine
