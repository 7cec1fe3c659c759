// What scripts reach of each widget and of Util's UI helpers: every member they are promised, readable
// (or callable) from Lua on a live component.
#include "tests/ui/WidgetKit.h"

namespace WidgetTest {
namespace {

TEST_F(Widgets, EveryPromisedMemberIsThereForScripts) {
    const struct {
        const char* cls;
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
        Run(std::string("go = Engine.GameObject.CreateUI('Probe'); w = go:AddComponent('") + c.cls + "')");
        auto missing = Run(std::string("local out = {}; for name in string.gmatch('") + c.members +
                           "', '%S+') do local ok, v = pcall(function() return w[name] end); "
                           "if not ok or (v == nil and not name:match('^on') and name ~= 'texture' and name ~= 'bar' "
                           "and name ~= 'model' and name ~= 'target' and name ~= 'sprites') then out[#out + 1] = name end end; "
                           "Engine.Object.DestroyImmediate(go); return table.concat(out, ' ')");
        EXPECT_EQ(missing.Get<std::string>(), "") << c.cls;
    }
    const char* util =
        "SetParent SetUIParent SetPosition SetLocalPosition SetEulerAngles SetLocalEulerAngles SetLocalScale "
        "SetUIAnchoredPosition3D SetUIAnchorPos SetUIPivot SetUIAnchorMax SetUIAnchorMin SetUISize SetColor "
        "SetUIProgress ChangeAlpha MoveToNumber MoveTo MoveToBySpeed SortingOrderTo AlphaTo MoveToWorld Angle "
        "ScaleTo RotateTo SetText SetCanvasSortingOrder FastShake AddChangeEvent AddEditEndEvent";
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

}  // namespace
}  // namespace WidgetTest
