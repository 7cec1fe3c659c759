/*
 * Writes the whole script surface as one Markdown page. WriteScriptReference collects the surface
 * once and then appends the sections in a fixed order: value types, globals, enumerations,
 * callback kinds and the remaining classes. WriteClass renders both kinds of class, so the class
 * list is walked twice with opposite tests on valueType. Call and Args turn a signature into text,
 * and Cell must wrap free text that goes into a table.
 */
#include "engine/lua/ScriptReference.h"

#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptSurface.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {
namespace {

// The search resumes two characters on, past the backslash and the pipe just written; from any
// earlier it would find the same pipe again and never end. In "a|b" the pipe at 1 becomes "\|" and
// the next search starts at 3.
std::string Cell(std::string s) {
    // Pipes would end the table cell.
    for (size_t at = s.find('|'); at != std::string::npos; at = s.find('|', at + 2)) s.replace(at, 1, "\\|");
    return s;
}

std::string Args(const std::vector<SurfaceArg>& args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        const SurfaceArg& a = args[i];
        std::string one = a.name.empty()    ? a.type
                          : a.name == "..." ? std::string("...")
                                            : a.name + ": " + a.type;
        if (a.optional && a.name != "...") one = "[" + one + "]";
        out += (i ? ", " : "") + one;
    }
    return out;
}

// Static functions are written on their class's path and instance functions on "obj:". The result
// stays outside the code quotes, and an empty result writes no arrow at all.
std::string Call(const SurfaceFunction& f, const std::string& owner) {
    const std::string args = f.anyArgs ? "..." : Args(f.args);
    std::string call = (f.isStatic ? owner + "." : "obj:") + f.name + "(" + args + ")";
    std::string line = "`" + call + "`";
    if (!f.result.empty()) line += " → " + f.result;
    if (f.anyArgs) line += " (arguments checked by the function)";
    return line;
}

void WriteClass(std::string& out, const SurfaceClass& c) {
    out += ScriptReferenceHeading(c.path) + "\n\n";
    if (!c.doc.empty()) out += c.doc + "\n\n";
    std::vector<std::string> facts;
    if (!c.base.empty()) facts.push_back("base `" + c.base + "`");
    if (c.staticOnly) facts.push_back("static members only");
    // An addable class is a component as well, so this test comes first and gives the more useful
    // line with the name to pass to AddComponent.
    if (c.addable)
        facts.push_back("a component: `go:AddComponent(\"" + c.addName + "\")`");
    else if (c.component)
        facts.push_back("a component");
    if (c.constructible)
        facts.push_back(c.valueType ? "made with `" + c.path + ".New(...)` or `" + c.path + "(...)`"
                                    : "constructible: `" + c.path + ".New()`");
    if (!c.registeredAs.empty()) facts.push_back("registered as `" + c.registeredAs + "`");
    if (!facts.empty()) {
        for (size_t i = 0; i < facts.size(); ++i) out += (i ? "; " : "") + facts[i];
        out += ".\n\n";
    }
    if (!c.properties.empty()) {
        out += "| property | type | access | |\n|---|---|---|---|\n";
        for (const SurfaceProperty& p : c.properties) {
            // The first match wins, so the order matters: constants are also static and would read
            // "static" if that were tested first. With a doc text the cell becomes, for example,
            // "constant: A new Vector2 zero."
            std::string note = p.constant   ? "constant"
                               : p.computed ? "computed"
                               : p.isStatic ? "static"
                               : p.field    ? "field"
                                            : "";
            if (!p.doc.empty()) note += (note.empty() ? "" : ": ") + p.doc;
            out += "| `" + p.name + "` | " + Cell(p.type) + " | " + (p.writable ? "get/set" : "get") + " | " +
                   Cell(note) + " |\n";
        }
        out += "\n";
    }
    if (!c.functions.empty()) {
        out += "| function | call | |\n|---|---|---|\n";
        for (const SurfaceFunction& f : c.functions)
            out += "| `" + f.name + "` | " + Cell(Call(f, c.path)) + " | " + Cell(f.doc) + " |\n";
        out += "\n";
    }
    if (!c.operators.empty()) {
        out += "Operators: ";
        // The inner parentheses make a std::string first; without them two character pointers
        // would be added, which does not compile.
        for (size_t i = 0; i < c.operators.size(); ++i) out += (i ? ", " : "") + ("`" + c.operators[i] + "`");
        out += ".\n\n";
    }
    // Operators do not count here: a class with operators but no properties or functions still
    // gets this line.
    if (c.properties.empty() && c.functions.empty()) out += "No members of its own.\n\n";
}

}  // namespace

std::string ScriptReferenceHeading(const std::string& path) {
    return "### `" + path + "`";
}

std::string WriteScriptReference(const TypeRegistry& registry, const LuaBindings& bindings,
                                 const SurfaceDescriptions& descriptions) {
    // Everything below reads this one snapshot, so the sections agree with each other on paths and
    // type names.
    const ScriptSurface s = CollectScriptSurface(registry, bindings, descriptions);
    std::string out =
        "# Script reference\n\n"
        "Written by `quarzel docs` from the host's own registrations: the type registry and the Lua side's\n"
        "declarations, the same ones the binder builds the class tables from, and the base script's own\n"
        "types. docs/scripting.md tells how the pieces work together; this file lists what a script can\n"
        "reach. Regenerate it with `quarzel docs --out docs` rather than editing it; `quarzel docs --luals "
        "DIR`\n"
        "writes the same as type definitions for an editor (docs/scripting.md, Editor types).\n\n"
        "Calls are written as scripts make them: `Class.Name(...)` for static functions and constructors,\n"
        "`obj:Name(...)` for instance functions. Types are the words of the binder's messages: `integer`,\n"
        "`number`, `boolean`, `string`, `Vector2`…`Rect`, a class's path for an engine object, `function`,\n"
        "and `value` for anything a reflected value can carry. Overloads are listed one per line; the "
        "binder\n"
        "picks by the number and types of the arguments.\n\n";

    out +=
        "## Value types\n\nTables of the base script, made with `T.New(...)` or `T(...)`; the host hands "
        "them "
        "to scripts and takes them (a plain table with the right fields is taken too). Constants are fresh "
        "values each time: changing `Vector3.zero` changes nothing else.\n\n";
    // The collected list holds value types and other classes together; the last loop of this
    // function writes the ones passed over here.
    for (const SurfaceClass& c : s.classes)
        if (c.valueType) WriteClass(out, c);

    out +=
        "## Functions of the base script and the runtime\n\nGlobals and the coroutine waits (a wait works "
        "inside a coroutine the frame loop resumes; docs/scripting.md, Waits).\n\n"
        "| function | call | |\n|---|---|---|\n";
    for (const SurfaceGlobal& g : s.globals) {
        const std::string owner =
            g.path.rfind('.') == std::string::npos ? "" : g.path.substr(0, g.path.rfind('.'));
        // A copy, because isStatic is set from the path: a function inside a table is written
        // "coroutine.wait(...)", with the table as its owner.
        SurfaceFunction f = g.function;
        f.isStatic = !owner.empty();
        std::string call = Call(f, owner);
        // A plain global has neither an owner nor an object, and Call would have put "obj:" before
        // it, so its text is built here instead.
        if (owner.empty())
            call = "`" + f.name + "(" + Args(f.args) + ")`" + (f.result.empty() ? "" : " → " + f.result);
        out += "| `" + g.path + "` | " + Cell(call) + " | " + Cell(f.doc) + " |\n";
    }
    out += "\n";

    out +=
        "## Enumerations\n\nScript tables of named integers: `Engine.KeyCode.Escape`, "
        "`image.type = Engine.UI.ImageType.Filled`.\n\n";
    for (const SurfaceEnum& e : s.enums) {
        out += ScriptReferenceHeading(e.path) + "\n\n";
        if (!e.doc.empty()) out += e.doc + "\n\n";
        out += "| name | value |\n|---|---|\n";
        for (const auto& [name, value] : e.values)
            out += "| `" + name + "` | " + std::to_string(value) + " |\n";
        out += "\n";
    }

    out +=
        "## Callback kinds\n\nCreators of typed script callbacks, `Module.Kind(fn [, self])`: with `self` "
        "the host "
        "calls `fn(self, ...)`. The script function receives what the host passes and returns what it asks "
        "for (see the Callbacks section of docs/scripting.md):\n\n"
        "| creator | the function receives | returns | |\n|---|---|---|---|\n";
    // Empty arguments and results show a dash, so that a blank cell is not taken for a gap in the
    // docs.
    for (const SurfaceCallback& cb : s.callbacks)
        out += "| `" + cb.path + "` | " + Cell(cb.args.empty() ? "–" : Args(cb.args)) + " | " +
               Cell(cb.result.empty() ? "–" : cb.result) + " | " + Cell(cb.doc) + " |\n";
    out += "\n## Classes\n\n";
    for (const SurfaceClass& c : s.classes)
        if (!c.valueType) WriteClass(out, c);
    return out;
}

}  // namespace Engine
