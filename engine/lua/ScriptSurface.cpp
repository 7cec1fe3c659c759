/*
 * Builds the model of what scripts can reach, which the reference and the editor definitions are
 * both written from. CollectScriptSurface first gives each visible type its script path, then
 * turns registry types and Lua declarations into classes with those paths in place of registry
 * names. It then adds the value types and globals described by hand in this file, reads callback
 * kinds from their short text, derives the module tables and finally fills in missing doc texts.
 * The order matters: type names can be translated only once the path map is complete, and
 * descriptions need the finished paths as keys.
 */
#include "engine/lua/ScriptSurface.h"

#include <algorithm>
#include <set>

#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {
namespace {

using LuaDetail::ClassDecl;
using LuaDetail::FunctionDecl;
using LuaDetail::PropertyDecl;

// Arguments are required unless the third parameter says otherwise. The name "..." is special to
// both writers, which treat it as a variable argument list.
SurfaceArg Arg(std::string name, std::string type, bool optional = false) {
    return {std::move(name), std::move(type), optional};
}

// isCtor and anyArgs keep their defaults; the constructors below set isCtor on the returned value.
// A result of several values is one string with ", " between the types, and an empty result means
// the function returns nothing.
SurfaceFunction Fn(std::string name, std::vector<SurfaceArg> args, std::string result, bool isStatic,
                   std::string doc) {
    SurfaceFunction f;
    f.name = std::move(name);
    f.args = std::move(args);
    f.result = std::move(result);
    f.isStatic = isStatic;
    f.doc = std::move(doc);
    return f;
}

// A stored part of a value type, such as x or r: a number that scripts can read and assign.
SurfaceProperty Field(std::string name, std::string doc) {
    SurfaceProperty p;
    p.name = std::move(name);
    p.type = "number";
    p.writable = true;
    p.field = true;
    p.doc = std::move(doc);
    return p;
}

// A value worked out from the parts on each read. writable is left at its default here, and the
// computed flag gives the property its label in the reference.
SurfaceProperty Computed(std::string name, std::string type, std::string doc) {
    SurfaceProperty p;
    p.name = std::move(name);
    p.type = std::move(type);
    p.computed = true;
    p.doc = std::move(doc);
    return p;
}

// Constants are read from the class table, not from an instance, so both isStatic and constant are
// set. The writers test constant first, so that these are not labelled as ordinary static
// properties.
SurfaceProperty Constant(std::string name, std::string type, std::string doc) {
    SurfaceProperty p;
    p.name = std::move(name);
    p.type = std::move(type);
    p.isStatic = true;
    p.constant = true;
    p.doc = std::move(doc);
    return p;
}

// The members the vector types share, for T of `fields` dimensions.
void VectorMembers(SurfaceClass& c, const std::string& T, const std::vector<std::string>& axes) {
    // All coordinates are optional, in the order of axes, which is also the order in which the
    // constructor takes them: axes x, y give New([x], [y]).
    std::vector<SurfaceArg> coords;
    for (const std::string& a : axes) coords.push_back(Arg(a, "number", true));
    SurfaceFunction ctor =
        Fn("New", coords, T, true, "A new " + T + "; missing parts are 0. T(...) is the same.");
    // Set after Fn, which has no parameter for it. The function is already static, since New is
    // called on the class and not on a value.
    ctor.isCtor = true;
    c.functions.push_back(ctor);
    c.functions.push_back(Fn("Clone", {}, T, false, "A copy."));
    c.functions.push_back(Fn("Dot", {Arg("a", T), Arg("b", T)}, "number", true, "The dot product."));
}

// The length members of Vector2 and Vector3.
void LengthMembers(SurfaceClass& c, const std::string& T) {
    c.functions.push_back(Fn("Magnitude", {}, "number", false, "The length."));
    c.functions.push_back(Fn("SqrMagnitude", {}, "number", false, "The squared length."));
    // Changes the vector itself, unlike the normalized property, which hands out a copy. Keep the
    // two texts distinct, since a script that picks the wrong one alters a vector others may hold.
    c.functions.push_back(Fn("Normalize", {}, T, false, "Makes the vector length 1 in place; returns it."));
}

// The static members of Vector2 and Vector3 that take two vectors.
void PairMembers(SurfaceClass& c, const std::string& T) {
    // Vector4 does not use this helper, so a function added here appears for Vector2 and Vector3
    // alone.
    c.functions.push_back(
        Fn("Distance", {Arg("a", T), Arg("b", T)}, "number", true, "The distance between two points."));
    c.functions.push_back(Fn("Lerp", {Arg("a", T), Arg("b", T), Arg("t", "number")}, T, true,
                             "From a to b by t, t clamped to 0..1."));
    c.functions.push_back(Fn("LerpUnclamped", {Arg("a", T), Arg("b", T), Arg("t", "number")}, T, true,
                             "From a to b by t, t not clamped."));
    c.functions.push_back(Fn("Scale", {Arg("a", T), Arg("b", T)}, T, true, "The parts multiplied."));
    c.functions.push_back(Fn("Max", {Arg("a", T), Arg("b", T)}, T, true, "The larger of each part."));
    c.functions.push_back(Fn("Min", {Arg("a", T), Arg("b", T)}, T, true, "The smaller of each part."));
    c.functions.push_back(Fn("Angle", {Arg("from", T), Arg("to", T)}, "number", true,
                             "The unsigned angle in degrees; 0 when either is zero."));
}

// This and the descriptions that follow are written by hand. Nothing here reads the base script,
// so a member added, renamed or removed there has to be changed here as well, or the reference and
// the editor will show the old one.
SurfaceClass Vector2Type() {
    SurfaceClass c;
    c.path = "Vector2";
    c.doc = "A 2D vector of the base script: x, y with the engine's arithmetic.";
    for (const char* a : {"x", "y"}) c.properties.push_back(Field(a, std::string("The ") + a + " part."));
    c.properties.push_back(Computed("magnitude", "number", "The length."));
    c.properties.push_back(
        Computed("sqrMagnitude", "number", "The squared length (cheaper than magnitude)."));
    c.properties.push_back(Computed("normalized", "Vector2", "A copy of length 1 (zero for a tiny vector)."));
    for (const char* k : {"zero", "one", "up", "down", "left", "right"})
        c.properties.push_back(Constant(k, "Vector2", std::string("A new Vector2 ") + k + "."));
    VectorMembers(c, "Vector2", {"x", "y"});
    c.functions.push_back(Fn("Set", {Arg("x", "number"), Arg("y", "number")}, "Vector2", false,
                             "Sets the parts in place; returns the vector."));
    // Two results in one string: the editor definitions split it at ", " into two return
    // annotations, so the separator must be a comma and one space.
    c.functions.push_back(Fn("Get", {}, "number, number", false, "The parts x, y."));
    LengthMembers(c, "Vector2");
    PairMembers(c, "Vector2");
    // Free text for people, with the operand types in brackets. Only the reference prints it; the
    // editor definitions do not use operators.
    c.operators = {
        "+",       "-", "* (by a number or a Vector2)", "/ (by a number)", "unary -", "== (within 1e-5)",
        "tostring"};
    return c;
}

// Follows the 2D type and adds the z part, two more directions and functions such as Cross and
// Project. The shared members come from the same three helpers, so their wording cannot drift
// apart between the two types.
SurfaceClass Vector3Type() {
    SurfaceClass c;
    c.path = "Vector3";
    c.doc = "A 3D vector of the base script: x, y, z with the engine's arithmetic.";
    for (const char* a : {"x", "y", "z"})
        c.properties.push_back(Field(a, std::string("The ") + a + " part."));
    c.properties.push_back(Computed("magnitude", "number", "The length."));
    c.properties.push_back(
        Computed("sqrMagnitude", "number", "The squared length (cheaper than magnitude)."));
    c.properties.push_back(Computed("normalized", "Vector3", "A copy of length 1 (zero for a tiny vector)."));
    for (const char* k : {"zero", "one", "up", "down", "left", "right", "forward", "back"})
        c.properties.push_back(Constant(k, "Vector3", std::string("A new Vector3 ") + k + "."));
    VectorMembers(c, "Vector3", {"x", "y", "z"});
    c.functions.push_back(Fn("Set", {Arg("x", "number"), Arg("y", "number"), Arg("z", "number")}, "Vector3",
                             false, "Sets the parts in place; returns the vector."));
    c.functions.push_back(Fn("Get", {}, "number, number, number", false, "The parts x, y, z."));
    LengthMembers(c, "Vector3");
    c.functions.push_back(
        Fn("Cross", {Arg("a", "Vector3"), Arg("b", "Vector3")}, "Vector3", true, "The cross product."));
    PairMembers(c, "Vector3");
    c.functions.push_back(Fn("ClampMagnitude", {Arg("v", "Vector3"), Arg("maxLength", "number")}, "Vector3",
                             true, "A copy no longer than maxLength."));
    c.functions.push_back(Fn("MoveTowards",
                             {Arg("current", "Vector3"), Arg("target", "Vector3"), Arg("maxDelta", "number")},
                             "Vector3", true, "current moved towards target by at most maxDelta."));
    c.functions.push_back(Fn("Project", {Arg("v", "Vector3"), Arg("onNormal", "Vector3")}, "Vector3", true,
                             "v projected onto the direction onNormal."));
    c.operators = {
        "+",       "-", "* (by a number or a Vector3)", "/ (by a number)", "unary -", "== (within 1e-5)",
        "tostring"};
    return c;
}

// Takes only the constructor, Clone and Dot from the shared helpers; no length or pair members are
// listed for it.
SurfaceClass Vector4Type() {
    SurfaceClass c;
    c.path = "Vector4";
    c.doc = "A 4D vector of the base script: x, y, z, w.";
    for (const char* a : {"x", "y", "z", "w"})
        c.properties.push_back(Field(a, std::string("The ") + a + " part."));
    for (const char* k : {"zero", "one"})
        c.properties.push_back(Constant(k, "Vector4", std::string("A new Vector4 ") + k + "."));
    VectorMembers(c, "Vector4", {"x", "y", "z", "w"});
    c.operators = {
        "+",       "-", "* (by a number or a Vector4)", "/ (by a number)", "unary -", "== (within 1e-5)",
        "tostring"};
    return c;
}

SurfaceClass QuaternionType() {
    SurfaceClass c;
    c.path = "Quaternion";
    c.doc = "A rotation of the base script: x, y, z, w; Euler angles in degrees, applied z, then x, then y.";
    for (const char* a : {"x", "y", "z", "w"})
        c.properties.push_back(Field(a, std::string("The ") + a + " part."));
    c.properties.push_back(
        Computed("eulerAngles", "Vector3", "The rotation as Euler angles in degrees (0..360)."));
    c.properties.push_back(Computed("normalized", "Quaternion", "A copy of length 1."));
    c.properties.push_back(Constant("identity", "Quaternion", "A new rotation by nothing."));
    // Written out instead of using VectorMembers, whose text says missing parts are 0. Here w
    // defaults to 1, so New() without arguments gives 0, 0, 0, 1, the rotation by nothing.
    SurfaceFunction ctor = Fn("New",
                              {Arg("x", "number", true), Arg("y", "number", true), Arg("z", "number", true),
                               Arg("w", "number", true)},
                              "Quaternion", true, "A new quaternion; x, y, z default to 0, w to 1.");
    ctor.isCtor = true;
    c.functions.push_back(ctor);
    c.functions.push_back(Fn("Clone", {}, "Quaternion", false, "A copy."));
    c.functions.push_back(Fn("Set",
                             {Arg("x", "number"), Arg("y", "number"), Arg("z", "number"), Arg("w", "number")},
                             "Quaternion", false, "Sets the parts in place; returns the quaternion."));
    c.functions.push_back(
        Fn("Normalize", {}, "Quaternion", false, "Makes it length 1 in place; returns it."));
    c.functions.push_back(
        Fn("ToEulerAngles", {}, "Vector3", false, "The rotation as Euler angles in degrees."));
    c.functions.push_back(Fn("AngleAxis", {Arg("degrees", "number"), Arg("axis", "Vector3")}, "Quaternion",
                             true, "A rotation by degrees about axis."));
    c.functions.push_back(Fn("Euler", {Arg("x", "number"), Arg("y", "number"), Arg("z", "number")},
                             "Quaternion", true, "A rotation from Euler angles in degrees."));
    c.functions.push_back(
        Fn("Inverse", {Arg("q", "Quaternion")}, "Quaternion", true, "The opposite rotation."));
    c.functions.push_back(
        Fn("Dot", {Arg("a", "Quaternion"), Arg("b", "Quaternion")}, "number", true, "The dot product."));
    c.functions.push_back(Fn("Angle", {Arg("a", "Quaternion"), Arg("b", "Quaternion")}, "number", true,
                             "The angle between two rotations in degrees."));
    c.functions.push_back(Fn("Slerp", {Arg("a", "Quaternion"), Arg("b", "Quaternion"), Arg("t", "number")},
                             "Quaternion", true,
                             "From a to b by t (clamped to 0..1) along the shortest arc."));
    // Listed as its own entry, although it does the same as Slerp, so that an editor completes
    // both names.
    c.functions.push_back(Fn("Lerp", {Arg("a", "Quaternion"), Arg("b", "Quaternion"), Arg("t", "number")},
                             "Quaternion", true, "The same as Slerp."));
    c.operators = {"* (q * q composes, q * Vector3 rotates)", "== (the same rotation within 1e-6)",
                   "tostring"};
    return c;
}

SurfaceClass ColorType() {
    SurfaceClass c;
    c.path = "Color";
    c.doc = "A colour of the base script: r, g, b, a from 0 to 1.";
    for (const char* a : {"r", "g", "b", "a"})
        c.properties.push_back(Field(a, std::string("The ") + a + " part, 0 to 1."));
    // The three weights add up to 1, so white gives 1 and black 0; alpha plays no part.
    c.properties.push_back(Computed("grayscale", "number", "The brightness (0.299 r + 0.587 g + 0.114 b)."));
    for (const char* k : {"white", "black", "clear", "red", "green", "blue", "yellow", "gray"})
        c.properties.push_back(Constant(k, "Color", std::string("A new Color ") + k + "."));
    // Has its own constructor text because alpha defaults to 1: New(1, 0, 0) is an opaque red,
    // where a missing part of 0 would make it invisible.
    SurfaceFunction ctor = Fn("New",
                              {Arg("r", "number", true), Arg("g", "number", true), Arg("b", "number", true),
                               Arg("a", "number", true)},
                              "Color", true, "A new colour; r, g, b default to 0, a to 1.");
    ctor.isCtor = true;
    c.functions.push_back(ctor);
    c.functions.push_back(Fn("Clone", {}, "Color", false, "A copy."));
    c.functions.push_back(Fn("Lerp", {Arg("a", "Color"), Arg("b", "Color"), Arg("t", "number")}, "Color",
                             true, "From a to b by t, t clamped to 0..1."));
    c.functions.push_back(Fn("LerpUnclamped", {Arg("a", "Color"), Arg("b", "Color"), Arg("t", "number")},
                             "Color", true, "From a to b by t, t not clamped."));
    c.operators = {"+", "-", "* (by a number or a Color)", "/ (by a number)", "== (within 1e-5)", "tostring"};
    return c;
}

SurfaceClass RectType() {
    SurfaceClass c;
    c.path = "Rect";
    c.doc = "A rectangle of the base script: x, y (the lower left corner), width, height.";
    for (const char* a : {"x", "y", "width", "height"})
        c.properties.push_back(Field(a, std::string("The rectangle's ") + a + "."));
    // The edges follow from position and size and are listed as computed, so a script changes them
    // through x, y, width and height. With x = 2 and width = 5, xMax is 7.
    for (const char* a : {"xMin", "yMin", "xMax", "yMax"})
        c.properties.push_back(Computed(a, "number", std::string("The rectangle's ") + a + " edge."));
    c.properties.push_back(Computed("center", "Vector2", "The middle."));
    c.properties.push_back(Computed("size", "Vector2", "width, height."));
    c.properties.push_back(Computed("position", "Vector2", "x, y."));
    c.properties.push_back(Constant("zero", "Rect", "A new empty rectangle at 0, 0."));
    SurfaceFunction ctor = Fn("New",
                              {Arg("x", "number", true), Arg("y", "number", true),
                               Arg("width", "number", true), Arg("height", "number", true)},
                              "Rect", true, "A new rectangle; missing parts are 0.");
    ctor.isCtor = true;
    c.functions.push_back(ctor);
    c.functions.push_back(Fn("Clone", {}, "Rect", false, "A copy."));
    c.functions.push_back(Fn("Contains", {Arg("point", "Vector2")}, "boolean", false,
                             "True when the point is inside (the upper and right edges excluded)."));
    c.functions.push_back(
        Fn("Overlaps", {Arg("other", "Rect")}, "boolean", false, "True when the two overlap."));
    // Unlike the vectors and colours, which compare within 1e-5, rectangles are equal only when
    // their parts are exactly the same.
    c.operators = {"== (exact)", "tostring"};
    return c;
}

// Puts on the flags that the six types share, so a new type only has to be added to this list.
// valueType decides where the writers put a class, and constructible makes the reference show both
// T.New(...) and T(...).
std::vector<SurfaceClass> MakeValueTypes() {
    std::vector<SurfaceClass> types = {Vector2Type(),    Vector3Type(), Vector4Type(),
                                       QuaternionType(), ColorType(),   RectType()};
    for (SurfaceClass& c : types) {
        c.valueType = true;
        c.constructible = true;
        // Functions are ordered by name, as for the collected classes, because the editor
        // definitions take neighbours of one name as overloads. Properties are left in the order
        // written above, so x, y, z stay ahead of the computed ones.
        std::stable_sort(c.functions.begin(), c.functions.end(),
                         [](const SurfaceFunction& a, const SurfaceFunction& b) { return a.name < b.name; });
    }
    return types;
}

// Splits the name to call from the full path at the last dot: "coroutine.start" keeps its path and
// gets a function named "start", while "IsNull" serves as both. The path is copied and not moved,
// since it is read again for the function's name.
SurfaceGlobal Global(std::string path, std::vector<SurfaceArg> args, std::string result, std::string doc) {
    const size_t dot = path.rfind('.');
    return {path, Fn(dot == std::string::npos ? path : path.substr(dot + 1), std::move(args),
                     std::move(result), true, std::move(doc))};
}

// The path doubles as the key into the descriptions, but each entry here has its own text, so the
// table does not replace it. Functions that return nothing, such as the waits, have an empty
// result.
std::vector<SurfaceGlobal> MakeGlobals() {
    std::vector<SurfaceGlobal> g = {
        Global(
            "IsNull", {Arg("object", "value")}, "boolean",
            "True for nil and for an engine object that has been destroyed (== nil cannot tell the latter)."),
        Global("Engine.IsNull", {Arg("object", "value")}, "boolean", "The same as IsNull."),
        Global("class", {Arg("name", "string"), Arg("base", "table", true)}, "table",
               "A table-based class with single inheritance: cls.new(...) (or cls(...)) calls ctor; "
               "instances answer is_a(cls)."),
        Global("readonly", {Arg("t", "table")}, "table", "A read-only view of t: writes raise an error."),
        Global("coroutine.start", {Arg("f", "function"), Arg("...", "value", true)}, "thread",
               "Creates a coroutine and runs it to its first wait; an error before that reaches the caller."),
        Global("coroutine.delay", {Arg("seconds", "number"), Arg("f", "function"), Arg("...", "value", true)},
               "thread", "Runs f after that much game time, in a coroutine of its own."),
        Global("coroutine.step", {Arg("frames", "integer", true)}, "",
               "Inside a coroutine: resumes after the next frame (after that many frames)."),
        Global("coroutine.wait", {Arg("seconds", "number")}, "",
               "Inside a coroutine: resumes once that much game time has passed (the time scale applies)."),
        Global("coroutine.waitforendofframe", {}, "",
               "Inside a coroutine: resumes at the end of this frame."),
        Global("coroutine.www", {Arg("request", "Engine.WebRequest")}, "",
               "Inside a coroutine: resumes once request.isDone (any object with isDone)."),
        Global("coroutine.stop", {Arg("co", "thread")}, "", "Drops co's pending wait: it never resumes."),
        Global("reflection.findtype", {Arg("name", "string")}, "Engine.Type",
               "The registered class of that name, also one without a table; nil when none."),
        Global("reflection.getmethod",
               {Arg("type", "Engine.Type"), Arg("name", "string"), Arg("argc", "integer", true)}, "function",
               "A function calling the method: f(args...) for static ones, f(obj, args...) otherwise."),
        Global("reflection.getconstructor", {Arg("type", "Engine.Type")}, "function",
               "A function making an instance of the class."),
        Global("reflection.getfield", {Arg("type", "Engine.Type"), Arg("name", "string")}, "table",
               "A handle on a field: h:Get(obj), h:Set(obj, v)."),
        Global("reflection.getproperty", {Arg("type", "Engine.Type"), Arg("name", "string")}, "table",
               "A handle on a property: h:Get(obj), h:Set(obj, v)."),
        Global("reflection.createinstance", {Arg("type", "Engine.Type")}, "value",
               "A new instance of the class."),
        Global("reflection.loadlibrary", {Arg("name", "string")}, "boolean",
               "True: every class is compiled into the program."),
    };
    return g;
}

// A callback kind's words ("fn(integer, integer) → integer") as arguments and a result.
void ParseCalls(SurfaceCallback& cb) {
    // Turns the C++ or informal words of a callback's text into script types. A word that is not
    // in the table passes through unchanged, so "integer" or a full class path can be used
    // directly. "value" stands for a type the surface does not describe and becomes any in the
    // editor.
    auto word = [](std::string w) -> std::string {
        static const std::map<std::string, std::string> kWords = {{"Float", "number"},
                                                                  {"Double", "number"},
                                                                  {"Int", "integer"},
                                                                  {"UInt", "integer"},
                                                                  {"Long", "number"},
                                                                  {"ULong", "number"},
                                                                  {"String", "string"},
                                                                  {"text", "string"},
                                                                  {"index", "integer"},
                                                                  {"character", "integer"},
                                                                  {"operation", "Engine.AsyncOperation"},
                                                                  {"GameObject", "Engine.GameObject"},
                                                                  {"RectOffset", "value"}};
        auto it = kWords.find(w);
        return it == kWords.end() ? w : it->second;
    };
    const std::string& c = cb.calls;
    const size_t open = c.find('('), close = c.find(')');
    // Without both brackets the text has no signature to read. args and result stay empty, and the
    // reference shows dashes for them.
    if (open == std::string::npos || close == std::string::npos) return;
    // For "fn(integer, integer) → integer" the brackets are at 2 and 19, so the 16 characters
    // between them are taken. The loop below makes arg1 and arg2 of type integer from them.
    const std::string inside = c.substr(open + 1, close - open - 1);
    size_t start = 0;
    int n = 0;
    while (start < inside.size()) {
        size_t end = inside.find(',', start);
        if (end == std::string::npos) end = inside.size();
        std::string w = inside.substr(start, end - start);
        while (!w.empty() && w.front() == ' ') w.erase(w.begin());
        // Skips the empty piece that a doubled comma would leave. For "fn()" the loop does not run
        // at all.
        if (!w.empty()) {
            // These words say what the argument is as well as its type, so they are kept as its
            // name. The others are numbered, and the counter moves only for them: "fn(text, Int,
            // Float)" gives text: string, arg1: integer, arg2: number.
            const bool named = w == "text" || w == "index" || w == "character";
            cb.args.push_back({named ? w : "arg" + std::to_string(++n), word(w), false});
        }
        start = end + 1;
    }
    const size_t arrow = c.find("→");
    if (arrow != std::string::npos) {
        // The arrow takes several bytes in UTF-8, so its length comes from the literal; stepping
        // over a single byte would leave part of the character in the result. All the text after
        // it is looked up as one word.
        std::string r = c.substr(arrow + std::string("→").size());
        while (!r.empty() && r.front() == ' ') r.erase(r.begin());
        cb.result = word(r);
    }
}

// The part after the last dot, so "A.B.Image" gives "Image"; a name without a dot is returned
// whole.
std::string ShortName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

}  // namespace

const std::vector<SurfaceClass>& BaseScriptValueTypes() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. CollectScriptSurface copies the list and never changes this one.
    static const std::vector<SurfaceClass> types = MakeValueTypes();
    return types;
}

const std::vector<SurfaceGlobal>& BaseScriptGlobals() {
    static const std::vector<SurfaceGlobal> globals = MakeGlobals();
    return globals;
}

ScriptSurface CollectScriptSurface(const TypeRegistry& registry, const LuaBindings& bindings,
                                   const SurfaceDescriptions& descriptions) {
    ScriptSurface out;
    // One class to describe, from either or both sources. A registered type has type set, with
    // decl beside it when the Lua side adds to it; a class that exists only in Lua has decl alone.
    // Each use below therefore tests the pointer it needs.
    struct Entry {
        std::string path;
        const TypeInfo* type = nullptr;
        const ClassDecl* decl = nullptr;
    };
    std::vector<Entry> entries;
    // Filled completely before any class is described, because a base, argument or result can name
    // a type that comes later in the registry.
    std::map<std::string, std::string> pathOf;  // registry name -> path
    for (const TypeInfo* t : registry.Types()) {
        // A hidden type gets neither a class nor a path, so a signature that mentions it keeps the
        // registry name.
        if (bindings.IsHidden(t->name)) continue;
        const std::string module = bindings.ModuleOf(*t);
        // The path is the module plus the last part of the registry name: module "Engine.UI" and a
        // type ending in ".Image" give "Engine.UI.Image". Without a module the short name stands
        // alone as a global.
        const std::string path = module.empty() ? ShortName(t->name) : module + "." + ShortName(t->name);
        pathOf[t->name] = path;
        entries.push_back({path, t, bindings.Find(t->name)});
    }
    for (const ClassDecl* d : bindings.Classes()) {
        if (!d->luaOnly) continue;  // laid over a registered type, listed with it
        if (d->isEnum) {
            // Enumerations go straight to the output, as they have no members to merge. The empty
            // doc is filled from the descriptions at the end.
            out.enums.push_back({d->name, d->enumValues, ""});
            continue;
        }
        entries.push_back({d->name, nullptr, d});
        // A class made only in Lua may still stand for a C++ type; mapping that type's name lets
        // signatures that use it show the script path.
        if (!d->typeName.empty()) pathOf[d->typeName] = d->name;
    }
    // The script's words name registered classes by their registry name: scripts see them by path.
    auto typeWord = [&](std::string word) {
        // An argument or property of unknown type becomes "value". For results an empty word means
        // that nothing is returned, so callers test for that before they call this.
        if (word.empty()) return std::string("value");
        const std::string list = "list of ";
        if (word.starts_with(list)) {
            // Only the element's name is looked up and the prefix is put back, so a list keeps its
            // form while its class gets the script path. A word without an entry, such as "list of
            // string", comes back unchanged.
            auto it = pathOf.find(word.substr(list.size()));
            return it == pathOf.end() ? word : list + it->second;
        }
        auto it = pathOf.find(word);
        return it == pathOf.end() ? word : it->second;
    };

    for (const Entry& e : entries) {
        SurfaceClass c;
        c.path = e.path;
        // The registry's base is preferred, and the declared one is used only when the registry
        // gives none. A base that is not in the map, for instance a hidden one, is written under
        // its registry name.
        if (e.type && e.type->base) {
            auto it = pathOf.find(e.type->base->name);
            c.base = it == pathOf.end() ? e.type->base->name : it->second;
        } else if (e.decl && !e.decl->baseName.empty()) {
            c.base = typeWord(e.decl->baseName);
        }
        c.staticOnly = e.decl && e.decl->staticOnly;
        c.component = e.type && e.type->isComponent();
        c.addable = e.type && e.type->canAddComponent();
        // AddComponent is shown with the registry name, which can differ from the path the class
        // is listed under.
        if (c.addable) c.addName = e.type->name;
        // Looks at the registry's constructor alone. A class declared only in Lua is not marked
        // here, but its constructor still appears among its functions.
        c.constructible = e.type && e.type->constructor;
        // Kept only when the two names differ, so the reference does not repeat the path.
        if (e.type && e.type->name != e.path) c.registeredAs = e.type->name;

        // The fast path replaces the registry's member or functions of the same name.
        std::set<std::string> fastProperties, fastFunctions;
        if (e.decl) {
            for (const PropertyDecl& p : e.decl->properties) fastProperties.insert(p.name);
            for (const FunctionDecl& f : e.decl->functions) fastFunctions.insert(f.name);
            // Raw functions count as well: like the typed declarations, they take the place of
            // registry functions of that name.
            for (const auto& r : e.decl->raw) fastFunctions.insert(r.name);
        }
        if (e.type)
            for (const MemberInfo& m : e.type->members)
                if (!fastProperties.count(m.name)) {
                    SurfaceProperty p;
                    p.name = m.name;
                    p.type = typeWord(TypeWordOf(m));
                    // Registry members are not marked static here; only declared properties carry
                    // that flag.
                    p.writable = !m.readOnly();
                    p.field = m.memberKind == MemberKind::Field;
                    c.properties.push_back(p);
                }
        if (e.decl)
            for (const PropertyDecl& d : e.decl->properties) {
                SurfaceProperty p;
                p.name = d.name;
                p.type = typeWord(d.typeName);
                // A declared property can be written exactly when it has a setter.
                p.writable = d.set != nullptr;
                p.isStatic = d.isStatic;
                c.properties.push_back(p);
            }
        // Names from the two sources are mixed, so they are sorted together; the sets above keep a
        // registry member from appearing beside the declaration that replaces it.
        std::sort(c.properties.begin(), c.properties.end(),
                  [](const SurfaceProperty& a, const SurfaceProperty& b) { return a.name < b.name; });

        if (e.type)
            for (const FunctionInfo& f : e.type->functions) {
                // One declaration hides every registry overload of that name, not just the one
                // with the same arguments, so a declaration has to cover all the forms that
                // scripts should see.
                if (fastFunctions.count(f.name)) continue;
                SurfaceFunction fn;
                fn.name = f.name;
                fn.isStatic = f.isStatic;
                // Three levels of knowledge: full types, any number of arguments when arity is
                // negative, or a bare count. An arity of 2 without types gives two arguments of
                // type "value", which the editor shows as arg1: any, arg2: any.
                if (f.typesKnown) {
                    for (const std::string& a : f.argTypes) fn.args.push_back({"", typeWord(a), false});
                    fn.result = f.resultType.empty() ? "" : typeWord(f.resultType);
                } else if (f.arity < 0) {
                    fn.anyArgs = true;
                    fn.result = "value";
                } else {
                    for (int i = 0; i < f.arity; ++i) fn.args.push_back({"", "value", false});
                    fn.result = "value";
                }
                c.functions.push_back(fn);
            }
        if (e.decl) {
            for (const FunctionDecl& f : e.decl->functions) {
                SurfaceFunction fn;
                fn.name = f.name;
                fn.isCtor = f.isCtor;
                // A constructor is called on the class table, so it counts as static even when the
                // declaration does not say so. Otherwise the reference would show it on "obj:".
                fn.isStatic = f.isStatic || f.isCtor;
                for (const char* a : f.argExpected) fn.args.push_back({"", typeWord(a), false});
                // A constructor returns its own class, so the path is used directly; other
                // functions keep an empty result when they return nothing.
                fn.result = f.isCtor ? e.path : f.resultType.empty() ? "" : typeWord(f.resultType);
                c.functions.push_back(fn);
            }
            for (const auto& r : e.decl->raw) {
                SurfaceFunction fn;
                fn.name = r.name;
                fn.isStatic = r.isStatic;
                // A raw function gives no argument or result types to list, so it is shown with
                // "..." and no result, whereas a registry function of unknown signature gets
                // "value".
                fn.anyArgs = true;
                c.functions.push_back(fn);
            }
        }
        // The sort has to be stable: overloads of one name keep the order they were added in, and
        // the editor definitions turn the first of them into the real function and the rest into
        // annotations.
        std::stable_sort(c.functions.begin(), c.functions.end(),
                         [](const SurfaceFunction& a, const SurfaceFunction& b) { return a.name < b.name; });
        out.classes.push_back(std::move(c));
    }
    auto byPath = [](const auto& a, const auto& b) { return a.path < b.path; };
    std::sort(out.classes.begin(), out.classes.end(), byPath);
    std::sort(out.enums.begin(), out.enums.end(), byPath);
    // Put in front only after the sort, so the value types lead the list in their own order and
    // are not mixed in by path.
    out.classes.insert(out.classes.begin(), BaseScriptValueTypes().begin(), BaseScriptValueTypes().end());

    for (const auto& [module, name] : bindings.CallbackKinds()) {
        SurfaceCallback cb;
        cb.path = module.empty() ? name : module + "." + name;
        cb.calls = bindings.CallbackCalls(cb.path);
        // Needs cb.calls to be set already; it fills args and result from that text.
        ParseCalls(cb);
        out.callbacks.push_back(std::move(cb));
    }
    // A copy, so descriptions filled in below do not reach the shared list and show up in a later
    // call.
    out.globals = BaseScriptGlobals();

    std::set<std::string> modules;
    auto addModules = [&](const std::string& path) {
        // Adds each prefix that ends before a dot but not the path itself: "Engine.UI.Image" gives
        // "Engine" and "Engine.UI". The set drops repeats and sorts a prefix ahead of longer
        // names, so a table comes before the ones inside it.
        for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1))
            modules.insert(path.substr(0, dot));
    };
    // Globals are not scanned: their tables, such as coroutine, are not modules of the host. A
    // table that needs creating for them is left to the writer.
    for (const SurfaceClass& c : out.classes) addModules(c.path);
    for (const SurfaceEnum& e : out.enums) addModules(e.path);
    for (const SurfaceCallback& cb : out.callbacks) addModules(cb.path);
    out.modules.assign(modules.begin(), modules.end());

    // Descriptions: the registration's own words win (the base script's); the table fills the rest.
    auto describe = [&](const std::string& key, std::string& doc) {
        if (!doc.empty()) return;
        // A key without an entry leaves the text empty, and the writers then leave it out or use
        // their own wording.
        if (auto it = descriptions.find(key); it != descriptions.end()) doc = it->second;
    };
    for (SurfaceClass& c : out.classes) {
        describe(c.path, c.doc);
        for (SurfaceProperty& p : c.properties) describe(c.path + "." + p.name, p.doc);
        // The key is the path and the name without arguments, as in "Engine.UI.Image.SetColor", so
        // overloads with no text of their own all get the same one.
        for (SurfaceFunction& f : c.functions) describe(c.path + "." + f.name, f.doc);
    }
    for (SurfaceEnum& e : out.enums) describe(e.path, e.doc);
    for (SurfaceCallback& cb : out.callbacks) describe(cb.path, cb.doc);
    for (SurfaceGlobal& g : out.globals) describe(g.path, g.function.doc);
    return out;
}

}  // namespace Engine
