// What scripts reach of each widget and of Util's UI helpers: every member they are promised, readable
// (or callable) from Lua on a live component.
#include "tests/ui/WidgetKit.h"

namespace WidgetTest {
namespace {

// Works from lists of names, so a member that is renamed or dropped from the script bindings is
// reported by name. A new scripted member has to be added to its class's list to be covered.
TEST_F(Widgets, EveryPromisedMemberIsThereForScripts) {
    const struct {
        const char* cls;
        // Names are split at whitespace. A literal continued on the next line must end in a space,
        // or the two names at the break join into one that no class has.
        const char* members;
    } classes[] = {
        {"UIImageAnimation",
         "RebuildData RebuildRect RebuildTexture RebuildAll Play Stop onComplete texture hCount vCount fps dir "
         "times isPlay Length"},
        {"UISpriteAnimation",
         "RebuildData RebuildSprite RebuildAll Play Stop SetSprites onComplete sprites fps isPlay isLoop isSnap Length"},
        {"QZ_Game.QZSpriteAnimation",
         "SetComponent Play SetStop SetAction texture hCount VCount frame speed limit isNative ui loop aniTriget "
         "onceTime"},
        {"UIScrollPage",
         "MoveToPage OnBeginDrag OnEndDrag currentPage nextPageThreshold springStrength offset isAbsolute onFinish"},
        {"UIScrollbar", "OnEndDrag setCall bar"},
        {"ScrollRectAutoCenter", "OnEndDrag SetListener MoveContent target ishorizontal"},
        {"ScrollRectStageCreate", "SetListener OnDrag maxCount model target"},
        {"ScrapeImage", "OnPointerDown OnPointerUp Reset padding radius percent onStart onFinish"},
    };
    for (auto& c : classes) {
        // go and w are globals because the probe below is a separate chunk. No frame runs between
        // the two, so the members must be readable before the component has started.
        Run(std::string("go = Engine.GameObject.CreateUI('Probe'); w = go:AddComponent('") + c.cls + "')");
        // Each read goes through pcall, so one that raises an error is collected as missing and
        // the loop carries on. A nil value also counts as missing, except for callbacks and object
        // references, which are nil until somebody sets them. The probe object is destroyed before
        // the chunk returns, so classes do not pile up in the scene.
        auto missing = Run(std::string("local out = {}; for name in string.gmatch('") + c.members +
                           "', '%S+') do local ok, v = pcall(function() return w[name] end); "
                           "if not ok or (v == nil and not name:match('^on') and name ~= 'texture' and name ~= 'bar' "
                           "and name ~= 'model' and name ~= 'target' and name ~= 'sprites') then out[#out + 1] = name end end; "
                           "Engine.Object.DestroyImmediate(go); return table.concat(out, ' ')");
        // The joined list is compared rather than a count, so a failure prints the names that are
        // missing.
        EXPECT_EQ(missing.Get<std::string>(), "") << c.cls;
    }
    const char* util =
        "SetParent SetUIParent SetPosition SetLocalPosition SetEulerAngles SetLocalEulerAngles SetLocalScale "
        "SetUIAnchoredPosition3D SetUIAnchorPos SetUIPivot SetUIAnchorMax SetUIAnchorMin SetUISize SetColor "
        "SetUIProgress ChangeAlpha MoveToNumber MoveTo MoveToBySpeed SortingOrderTo AlphaTo MoveToWorld Angle "
        "ScaleTo RotateTo SetText SetCanvasSortingOrder FastShake AddChangeEvent AddEditEndEvent";
    // Util is a plain table of functions, so no component is needed and the check is stricter:
    // anything but a function is reported, with no exceptions for nil.
    auto missing = Run(std::string("local out = {}; for name in string.gmatch('") + util +
                       "', '%S+') do if type(Util[name]) ~= 'function' then out[#out + 1] = name end end; "
                       "return table.concat(out, ' ')");
    EXPECT_EQ(missing.Get<std::string>(), "");
    // The class tables: the game's own widget in QZ_Game, the rest in the global module.
    EXPECT_EQ(Run("return QZ_Game.QZSpriteAnimation ~= nil and UIImageAnimation ~= nil and ScrapeImage ~= nil "
                  "and UIScrollPage ~= nil and ScrollRectStageCreate ~= nil").Get<bool>(), true);
    // Scripts' own calls of the drag and pointer handlers, with an event table or nil.
    Run(R"(
        local go = Engine.GameObject.CreateUI('Handlers')
        go:AddComponent('UIScrollPage'):OnEndDrag({ position = Vector2(0, 0), pressPosition = Vector2(200, 0) })
        go:AddComponent('ScrapeImage'):OnPointerDown(nil)
        go:AddComponent('ScrollRectStageCreate'):OnDrag(nil)
        go:AddComponent('ScrollRectAutoCenter'):OnEndDrag(nil)
    )");
}

// Values no game means but a script can pass end as clamped or ignored numbers (the sanitizer build
// turns any overflowing conversion into a failure here).
TEST_F(Widgets, AbsurdNumbersFromScriptsAreClampedNotOverflowed) {
    // The content is 1e30 wide, so the number of pages it would hold is far beyond an int. The
    // padding is read back at once to see what was stored for a NaN and for values beyond the int
    // range on either side. Only pager is global, for the chunks that follow.
    auto r = state->DoString(R"(
        local view = Engine.GameObject.CreateUI('View')
        view.transform:SetParent(Engine.GameObject.Find('Canvas').transform, false)
        local content = Engine.GameObject.CreateUI('Content')
        content.transform:SetParent(view.transform, false)
        content.transform.sizeDelta = Vector2(1e30, 10)
        local scroll = view:AddComponent('ScrollRect')
        scroll.content = content.transform
        pager = view:AddComponent('UIScrollPage')
        local card = view:AddComponent('ScrapeImage')
        card.padding = Vector4(0 / 0, 1e20, -1e20, 0)
        local p = card.padding
        return p.x, p.y, p.z
    )");
    // NaN becomes 0, and 1e20 and -1e20 stop at plus and minus 1,000,000,000, which still fits in
    // a 32-bit int.
    EXPECT_EQ(r, (std::vector<Value>{Value(int64_t(0)), Value(int64_t(1000000000)), Value(int64_t(-1000000000))}));
    // Starts the pager, which takes its scroll view and page width in its first frame. Without it
    // the page move below would have nothing to work with.
    rt.Tick();
    // 2,000,000,000 still fits in a 32-bit int, so the request arrives intact and it is the pager
    // that brings it down to 1,000,000,000.
    Run("pager:MoveToPage(2000000000)");
    EXPECT_EQ(Run("return pager.currentPage").ToNumber(), 1e9);
    Run("pager.gameObject:GetComponent('RectTransform').sizeDelta = Vector2(0, 0)");
}

}  // namespace
}  // namespace WidgetTest
