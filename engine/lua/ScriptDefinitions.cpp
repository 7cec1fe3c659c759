/*
 * Turns a collected script surface into Lua text for an editor, returned as file names with their
 * contents; nothing is written to disk here. WriteLuaDefinitions sends value types and globals to
 * one base file, and other classes, enumerations and callbacks to a file chosen by the first part
 * of their path. Class gathers functions of one name into an overload set for Function, and the
 * type words go through LuaLsType on the way out. Class depends on functions of one name standing
 * next to each other, which CollectScriptSurface ensures by sorting them.
 */
#include "engine/lua/ScriptDefinitions.h"

#include <set>

namespace Engine {
namespace {

constexpr const char* kHeader =
    "---@meta\n"
    "-- Written by `quarzel docs --luals` from the host's registrations; regenerate it rather than edit "
    "it.\n\n";

// True when s can stand as a bare Lua identifier: ASCII letters, digits and underscores, no
// leading digit and no keyword. Callers quote, replace or leave out a name that fails, since one
// bad name would make the whole file a syntax error.
bool IsName(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    static const std::set<std::string> kKeywords = {
        "and",   "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",   "in",
        "local", "nil",   "not", "or",   "repeat", "return", "then",  "true", "until",    "while"};
    return !kKeywords.count(s);
}

// One line of text for an annotation: no line breaks.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// Line breaks are folded into spaces because text after a break would fall outside the comment and
// be read as Lua code.
void Doc(std::string& out, const std::string& doc) {
    if (!doc.empty()) out += "---" + OneLine(doc) + "\n";
}

// Splits a result such as "number, number": the comma is found at 6, "number" is taken, and the
// search goes on from 8 to the end. An empty result gives an empty list, so no return annotation
// is written for it.
std::vector<std::string> Results(const std::string& result) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < result.size()) {
        size_t end = result.find(", ", start);
        if (end == std::string::npos) end = result.size();
        out.push_back(result.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// Without a usable name an argument is named by its position counted from 1, so the second becomes
// arg2. "self" is replaced too, because a function written with ":" already has a parameter of
// that name.
std::string ParamName(const SurfaceArg& a, size_t i) {
    if (a.name == "...") return "...";
    return IsName(a.name) && a.name != "self" ? a.name : "arg" + std::to_string(i + 1);
}

// fun(a: T, b?: U): R, for overloads and callback parameters; an instance function's object first.
std::string FunType(const SurfaceFunction& f, const std::string& self = "") {
    std::string out = "fun(";
    std::vector<std::string> params;
    if (!self.empty()) params.push_back("self: " + self);
    if (f.anyArgs) {
        params.push_back("...: any");
    } else {
        for (size_t i = 0; i < f.args.size(); ++i)
            params.push_back(ParamName(f.args[i], i) + (f.args[i].optional ? "?" : "") + ": " +
                             LuaLsType(f.args[i].type));
    }
    for (size_t i = 0; i < params.size(); ++i) out += (i ? ", " : "") + params[i];
    out += ")";
    const auto results = Results(f.result);
    for (size_t i = 0; i < results.size(); ++i) out += (i ? ", " : ": ") + LuaLsType(results[i]);
    return out;
}

void Function(std::string& out, const std::string& owner,
              const std::vector<const SurfaceFunction*>& overloads) {
    // The first overload supplies the doc text and the real definition; later ones add only a
    // signature line and their doc is not written. The list must therefore hold at least one
    // entry.
    const SurfaceFunction& f = *overloads.front();
    std::string doc = f.doc;
    Doc(out, doc);
    std::string params;
    if (f.anyArgs) {
        out += "---@param ... any\n";
        params = "...";
    } else {
        for (size_t i = 0; i < f.args.size(); ++i) {
            const std::string name = ParamName(f.args[i], i);
            out += "---@param " + name + (f.args[i].optional && name != "..." ? "?" : "") + " " +
                   LuaLsType(f.args[i].type) + "\n";
            params += (i ? ", " : "") + name;
        }
    }
    for (const std::string& r : Results(f.result)) out += "---@return " + LuaLsType(r) + "\n";
    // An instance overload is written with the object first, as LuaLS reads ":" calls.
    for (size_t i = 1; i < overloads.size(); ++i)
        out += "---@overload " + FunType(*overloads[i], overloads[i]->isStatic ? "" : owner) + "\n";
    out += "function " + owner + (f.isStatic ? "." : ":") + f.name + "(" + params + ") end\n\n";
}

void Class(std::string& out, const SurfaceClass& c) {
    Doc(out, c.doc);
    out += "---@class " + c.path + (c.base.empty() ? "" : " : " + c.base) + "\n";
    for (const SurfaceProperty& p : c.properties) {
        std::string note = p.doc;
        // The prefixes are put on back to front, so a static property without a setter reads
        // "(static) (read-only) ...". Constants get neither.
        if (!p.writable && !p.constant) note = "(read-only)" + (note.empty() ? "" : " " + note);
        if (p.isStatic && !p.constant) note = "(static)" + (note.empty() ? "" : " " + note);
        const std::string name = IsName(p.name) ? p.name : "[\"" + p.name + "\"]";
        out +=
            "---@field " + name + " " + LuaLsType(p.type) + (note.empty() ? "" : " " + OneLine(note)) + "\n";
    }
    // Lets the editor accept the call form T(...) beside T.New(...).
    if (c.valueType) out += "---@overload fun(...): " + c.path + "\n";
    out += c.path + " = {}\n\n";
    for (size_t i = 0; i < c.functions.size();) {
        std::vector<const SurfaceFunction*> overloads;
        size_t j = i;
        while (j < c.functions.size() && c.functions[j].name == c.functions[i].name) {
            // Static and instance functions of one name are two entries to an editor; the first kind wins.
            if (c.functions[j].isStatic == c.functions[i].isStatic) overloads.push_back(&c.functions[j]);
            ++j;
        }
        // A function statement has no quoted form for its name, unlike a field above, so a
        // function whose name is not an identifier is left out.
        if (IsName(c.functions[i].name)) Function(out, c.path, overloads);
        i = j;
    }
}

// The first part of the path picks the file: "Engine.UI.Image" and "Engine.GameObject" both go to
// quarzel-Engine.lua, a path without a dot to quarzel-host.lua.
std::string FileOf(const std::string& path) {
    const size_t dot = path.find('.');
    return dot == std::string::npos ? "quarzel-host.lua" : "quarzel-" + path.substr(0, dot) + ".lua";
}

}  // namespace

std::string LuaLsType(const std::string& word) {
    static const std::set<std::string> kPlain = {"integer",  "number", "boolean", "string",
                                                 "function", "table",  "thread",  "nil"};
    if (word.empty() || word == "value") return "any";
    if (kPlain.count(word)) return word;
    if (word == "object") return "Engine.Object";
    if (word == "list") return "any[]";
    const std::string list = "list of ";
    // The element type is resolved by the same rules, so "list of list of string" becomes
    // "string[][]" and "list of value" becomes "any[]".
    if (word.starts_with(list)) return LuaLsType(word.substr(list.size())) + "[]";
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.'))
            return "any";
    return word;
}

std::map<std::string, std::string> WriteLuaDefinitions(const ScriptSurface& s) {
    std::map<std::string, std::string> files;
    // This reference and base below stay in use while more files are added; std::map keeps
    // references to its elements valid on insertion.
    std::string& modules = files["quarzel-modules.lua"];
    modules = kHeader;
    modules += "-- The module tables the host's classes live in.\n";
    // Modules arrive sorted, so "Engine" is assigned before "Engine.UI", which indexes it.
    for (const std::string& m : s.modules) modules += m + " = {}\n";

    std::string& base = files["quarzel-base.lua"];
    base = kHeader;
    for (const SurfaceClass& c : s.classes)
        if (c.valueType) Class(base, c);
    for (const SurfaceGlobal& g : s.globals) {
        const size_t dot = g.path.rfind('.');
        SurfaceFunction f = g.function;
        if (dot == std::string::npos) {
            // A plain global function.
            Doc(base, f.doc);
            std::string params;
            for (size_t i = 0; i < f.args.size(); ++i) {
                const std::string name = ParamName(f.args[i], i);
                base += "---@param " + name + (f.args[i].optional && name != "..." ? "?" : "") + " " +
                        LuaLsType(f.args[i].type) + "\n";
                params += (i ? ", " : "") + name;
            }
            for (const std::string& r : Results(f.result)) base += "---@return " + LuaLsType(r) + "\n";
            base += "function " + f.name + "(" + params + ") end\n\n";
            continue;
        }
        const std::string owner = g.path.substr(0, dot);
        // The surface's module list is not built from globals, so this table is made here, before
        // the first function that goes into it. The search finds the line already written and
        // keeps a second assignment from emptying the table.
        if (owner == "reflection" && base.find("\nreflection = {}") == std::string::npos)
            base += "reflection = {}\n\n";
        f.isStatic = true;
        Function(base, owner, {&f});
    }

    for (const SurfaceClass& c : s.classes) {
        if (c.valueType) continue;
        std::string& file = files[FileOf(c.path)];
        // An empty string means operator[] has just created the entry, so the header goes in once
        // per file.
        if (file.empty()) file = kHeader;
        Class(file, c);
    }
    for (const SurfaceEnum& e : s.enums) {
        std::string& file = files[FileOf(e.path)];
        if (file.empty()) file = kHeader;
        Doc(file, e.doc);
        file += "---@enum " + e.path + "\n" + e.path + " = {\n";
        for (const auto& [name, value] : e.values)
            file +=
                "    " + (IsName(name) ? name : "[\"" + name + "\"]") + " = " + std::to_string(value) + ",\n";
        file += "}\n\n";
    }
    for (const SurfaceCallback& cb : s.callbacks) {
        std::string& file = files[FileOf(cb.path)];
        if (file.empty()) file = kHeader;
        // Only the arguments and the result matter for the type of fn: two integer arguments and
        // an integer result give "fun(arg1: integer, arg2: integer): integer".
        SurfaceFunction shape;
        shape.args = cb.args;
        shape.result = cb.result;
        Doc(file, cb.doc.empty()
                      ? "A typed callback of " + (cb.calls.empty() ? std::string("fn") : cb.calls) +
                            "; with self the host calls fn(self, ...)."
                      : cb.doc);
        file += "---@param fn " + FunType(shape) + "\n---@param self? any\n---@return function\n";
        file += "function " + cb.path + "(fn, self) end\n\n";
    }
    return files;
}

}  // namespace Engine
