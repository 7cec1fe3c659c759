// The script surface of Util: its members are static, so they sit on the class table (Util.Int(...)).
#include "engine/core/ScriptFolders.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptTween.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

// Util.New() for scripts: an instance carries nothing, the members live on the class table.
class UtilScript : public Engine::Object {
public:
    // The same name under which Bind registers this class, both in the type registry and in the
    // Lua bindings.
    QZ_TYPE_NAME("Util")
};

// Placement, UI properties, tweens and control events (UtilUI.cpp).
void BindUI(Engine::LuaClassBuilder<UtilScript>& c) {
    using GoRef = const Ref<GameObject>&;
    using FnRef = const std::shared_ptr<Engine::LuaFunction>&;
    // The quoted names are what scripts call, so renaming a C++ function leaves scripts working
    // only while its string here stays as it is. A function with a single signature is passed by
    // its address; AddChangeEvent has two, and each needs a cast to say which one is meant, since
    // the bare name would be ambiguous to the compiler.
    c.StaticMethod("SetParent", &Util::SetParent)
        .StaticMethod("SetUIParent", &Util::SetUIParent)
        .StaticMethod("SetPosition", &Util::SetPosition)
        .StaticMethod("SetLocalPosition", &Util::SetLocalPosition)
        .StaticMethod("SetEulerAngles", &Util::SetEulerAngles)
        .StaticMethod("SetLocalEulerAngles", &Util::SetLocalEulerAngles)
        .StaticMethod("SetLocalScale", &Util::SetLocalScale)
        .StaticMethod("SetUIAnchoredPosition3D", &Util::SetUIAnchoredPosition3D)
        .StaticMethod("SetUIAnchorPos", &Util::SetUIAnchorPos)
        .StaticMethod("SetUISize", &Util::SetUISize)
        .StaticMethod("SetUIPivot", &Util::SetUIPivot)
        .StaticMethod("SetUIAnchorMax", &Util::SetUIAnchorMax)
        .StaticMethod("SetUIAnchorMin", &Util::SetUIAnchorMin)
        .StaticMethod("SetColor", &Util::SetColor)
        .StaticMethod("SetUIProgress", &Util::SetUIProgress)
        .StaticMethod("SetText", &Util::SetText)
        .StaticMethod("SetCanvasSortingOrder", &Util::SetCanvasSortingOrder)
        .StaticMethod("Angle", &Util::Angle)
        .StaticMethod("FastShake", &Util::FastShake)
        .StaticMethod("ChangeAlpha", &Util::ChangeAlpha)
        .StaticMethod("AlphaTo", &Util::AlphaTo)
        // The tween goes back to the script as the tween library's own script object.
        .StaticMethod("MoveTo",
                      [](GoRef go, float x, float y, float z, float time, Engine::LuaAction end) {
                          // MoveTo returns a shared_ptr to the tween, which is why it needs a
                          // lambda where its neighbours are bound directly: they return nothing
                          // or, like MoveToBySpeed, a plain number. The callback arrives by value
                          // and is moved on, so it is handed over without another copy.
                          return Engine::ScriptTween::Wrap(Util::MoveTo(go, x, y, z, time, std::move(end)));
                      })
        .StaticMethod("MoveToWorld", &Util::MoveToWorld)
        .StaticMethod("MoveToBySpeed", &Util::MoveToBySpeed)
        .StaticMethod("ScaleTo", &Util::ScaleTo)
        .StaticMethod("RotateTo", &Util::RotateTo)
        .StaticMethod("SortingOrderTo", &Util::SortingOrderTo)
        .StaticMethod("MoveToNumber", &Util::MoveToNumber)
        .StaticMethod("AddChangeEvent", static_cast<void (*)(GoRef, int32_t, FnRef)>(&Util::AddChangeEvent))
        .StaticMethod("AddChangeEvent",
                      static_cast<void (*)(const Ref<Component>&, int32_t, FnRef)>(&Util::AddChangeEvent))
        .StaticMethod("AddEditEndEvent", &Util::AddEditEndEvent);
}

}  // namespace

// Registers Util in two steps under one name: the type registry gets the constructor and the
// variadic CallMethod, then the Lua bindings get the members with fixed signatures. Both function
// pointers in calls are copied, so the struct itself need not outlive this call, but the functions
// must be set, as callMethod is invoked without a null test.
void Util::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b, const ScriptCalls& calls) {
    using GoRef = const Ref<GameObject>&;
    using TRef = const Ref<Transform>&;
    using Text = const std::string&;
    // Any number of arguments after the two names: the registry's variadic form.
    r.Class<UtilScript>("Util").Base("Object").Constructor().Function(
        "CallMethod", -1,
        [callMethod = calls.callMethod](Engine::Object*, std::span<const Value> args) -> Value {
            // Tested before args[0] and args[1] are read. Exactly two arguments are enough:
            // subspan(2) is then empty and the function is called without any.
            if (args.size() < 2) throw Engine::Error("Util.CallMethod needs a module and a function name");
            // CallMethod("Shop", "Open", 5) passes "Shop" as the module, "Open" as the function
            // and a span holding just the 5. That span is a view of args, not a copy, so it must
            // not be kept after the call.
            auto results = callMethod(Engine::ValueConvert<std::string>::From(args[0]),
                                      Engine::ValueConvert<std::string>::From(args[1]), args.subspan(2));
            // An absent result becomes a default Value, while a present but empty one becomes an
            // empty list, so the two cases stay distinct. The vector is moved out, as results is
            // local and ends here.
            return results ? Value(Engine::ValueList(std::move(*results))) : Value();
        },
        true);
    auto c = b.Class<UtilScript>("Util");
    // The file functions go through lambdas because Util itself takes whatever path it is given;
    // binding their addresses directly would skip the folder rule for scripts. The three that read
    // use Readable, CreateFolder uses Writable. LogFile needs no such step, since it builds its
    // own path. Child, Peer and AddChild are entered twice, each cast choosing one overload.
    c.StaticMethod("Int", &Util::Int)
        .StaticMethod("Float", &Util::Float)
        .StaticMethod("Long", &Util::Long)
        .StaticMethod("RandomInt", &Util::RandomInt)
        .StaticMethod("Range", &Util::Range)
        .StaticMethod("Random", &Util::Random)
        .StaticMethod("Uid", &Util::Uid)
        .StaticMethod("PadLeft", &Util::PadLeft)
        .StaticMethod("PadRight", &Util::PadRight)
        .StaticMethod("GetTime", &Util::GetTime)
        .StaticMethod("Distance", &Util::Distance)
        .StaticMethod("md5", &Util::md5)
        // A script's paths stay in the game's folders (engine/core/ScriptFolders.h).
        .StaticMethod("md5file",
                      [](Text path) { return Util::md5file(Engine::ScriptFolders::Readable(path, "md5file")); })
        .StaticMethod("filesize",
                      [](Text path) { return Util::filesize(Engine::ScriptFolders::Readable(path, "filesize")); })
        .StaticMethod("GetFileText",
                      [](Text path) { return Util::GetFileText(Engine::ScriptFolders::Readable(path, "GetFileText")); })
        .StaticMethod("CreateFolder",
                      [](Text path) { Util::CreateFolder(Engine::ScriptFolders::Writable(path, "CreateFolder")); })
        .StaticProperty("NetAvailable", &Util::NetAvailable)
        .StaticProperty("IsWifi", &Util::IsWifi)
        .StaticMethod("Child", static_cast<Ref<GameObject> (*)(GoRef, Text)>(&Util::Child))
        .StaticMethod("Child", static_cast<Ref<GameObject> (*)(TRef, Text)>(&Util::Child))
        .StaticMethod("GetChild", &Util::GetChild)
        .StaticMethod("Peer", static_cast<Ref<GameObject> (*)(GoRef, Text)>(&Util::Peer))
        .StaticMethod("Peer", static_cast<Ref<GameObject> (*)(TRef, Text)>(&Util::Peer))
        .StaticMethod("FindGameObject", &Util::FindGameObject)
        .StaticMethod("AddChild", static_cast<Ref<GameObject> (*)(TRef, GoRef)>(&Util::AddChild))
        .StaticMethod("AddChild",
                      static_cast<Ref<GameObject> (*)(TRef, const Engine::ObjectTemplate&)>(&Util::AddChild))
        .StaticMethod("Instance", &Util::Instance)
        .StaticMethod("ClearChild", &Util::ClearChild)
        .StaticMethod("DestroyAllChild", &Util::DestroyAllChild)
        .StaticMethod("DestroyDelay", &Util::DestroyDelay)
        .StaticMethod("AddAudioListener", &Util::AddAudioListener)
        .StaticMethod("AddAudioSource", &Util::AddAudioSource)
        .StaticMethod("Log", &Util::Log)
        .StaticMethod("LogWarning", &Util::LogWarning)
        .StaticMethod("LogError", &Util::LogError)
        .StaticMethod("LogFile", &Util::LogFile)
        .StaticMethod("ClearMemory", calls.clearMemory);
    // Takes the same builder by reference, so the placement, tween and event members join the ones
    // above on one class table.
    BindUI(c);
}

}  // namespace Quarzel
