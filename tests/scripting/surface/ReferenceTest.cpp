// The generated script reference against the registrations it is written from: every class the binder
// builds has its section, every member and overload of the registry and of the Lua side's declarations is
// listed there, every enumeration with its values, every callback kind. And the examples of
// docs/scripting.md run as they stand.
#include <fstream>
#include <map>
#include <sstream>

#include "app/HostTypes.h"
#include "engine/core/GameObject.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptReference.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Button.h"
#include "tests/scripting/surface/SurfaceFixture.h"

namespace SurfaceTest {
namespace {

// The reference cut at its class headings: path -> the section's text.
std::map<std::string, std::string> Sections(const std::string& text) {
    // A section runs from the backtick that closes its name to the next heading, and the last one
    // to the end of the text. The mark starts with a newline, so "### `" in the middle of a line
    // doesn't cut. For "\n### `Color`" the name starts 6 characters in, just past the mark. If a
    // path came up twice, the later section would replace the earlier.
    std::map<std::string, std::string> out;
    const std::string mark = "\n### `";
    size_t at = text.find(mark);
    while (at != std::string::npos) {
        size_t nameEnd = text.find('`', at + mark.size());
        size_t next = text.find(mark, nameEnd);
        out[text.substr(at + mark.size(), nameEnd - at - mark.size())] =
            text.substr(nameEnd, (next == std::string::npos ? text.size() : next) - nameEnd);
        at = next;
    }
    return out;
}

// Walks the registrations and looks up what they promise in the written text, so a class added
// later is covered without touching the test. The hand-written expectations at the end pin the
// exact wording of some rows, which the loops don't look at.
TEST(ScriptReference, ListsEveryRegisteredClassMemberOverloadEnumerationAndCallbackKind) {
    // This is a plain TEST without the Surface fixture, so it has to register the host's types
    // itself before reading the two global tables.
    Quarzel::RegisterHostTypes();
    const auto& registry = Engine::TypeRegistry::Global();
    const auto& bindings = Engine::LuaBindings::Global();
    const std::string text = Engine::WriteScriptReference(registry, bindings);
    const auto sections = Sections(text);
    // The closing backtick and bar make the match exact: a row for `x` is not found in one for
    // `xMax`.
    auto row = [](const std::string& name) { return "| `" + name + "` |"; };
    auto count = [](const std::string& haystack, const std::string& needle) {
        int n = 0;
        // The search resumes one character after each hit, and npos ends it; a needle that isn't
        // there gives 0.
        for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
            ++n;
        return n;
    };

    int checked = 0;
    for (const Engine::TypeInfo* t : registry.Types()) {
        if (bindings.IsHidden(t->name)) continue;
        const std::string module = bindings.ModuleOf(*t);
        // Keeps what follows the last dot: in "Engine.UI.Image" that dot is at 9, so the name is
        // cut from 10 and gives "Image". A name without a dot is kept whole. The module is then
        // put in front again, since the headings carry the script-side path.
        const std::string shortName =
            t->name.substr(t->name.rfind('.') == std::string::npos ? 0 : t->name.rfind('.') + 1);
        const std::string path = module.empty() ? shortName : module + "." + shortName;
        auto it = sections.find(path);
        // Fatal, because the lines below dereference the iterator.
        ASSERT_NE(it, sections.end()) << "no section for " << path;
        const std::string& section = it->second;
        const auto* decl = bindings.Find(t->name);
        for (const Engine::MemberInfo& m : t->members) {
            EXPECT_NE(section.find(row(m.name)), std::string::npos) << path << "." << m.name;
            ++checked;
        }
        for (const Engine::FunctionInfo& f : t->functions) {
            EXPECT_NE(section.find(row(f.name)), std::string::npos) << path << ":" << f.name;
            ++checked;
        }
        // A class without a declaration on the Lua side has nothing more to list than its registry
        // members, checked above.
        if (!decl) continue;
        for (const auto& p : decl->properties)
            EXPECT_NE(section.find(row(p.name)), std::string::npos) << path << "." << p.name;
        // Every overload of the fast path has a line of its own.
        std::map<std::string, int> overloads;
        // Bound functions and raw ones share one count per name: two of the first and one of the
        // second under the same name ask for at least three rows. More rows are accepted.
        for (const auto& f : decl->functions) ++overloads[f.name];
        for (const auto& r : decl->raw) ++overloads[r.name];
        for (const auto& [name, n] : overloads)
            EXPECT_GE(count(section, row(name)), n) << path << ":" << name << " overloads";
    }
    // With an empty registry the loop above would pass without checking anything; this floor
    // catches that. It counts registry members and functions, not the declarations' entries.
    EXPECT_GT(checked, 300) << "the registry was not filled";

    int enums = 0;
    for (const auto* d : bindings.Classes()) {
        // The first loop went through the registry's types; this one takes the declarations marked
        // as Lua-only. Their sections are looked up by the declared name as it stands, with no
        // module worked out.
        if (!d->luaOnly) continue;
        auto it = sections.find(d->name);
        ASSERT_NE(it, sections.end()) << "no section for " << d->name;
        if (d->isEnum) {
            ++enums;
            // Name and value must stand side by side in one row, as in "| `Escape` | 27 |". The
            // bar after the number keeps a value of 2 from matching 27.
            for (const auto& [name, value] : d->enumValues)
                EXPECT_NE(it->second.find(row(name) + " " + std::to_string(value) + " |"), std::string::npos)
                    << d->name << "." << name;
            continue;
        }
        for (const auto& p : d->properties)
            EXPECT_NE(it->second.find(row(p.name)), std::string::npos) << d->name << "." << p.name;
        for (const auto& f : d->functions)
            EXPECT_NE(it->second.find(row(f.name)), std::string::npos) << d->name << "." << f.name;
    }
    // Named by hand, so that an enumeration that is no longer declared fails here; the loop above
    // would just not visit it.
    for (const char* e : {"Engine.KeyCode", "Engine.Tweening.Ease", "Engine.Tweening.LoopType",
                          "Engine.UI.TextAnchor", "Engine.UI.ImageType", "Engine.UI.FillMethod"})
        EXPECT_TRUE(sections.count(e)) << e;
    EXPECT_GE(enums, 6);
    // Callback kinds are searched in the whole text, not in a class's section. A kind without a
    // module is listed by its bare name.
    for (const auto& [module, name] : bindings.CallbackKinds())
        EXPECT_NE(text.find(row(module.empty() ? name : module + "." + name)), std::string::npos) << name;

    // Argument and result types come from the registrations.
    EXPECT_NE(sections.at("Engine.GameObject").find("`obj:AddComponent(string)` → Engine.Component"),
              std::string::npos);
    // Hand-written functions say their types too; a sequence is typed as one.
    EXPECT_NE(sections.at("MessageBox").find("`MessageBox.Show(string, integer, function)` → MessageBox"),
              std::string::npos);
    // "get" alone marks a constant scripts can read but not assign, against "get/set" for a
    // property such as fillAmount below.
    EXPECT_NE(sections.at("MessageBox").find("| `YES` | integer | get |"), std::string::npos);
    EXPECT_NE(sections.at("Engine.Tweening.DOTween")
                  .find("`Engine.Tweening.DOTween.Sequence()` → "
                        "Engine.Tweening.Sequence"),
              std::string::npos);
    // The base script's value types, globals and waits.
    for (const char* v : {"Vector2", "Vector3", "Vector4", "Quaternion", "Color", "Rect"})
        EXPECT_TRUE(sections.count(v)) << v;
    EXPECT_NE(sections.at("Vector3").find("`Vector3.Lerp(a: Vector3, b: Vector3, t: number)` → Vector3"),
              std::string::npos);
    EXPECT_NE(text.find("| `coroutine.wait` | `coroutine.wait(seconds: number)` |"), std::string::npos);
    EXPECT_NE(sections.at("Engine.UI.Image").find("| `fillAmount` | number | get/set |"), std::string::npos);
    EXPECT_NE(sections.at("Engine.UI.Image").find("| `hasBorder` | boolean | get |"), std::string::npos);
    EXPECT_NE(sections.at("Engine.KeyCode").find("| `Escape` | 27 |"), std::string::npos);
}

// The answers are separate bits, so adding them combines them: 1 + 2 = 3 asks for both buttons.
// 32768 is bit 15 and can be added to that without disturbing either.
TEST_F(Surface, TheMessageBoxsFlagsAndAnswersAreScriptVisible) {
    EXPECT_EQ(Eval("MessageBox.YES").ToInteger(), 1);
    EXPECT_EQ(Eval("MessageBox.NO").ToInteger(), 2);
    EXPECT_EQ(Eval("MessageBox.YES + MessageBox.NO").ToInteger(), 3) << "both buttons";
    EXPECT_EQ(Eval("MessageBox.NONMODAL").ToInteger(), 32768);
}

// Scripts see plain integers, so renumbering an enumeration on the C++ side shows up here as a
// changed value.
TEST_F(Surface, TheEnumerationsAreScriptTables) {
    EXPECT_EQ(Eval("Engine.UI.TextAnchor.MiddleCenter").ToInteger(), 4);
    EXPECT_EQ(Eval("Engine.UI.ImageType.Filled").ToInteger(), 3);
    EXPECT_EQ(Eval("Engine.UI.FillMethod.Radial360").ToInteger(), 4);
    EXPECT_EQ(Eval("Engine.UI.SliderDirection.TopToBottom").ToInteger(), 3);
    EXPECT_EQ(Eval("Engine.KeyCode.Escape").ToInteger(), 27);
    EXPECT_EQ(Eval("Engine.Tweening.LoopType.Yoyo").ToInteger(), 1);
    // The number from the enumeration table has to survive a round trip through a real property:
    // Sliced is written to the image's type and read back as 1.
    auto results =
        Run("local go = Engine.GameObject.CreateUI('i') local img = go:AddComponent('Image') "
            "img.type = Engine.UI.ImageType.Sliced return img.type");
    // Fatal, since front() on an empty vector is undefined.
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().ToInteger(), 1);
}

// Every ```lua block of docs/scripting.md, run in a started state where the names the examples use
// (button, card) are objects of the kind they stand for.
TEST_F(Surface, TheExamplesOfTheScriptingDocRun) {
    // The path starts at the source tree compiled in, so the test doesn't depend on the working
    // directory.
    std::ifstream in(std::string(QZ_SOURCE_DIR) + "/docs/scripting.md");
    ASSERT_TRUE(in) << "docs/scripting.md";
    std::vector<std::string> blocks;
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        // rfind with position 0 is a starts-with test. An opening fence is recognised only outside
        // a block; inside one, a line starting with three backticks closes it. Fences for other
        // languages are passed over, and their lines are not collected.
        if (!inside && line.rfind("```lua", 0) == 0) {
            inside = true;
            block.clear();
        } else if (inside && line.rfind("```", 0) == 0) {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            // getline drops the newline. It has to come back, or a "--" comment in an example
            // would swallow the lines after it.
            block += line + "\n";
        }
    }
    // Keeps the test from passing on a document in which no examples were found.
    ASSERT_GE(blocks.size(), 2u);
    for (const std::string& code : blocks) {
        SCOPED_TRACE(code);
        // The objects are made anew for each block, so a listener or property one example sets on
        // its button doesn't reach the next. The Lua state itself is shared, and other globals
        // stay.
        auto button = Engine::GameObject::CreateUI("button")->AddComponent<Engine::UI::Button>();
        SetGlobal("button", Engine::Value(button));
        SetGlobal("card", Engine::Value(Engine::GameObject::CreateUI("card")));
        // Comparing with "" rather than testing a flag puts Lua's own message in the failure, next
        // to the traced code.
        EXPECT_EQ(ErrorOf(code), "");
    }
}

}  // namespace
}  // namespace SurfaceTest
