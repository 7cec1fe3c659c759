#pragma once
// What a script can reach, as one model read from the registrations themselves: every class the binder
// builds (the type registry and the Lua side's declarations laid over it) with its properties and
// functions, the enumerations, the callback kinds, and the base script's own surface (value types, class
// helpers, the waits). The script reference (Markdown) and the editor types (lua-language-server meta
// files) are both written from it, so neither can fall behind what the binder builds.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Engine {

class TypeRegistry;
class LuaBindings;

struct SurfaceArg {
    std::string name;  // "x"; empty when the registration does not say
    std::string
        type;  // the script's word: "integer", "Vector3", "Engine.Transform", "list of string", "value"
    bool optional = false;
};

struct SurfaceFunction {
    std::string name;
    std::vector<SurfaceArg> args;
    std::string result;     // "" for none
    bool isStatic = false;  // called on the class table
    bool isCtor = false;    // New(...)
    bool anyArgs = false;   // checked by the function itself: any number of arguments
    std::string doc;
};

struct SurfaceProperty {
    std::string name;
    std::string type;
    bool writable = false;
    bool isStatic = false;
    bool field = false;     // plain data (a registry field)
    bool computed = false;  // a value type's computed field (v.magnitude)
    bool constant = false;  // a fresh constant of a value type (Vector3.zero)
    std::string doc;
};

struct SurfaceClass {
    std::string path;          // where scripts find it: "Engine.UI.Image", "Vector3"
    std::string base;          // the base's path, or ""
    std::string registeredAs;  // the registry name when it differs from the path
    bool staticOnly = false;
    bool component = false;
    bool addable = false;  // go:AddComponent("Name")
    std::string addName;
    bool constructible = false;
    bool valueType = false;  // a table of the base script
    std::vector<SurfaceProperty> properties;
    std::vector<SurfaceFunction> functions;  // sorted by name; overloads one after the other
    std::vector<std::string> operators;      // value types: "+", "-", "*", "/", "==", "unm", "tostring"
    std::string doc;
};

struct SurfaceEnum {
    std::string path;
    std::vector<std::pair<std::string, int>> values;
    std::string doc;
};

struct SurfaceCallback {
    std::string path;              // the creator: "Engine.CallbackInt"
    std::vector<SurfaceArg> args;  // what the script function receives
    std::string result;            // what it returns, "" for nothing
    std::string calls;             // the registration's words: "fn(integer) → boolean"
    std::string doc;
};

// Global functions and functions in tables of the standard library that the base script adds.
struct SurfaceGlobal {
    std::string path;  // "IsNull", "coroutine.wait"
    SurfaceFunction function;
};

struct ScriptSurface {
    std::vector<SurfaceClass> classes;  // sorted by path; value types first
    std::vector<SurfaceEnum> enums;
    std::vector<SurfaceCallback> callbacks;
    std::vector<SurfaceGlobal> globals;
    // The module tables the classes live in ("Engine", "Engine.UI", ...), sorted.
    std::vector<std::string> modules;
};

// Descriptions by path: "Engine.Transform" for a class, "Engine.Transform.Find" for a member (all its
// overloads), "Engine.KeyCode" for an enumeration, "coroutine.wait" for a global.
using SurfaceDescriptions = std::map<std::string, std::string>;

ScriptSurface CollectScriptSurface(const TypeRegistry& registry, const LuaBindings& bindings,
                                   const SurfaceDescriptions& descriptions = {});

// The base script's value types and functions as declared for the references; a test holds them to the
// base script itself.
const std::vector<SurfaceClass>& BaseScriptValueTypes();
const std::vector<SurfaceGlobal>& BaseScriptGlobals();

}  // namespace Engine
