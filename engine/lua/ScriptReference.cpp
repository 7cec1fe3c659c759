/*
 * Builds the script reference as one Markdown string from two sources, the registered types and
 * the Lua side's declarations. WriteScriptReference collects and sorts the entries, then writes
 * enumerations, callback kinds and classes in that order. WriteClass merges both sources for one
 * class, a declaration taking the place of registry members with the same name, while Cell, Joined
 * and Signature shape the text. Nothing is written to disk here; the caller gets the string.
 */
#include "engine/lua/ScriptReference.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {
namespace {

using LuaDetail::ClassDecl;
using LuaDetail::FunctionDecl;
using LuaDetail::PropertyDecl;

// At least one of type and decl is set. A registered type with a declaration laid over it has
// both, a Lua-only class or an enumeration has just decl, so WriteClass tests each pointer before
// use.
struct Entry {
    std::string path;                 // where scripts find it
    const TypeInfo* type = nullptr;   // registered types
    const ClassDecl* decl = nullptr;  // fast paths and Lua-only classes
};

// Turns "a|b" into "a\|b". The search resumes two characters on, past the backslash and the pipe
// it now guards; resuming any earlier would find the same pipe again and never end.
std::string Cell(std::string s) {
    // Pipes would end the table cell.
    for (size_t at = s.find('|'); at != std::string::npos; at = s.find('|', at + 2)) s.replace(at, 1, "\\|");
    return s;
}

// An empty word stands for an argument without a known type and is written as "value": {"integer",
// ""} gives "integer, value".
std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i)
        out += (i ? ", " : "") + (words[i].empty() ? "value" : words[i]);
    return out;
}

// A static Find with args "string", result "Node" and owner "Engine.Scene" gives
// `Engine.Scene.Find(string)` → Node; an instance function starts with "obj:" instead and ignores
// owner. An empty result leaves out the arrow.
std::string Signature(const std::string& name, const std::string& args, const std::string& result,
                      bool isStatic, const std::string& owner) {
    std::string call = (isStatic ? owner + "." : "obj:") + name + "(" + args + ")";
    return "`" + call + "`" + (result.empty() ? "" : " → " + result);
}

// Appends one class section to out. pathOf must already hold all listed types, since a base may
// sort after the class that names it.
void WriteClass(std::string& out, const Entry& e, const std::map<const TypeInfo*, std::string>& pathOf) {
    const std::string shortName =
        e.path.substr(e.path.rfind('.') == std::string::npos ? 0 : e.path.rfind('.') + 1);
    out += ScriptReferenceHeading(e.path) + "\n\n";
    std::vector<std::string> facts;
    if (e.type && e.type->base) {
        // A base hidden from scripts has no entry in pathOf, so it is named as registered rather
        // than by a script path.
        auto it = pathOf.find(e.type->base);
        facts.push_back("base `" + (it == pathOf.end() ? e.type->base->name : it->second) + "`");
    } else if (e.decl && !e.decl->baseName.empty()) {
        facts.push_back("base `" + e.decl->baseName + "`");
    }
    if (e.decl && e.decl->staticOnly) facts.push_back("static members only");
    if (e.type && e.type->canAddComponent())
        facts.push_back("a component: `go:AddComponent(\"" + e.type->name + "\")`");
    else if (e.type && e.type->isComponent())
        facts.push_back("a component");
    if (e.type && e.type->constructor) facts.push_back("constructible: `" + e.path + ".New()`");
    // The two names differ when the binder places a type in another module; the registered one is
    // still what AddComponent takes, as the fact above shows.
    if (e.type && e.type->name != e.path) facts.push_back("registered as `" + e.type->name + "`");
    if (!facts.empty()) {
        for (size_t i = 0; i < facts.size(); ++i) out += (i ? "; " : "") + facts[i];
        out += ".\n\n";
    }

    // The fast path replaces the registry's member or functions of the same name.
    std::set<std::string> fastProperties, fastFunctions;
    // These names must be gathered before the registry's members are read, or a replaced member
    // would be listed twice. Matching is by name alone, so one declared function hides all
    // registry overloads of that name.
    if (e.decl) {
        for (const PropertyDecl& p : e.decl->properties) fastProperties.insert(p.name);
        for (const FunctionDecl& f : e.decl->functions) fastFunctions.insert(f.name);
        for (const auto& r : e.decl->raw) fastFunctions.insert(r.name);
    }

    struct Row {
        std::string name, type, access, note;
    };
    std::vector<Row> properties;
    if (e.type)
        for (const MemberInfo& m : e.type->members)
            if (!fastProperties.count(m.name))
                properties.push_back({m.name, TypeWordOf(m), m.readOnly() ? "get" : "get/set",
                                      m.memberKind == MemberKind::Field ? "field" : ""});
    if (e.decl)
        for (const PropertyDecl& p : e.decl->properties)
            properties.push_back({p.name, p.typeName.empty() ? "value" : p.typeName,
                                  p.set ? "get/set" : "get", p.isStatic ? "static" : ""});
    // Sorting comes after the merge, so registry and declared properties share one list. The
    // comparison is by character code, which puts "Zoom" before "alpha".
    std::sort(properties.begin(), properties.end(),
              [](const Row& a, const Row& b) { return a.name < b.name; });
    if (!properties.empty()) {
        out += "| property | type | access | |\n|---|---|---|---|\n";
        for (const Row& r : properties)
            out += "| `" + r.name + "` | " + Cell(r.type) + " | " + r.access + " | " + r.note + " |\n";
        out += "\n";
    }

    struct Fn {
        std::string name, line;
    };
    std::vector<Fn> functions;
    if (e.type)
        for (const FunctionInfo& f : e.type->functions) {
            if (fastFunctions.count(f.name)) continue;
            // Three levels of knowledge: known types are listed as they are, a negative arity
            // means any number of arguments and gives "...", and otherwise only the count is
            // known, so an arity of 2 gives "value, value".
            std::string args = f.typesKnown  ? Joined(f.argTypes)
                               : f.arity < 0 ? "..."
                                             : Joined(std::vector<std::string>(size_t(f.arity), "value"));
            functions.push_back(
                {f.name, Signature(f.name, args, f.typesKnown ? f.resultType : "value", f.isStatic, e.path)});
        }
    if (e.decl) {
        // Each overload is its own declaration and gets its own row. A constructor is written as a
        // static call whose result is the class's short name.
        for (const FunctionDecl& f : e.decl->functions) {
            std::vector<std::string> args(f.argExpected.begin(), f.argExpected.end());
            functions.push_back({f.name, Signature(f.name, Joined(args), f.isCtor ? shortName : f.resultType,
                                                   f.isStatic || f.isCtor, e.path)});
        }
        // Raw functions declare no argument types, so the row shows "..." and no result.
        for (const auto& r : e.decl->raw)
            functions.push_back({r.name, Signature(r.name, "...", "", r.isStatic, e.path) +
                                             " (arguments checked "
                                             "by the function)"});
    }
    // The sort must be stable: overloads compare equal by name and so keep the order of their
    // declarations.
    std::stable_sort(functions.begin(), functions.end(),
                     [](const Fn& a, const Fn& b) { return a.name < b.name; });
    if (!functions.empty()) {
        out += "| function | call |\n|---|---|\n";
        for (const Fn& f : functions) out += "| `" + f.name + "` | " + Cell(f.line) + " |\n";
        out += "\n";
    }
    if (properties.empty() && functions.empty()) out += "No members of its own.\n\n";
}

}  // namespace

// Class and enumeration sections both take their heading from here, so a caller that looks for a
// section can form the same text.
std::string ScriptReferenceHeading(const std::string& path) {
    return "### `" + path + "`";
}

std::string WriteScriptReference(const TypeRegistry& registry, const LuaBindings& bindings) {
    std::vector<Entry> classes, enums;
    std::map<const TypeInfo*, std::string> pathOf;
    for (const TypeInfo* t : registry.Types()) {
        if (bindings.IsHidden(t->name)) continue;
        // The script path joins the binder's module to the last part of the registered name:
        // module "Game" and type "Lib.Ui.Label" give "Game.Label", and an empty module gives just
        // "Label".
        std::string module = bindings.ModuleOf(*t);
        std::string shortName =
            t->name.substr(t->name.rfind('.') == std::string::npos ? 0 : t->name.rfind('.') + 1);
        std::string path = module.empty() ? shortName : module + "." + shortName;
        pathOf[t] = path;
        classes.push_back({path, t, bindings.Find(t->name)});
    }
    for (const ClassDecl* d : bindings.Classes()) {
        // Enumerations come only from this branch, so their decl is always set and the loop that
        // writes their values can use it unchecked.
        if (!d->luaOnly) continue;  // laid over a registered type, listed with it
        (d->isEnum ? enums : classes).push_back({d->name, nullptr, d});
    }
    auto byPath = [](const Entry& a, const Entry& b) { return a.path < b.path; };
    // Sorting by path keeps the output independent of the order of registration, so regenerating
    // it shows only real changes.
    std::sort(classes.begin(), classes.end(), byPath);
    std::sort(enums.begin(), enums.end(), byPath);

    // This introduction explains the notation that Signature and Joined produce ("obj:", "value"),
    // so a change there needs one here too.
    std::string out =
        "# Script reference\n\n"
        "Written by `quarzel docs` from the host's own registrations: the type registry and the Lua side's\n"
        "declarations, the same ones the binder builds the class tables from. docs/scripting.md tells how "
        "the\n"
        "pieces work together; this file lists what a script can reach. Regenerate it with\n"
        "`quarzel docs --out docs` rather than editing it.\n\n"
        "Calls are written as scripts make them: `Class.Name(...)` for static functions and constructors,\n"
        "`obj:Name(...)` for instance functions. Types are the words of the binder's messages: `integer`,\n"
        "`number`, `boolean`, `string`, `Vector2`…`Rect`, a class name for an engine object, `function`, "
        "and\n"
        "`value` for anything a reflected value can carry. Overloads are listed one per line; the binder "
        "picks\n"
        "by the number and types of the arguments.\n\n";

    out +=
        "## Enumerations\n\nScript tables of named integers: `Engine.KeyCode.Escape`, "
        "`image.type = Engine.UI.ImageType.Filled`.\n\n";
    for (const Entry& e : enums) {
        out += ScriptReferenceHeading(e.path) + "\n\n| name | value |\n|---|---|\n";
        for (const auto& [name, value] : e.decl->enumValues)
            out += "| `" + name + "` | " + std::to_string(value) + " |\n";
        out += "\n";
    }

    out +=
        "## Callback kinds\n\nCreators of typed script callbacks, `Module.Kind(fn [, self])` (see the "
        "Callbacks section of docs/scripting.md for what each one passes and returns):\n\n";
    for (const auto& [module, name] : bindings.CallbackKinds()) {
        const std::string path = module.empty() ? name : module + "." + name;
        // Calls are looked up by the full path, not the bare name; a kind without a description is
        // listed by its path alone.
        const std::string calls = bindings.CallbackCalls(path);
        out += "- `" + path + "`" + (calls.empty() ? "" : ": the host calls `" + calls + "`") + "\n";
    }
    out += "\n## Classes\n\n";
    for (const Entry& e : classes) WriteClass(out, e, pathOf);
    return out;
}

}  // namespace Engine
