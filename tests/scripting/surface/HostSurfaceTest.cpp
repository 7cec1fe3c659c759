// The host's own classes as scripts see them: their tables, members and the managers LuaHelper finds.
#include <sstream>

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/GameObject.h"
#include "scripting/BaseView.h"
#include "tests/scripting/surface/SurfaceFixture.h"
#include "ui/LayerManager.h"

namespace SurfaceTest {
namespace {

using Engine::Value;

// Builds a Lua type() call from each class and function name below and expects the answer
// "function". A function that was not bound answers "nil", and a class table that is absent makes
// the indexing itself a script error. Functions a class has beyond its row go unnoticed, so a
// newly bound one has to be added here by hand to be covered.
TEST_F(Surface, OwnClassesHaveTheirFunctionsInTheGlobalTable) {
    // Every declaration found its class and its place.
    ASSERT_TRUE(log.Contains(Engine::LogLevel::Info, "Register lua type cost time: "));
    // These two checks for absence would also pass on an empty log; the assertion before them
    // shows that the binder ran and that its messages arrive here.
    EXPECT_FALSE(log.Contains(Engine::LogLevel::Error, "Lua binder"));
    EXPECT_FALSE(log.Contains(Engine::LogLevel::Warning, "Lua binder"));
    // Every function a script may call on these classes, by class table.
    const struct {
        // Pasted unchanged into a Lua expression, so it has to be spelled as a script would write
        // it.
        const char* cls;
        // Names separated by spaces. Adjacent string literals are joined with nothing between
        // them, so a row that continues on another line needs the space before its closing quote,
        // or two names fuse into one.
        const char* functions;
    } rows[] = {
        {"LuaHelper", "GetType GetLayerManager GetAssetManager GetNetManager GetSoundManager GetGameManager"},
        {"Manager", "Initialize"},
        {"LayerManager", "Initialize SetScale"},
        {"AssetManager",
         "Initialize InitPathConfig LoadAssetBundle UnloadAssetBundle UnloadAllAssetBundle GetAssetBundle "
         "GetAssetBundleName LoadAsset LoadSprite LoadTexture LoadText LoadMaterial LoadAudioClip "
         "LoadUncachedAsset UnloadAsset UnloadUnusedAssets"},
        {"AppFacade",
         "Startup SendNotification RegisterCommand HasCommand RemoveCommand RegisterMediator "
         "HasMediator RemoveMediator RegisterProxy RetrieveProxy HasProxy RemoveProxy"},
        {"Util",
         "New Int Float Long RandomInt Random Uid GetTime AddAudioListener AddAudioSource Child Peer "
         "AddChild md5 md5file filesize ClearChild ClearMemory CallMethod GetFileText Log LogWarning "
         "LogError LogFile CreateFolder GetChild DestroyAllChild Range Distance PadLeft PadRight "
         "Instance DestroyDelay FindGameObject"},
        {"AppConst", "New"},
        {"NetworkManager", "Initialize CallMethod AddEvent Connect Disconnect SendMessage IsConnected"},
        {"ByteBuffer",
         "New Close WriteByte WriteInt WriteShort WriteLong WriteFloat WriteDouble WriteString WriteBytes "
         "WriteBuffer ReadByte ReadInt ReadShort ReadLong ReadFloat ReadDouble ReadString ReadBytes "
         "ReadBuffer ToBytes Flush"},
        {"SoundManager", "LoadAudioClip CanPlayBackSound PlayBacksound CanPlaySoundEffect Play"},
        {"TimerManager",
         "StartTimer StopTimer AddTimerEvent RemoveTimerEvent StopTimerEvent ResumeTimerEvent"},
        {"UILayout", "InvalidateBounds InvalidateRender InvalidateData Refresh Rebuild Clear"},
    };
    for (const auto& row : rows) {
        std::istringstream names(row.functions);
        // Extraction skips runs of whitespace and fails at the end of the string, which ends the
        // loop.
        for (std::string fn; names >> fn;) {
            // The first row gives type(LuaHelper.GetType), then type(LuaHelper.GetLayerManager),
            // and so on.
            const std::string expr = std::string("type(") + row.cls + "." + fn + ")";
            EXPECT_EQ(Str(expr), "function") << expr;
        }
    }
    // rawget bypasses any metatable on _G, so this sees what is really stored there: the class
    // sits under its namespace and has no second entry as a plain global.
    EXPECT_TRUE(True("GameFramework.GFMonoBehaviour ~= nil and rawget(_G, 'GFMonoBehaviour') == nil"));
    // Where each kind of class sits: the host's own in the global table, the engine's by namespace.
    for (const char* path : {"AppConst",
                             "AppFacade",
                             "Manager",
                             "LayerManager",
                             "AssetManager",
                             "PoolManager",
                             "Util",
                             "LuaHelper",
                             "GameConfig",
                             "GameManager",
                             "ThreadManager",
                             "LuaManager",
                             "LuaListener",
                             "DragListener",
                             "SoundManager",
                             "TimerManager",
                             "NetworkManager",
                             "ByteBuffer",
                             "UILayout",
                             "Engine.AudioSource",
                             "Engine.AudioListener",
                             "Engine.GameObject",
                             "Engine.RectTransform",
                             "Engine.Time",
                             "Engine.Input",
                             "Engine.KeyCode",
                             "Engine.Resources",
                             "Engine.AssetBundle",
                             "Engine.TextAsset",
                             "Engine.Texture2D",
                             "Engine.Sprite",
                             "Engine.Material",
                             "Engine.Camera",
                             "Engine.UI.Canvas",
                             "Engine.UI.CanvasGroup",
                             "Engine.UI.Image",
                             "Engine.UI.Text",
                             "Engine.UI.Button",
                             "Engine.UI.Slider",
                             "Engine.UI.ScrollRect",
                             "Engine.UI.ControlEvent",
                             "Engine.EventSystems.EventSystem",
                             "Engine.Tweening.DOTween",
                             "Engine.Tweening.Tween",
                             "Engine.Tweening.Sequence",
                             "Engine.Tweening.Ease",
                             "Engine.Mvc.Facade",
                             "Engine.Mvc.Notification"})
        EXPECT_EQ(Str(std::string("type(") + path + ")"), "table") << path;
}

// The settings are static members in the host, and scripts work on that same storage. The test
// goes both ways: values written in Lua are read in C++, and one set in C++ is read in Lua.
TEST_F(Surface, AppConstReadsAndWritesTheSettings) {
    Quarzel::AppConst::AppVersion = "1.0.0";
    Run("AppConst.OS = 'ios' AppConst.AssetURI = 'http://127.0.0.1:1/' AppConst.IsVerify = true");
    EXPECT_EQ(Quarzel::AppConst::OS, "ios");
    EXPECT_TRUE(Quarzel::AppConst::IsVerify);
    // A derived value: the URI written above, then the OS name and a slash. It depends on both of
    // the script's writes having taken effect.
    EXPECT_EQ(Str("AppConst.AssetPath"), "http://127.0.0.1:1/ios/");
    EXPECT_EQ(Str("AppConst.AppVersion"), "1.0.0");
    // One comparison covers three constants. If one of them were nil, the concatenation would
    // raise an error instead of quietly shortening the text.
    EXPECT_EQ(Str("AppConst.AppPrefix .. AppConst.VerionName .. AppConst.PatchName"),
              "Quarzel_version.txtpversion.txt");
    // Just the type is pinned; either value passes.
    EXPECT_EQ(Str("type(AppConst.Is32Bit)"), "boolean");
    // An instance's metatable is the class table itself, which is how a script can tell what class
    // an object has.
    EXPECT_TRUE(True("getmetatable(AppConst.New()) == AppConst and getmetatable(Util.New()) == Util"));
    // Searching for part of the message leaves room for the chunk name and line that Lua puts in
    // front of an error.
    EXPECT_NE(ErrorOf("AppConst.AppName = 'x'").find("'AppConst.AppName' is read-only"), std::string::npos);
    EXPECT_NE(ErrorOf("AppConst.New(1)").find("invalid arguments to ctor method: AppConst.New"),
              std::string::npos);
    // Static settings outlive the test, so they are put back for whatever runs next in this
    // process. The checks above are EXPECTs, which carry on after a failure, so a failed one does
    // not skip this.
    Quarzel::AppConst::OS = "android";
    Quarzel::AppConst::AssetURI = Quarzel::AppConst::AppVersion = "";
    Quarzel::AppConst::IsVerify = false;
}

TEST_F(Surface, UtilAnswersScriptsAndRaisesItsErrorsInThem) {
    auto go = Engine::GameObject::Create("holder");
    auto child = Engine::GameObject::Create("child");
    child->transform()->SetParent(go->transform(), false);
    // Makes the host object visible to the expressions below as the global go.
    SetGlobal("go", Value(go));
    // Results are compared as text, hence the tostring around numbers and nil. In the padding row,
    // '7' filled on the left to width 3 is 007 and filled on the right to width 2 is 7-, joined as
    // 0077-. Uid gives 17 for role_3_17, the part after the last underscore. The network
    // properties are checked by type alone, since their values depend on the machine.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"Util.md5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"tostring(Util.Int(2.5)) .. ' ' .. tostring(Util.Int('42'))", "2 42"},
        {"Util.PadLeft('7', '0', 3) .. Util.PadRight('7', '-', 2)", "0077-"},
        {"Util.Uid('role_3_17')", "17"},
        {"Util.Child(go, 'child').name", "child"},            // the GameObject overload
        {"Util.Child(go.transform, 'child').name", "child"},  // the Transform overload
        {"tostring(Util.Child(go, 'nobody'))", "nil"},
        {"type(Util.NetAvailable) .. type(Util.IsWifi)", "booleanboolean"},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(c.expression), c.expected) << c.expression;
    // An exception thrown by the member reaches the script as its error, which pcall catches.
    EXPECT_NE(ErrorOf("Util.md5file('/no/such/file')").find("md5file() fail"), std::string::npos);
    // Text is accepted when it holds a number, as '42' does above; 'many' cannot be converted, so
    // the call raises and pcall answers false.
    EXPECT_FALSE(True("pcall(Util.Int, 'many')"));
    // Without a LuaManager there is nothing to call: no results.
    EXPECT_TRUE(True("select('#', Util.CallMethod('nomodule', 'nofunction')) == 0"));
    // A missing function name is an error in the script, unlike the call above, which has both
    // names and just returns nothing because no manager is there.
    EXPECT_NE(ErrorOf("Util.CallMethod('only')").find("needs a module and a function name"),
              std::string::npos);
}

// The order matters: the getters are first checked while no manager exists, then the facade is
// started with a main object, and after that a manager is added and looked up again.
TEST_F(Surface, LuaHelperFindsTypesAndTheRegisteredManagers) {
    EXPECT_EQ(Str("LuaHelper.GetType('GameFramework.GFMonoBehaviour').FullName"),
              "GameFramework.GFMonoBehaviour");
    // A short name is enough to find an engine type; the lookup above used the full name with its
    // namespace.
    EXPECT_EQ(Str("LuaHelper.GetType('Image').Name"), "Image");
    // An unknown name and an empty one both answer nil, so a script can test the result without
    // pcall.
    EXPECT_TRUE(True("LuaHelper.GetType('QZ_Game.NoSuchClass') == nil and LuaHelper.GetType('') == nil"));
    // FullName carries the namespace, while Name, used on the next line, is the last part alone.
    EXPECT_EQ(Str("LuaHelper.GetType('AppFacade').BaseType.FullName"), "Engine.Mvc.Facade");
    EXPECT_EQ(Str("LuaHelper.GetType('Engine.Tweening.Sequence').BaseType.Name"), "Tween");
    // Before the managers exist every getter answers nil.
    EXPECT_TRUE(
        True("LuaHelper.GetAssetManager() == nil and LuaHelper.GetLayerManager() == nil and "
             "LuaHelper.GetGameManager() == nil and LuaHelper.GetNetManager() == nil and "
             "LuaHelper.GetSoundManager() == nil"));
    // A type found by name adds its component.
    Run("local go = Engine.GameObject.New('gf') gf = "
        "go:AddComponent(LuaHelper.GetType('GameFramework.GFMonoBehaviour'))"
        " gf.localPosition = Vector3.New(1, 2, 3) gf.localScale = Vector3.New(2, 2, 2)");
    // Written through the component and read back through its transform, which shows that both
    // reach the same position.
    EXPECT_EQ(Str("tostring(gf.transform.localPosition)"), "(1.0, 2.0, 3.0)");
    // The object was created without a parent, so its overall scale equals the local scale of 2
    // set above.
    EXPECT_EQ(Str("tostring(gf.lossyScale)"), "(2.0, 2.0, 2.0)");
    EXPECT_TRUE(True("gf.parent == nil"));

    // Once the facade has its main object and managers, they are found.
    // Startup runs the splash, which wants the first scene's UI root.
    Engine::GameObject::CreateUI("UIRoot");
    auto main = Engine::GameObject::Create("GameManager");
    auto& facade = Quarzel::AppFacade::Instance();
    SetGlobal("main", Value(main));
    Run("AppFacade.Instance:Startup(main)");
    // Compares the underlying pointers: the object that went through Lua and back is the very one
    // created here, not a copy.
    EXPECT_EQ(facade.MainObject().Raw(), main.Raw());
    auto assets = facade.AddManager<Quarzel::AssetManager>();
    // The manager is a component on the main object, so the helper and a plain GetComponent have
    // to give the same one.
    EXPECT_TRUE(True("LuaHelper.GetAssetManager() == main:GetComponent('AssetManager')"));
    // rawequal ignores any __eq, so it holds when the script gets the identical Lua value for the
    // same host object each time, not a fresh wrapper that merely compares equal.
    EXPECT_TRUE(
        True("rawequal(AppFacade.Instance.MainObject, main) and AppFacade.Instance:HasCommand('Startup')"));
    // Just the asset manager was added, so the sound getter still answers nil even though the
    // facade is running.
    EXPECT_TRUE(True("LuaHelper.GetSoundManager() == nil"));
    // The engine's facade entry is the same single instance.
    EXPECT_TRUE(True("rawequal(Engine.Mvc.Facade.Instance, AppFacade.Instance)"));
}

}  // namespace
}  // namespace SurfaceTest
