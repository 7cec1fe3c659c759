#pragma once
// The host's static utility library: conversions, random numbers, time stamps, hashing and files, network
// state, scene-object look-ups and clones, and logging. Stateless; main thread only. Every public member is
// also bound for the scripts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/lua/LuaCallback.h"
#include "engine/math/Math.h"
#include "engine/types/Value.h"

namespace Engine {
class LuaBindings;
class ObjectTemplate;
class TypeRegistry;
namespace Tweening {
class Tweener;
}
}  // namespace Engine

namespace Quarzel {

using Engine::Component;
using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Value;

class Util {
public:
    // Conversions: nil gives 0; numbers round to the nearest integer, halves to even; text is parsed as a
    // decimal integer. Bad text or a value out of range throws.
    static int32_t Int(const Value& o);
    static int64_t Long(const Value& o);
    // The value as a float, rounded to 2 decimals (halves to even).
    static float Float(const Value& o);

    static int32_t RandomInt(int32_t min, int32_t max);
    static int32_t Range(int32_t min, int32_t max) { return RandomInt(min, max); }
    static float Random(float min, float max);

    // The part after the last "_"; the whole text without one.
    static std::string Uid(const std::string& uid);
    // Pads to a total of le characters (counted as text characters, not bytes) with the first character of pa.
    static std::string PadLeft(const std::string& s, const std::string& pa, int32_t le);
    static std::string PadRight(const std::string& s, const std::string& pa, int32_t le);
    // Milliseconds since 1970-01-01 UTC.
    static int64_t GetTime();
    static float Distance(Engine::Vector3 start, Engine::Vector3 end);

    static std::string md5(const std::string& source);
    // Throws Engine::Error("md5file() fail, error:" + reason).
    static std::string md5file(const std::string& file);
    static int64_t filesize(const std::string& file);
    static std::string GetFileText(const std::string& path);
    static void CreateFolder(const std::string& path);

    static bool NetAvailable();
    static bool IsWifi();

    static Ref<GameObject> Child(const Ref<GameObject>& go, const std::string& subnode);
    static Ref<GameObject> Child(const Ref<Transform>& go, const std::string& subnode);
    static Ref<GameObject> GetChild(const Ref<GameObject>& go, const std::string& subnode) { return Child(go, subnode); }
    static Ref<GameObject> Peer(const Ref<GameObject>& go, const std::string& subnode);
    static Ref<GameObject> Peer(const Ref<Transform>& go, const std::string& subnode);
    static Ref<GameObject> FindGameObject(const std::string& name);

    template <class T>
    static Ref<T> Get(const Ref<GameObject>& go, const std::string& subnode) {
        if (!go) return nullptr;
        auto t = go->transform()->Find(subnode);
        return t ? t->gameObjectRaw()->GetComponent<T>() : Ref<T>();
    }
    template <class T>
    static Ref<T> Get(const Ref<Transform>& go, const std::string& subnode) {
        return go ? Get<T>(go->gameObject(), subnode) : Ref<T>();
    }
    template <class T>
    static Ref<T> Get(const Ref<Component>& go, const std::string& subnode) {
        return go ? Get<T>(go->gameObject(), subnode) : Ref<T>();
    }
    // Destroys every T on go (at the end of the frame) and adds a fresh one.
    template <class T>
    static Ref<T> Add(const Ref<GameObject>& go) {
        if (!go) return nullptr;
        for (auto& old : go->GetComponents<T>()) Engine::Object::Destroy(old.Shared());
        return go->AddComponent<T>();
    }
    template <class T>
    static Ref<T> Add(const Ref<Transform>& go) {
        return Add<T>(go->gameObject());
    }

    // Clones the template under parent, then gives the clone the template's local scale and position.
    static Ref<GameObject> AddChild(const Ref<Transform>& parent, const Ref<GameObject>& prefab);
    static Ref<GameObject> AddChild(const Ref<Transform>& parent, const Engine::ObjectTemplate& prefab);
    template <class T, class P>
    static Ref<T> AddChild(const Ref<Transform>& parent, const P& prefab) {
        auto clone = AddChild(parent, prefab);
        return clone ? clone->template GetComponent<T>() : Ref<T>();
    }
    static Ref<GameObject> Instance(const Ref<GameObject>& obj);
    // Destroy every child's object (deferred, so the walk sees an unchanged list): last to first.
    static void ClearChild(const Ref<Transform>& go);
    // The same, first to last, the count read once.
    static void DestroyAllChild(const Ref<GameObject>& obj);
    static void DestroyDelay(const Ref<GameObject>& obj, float time);
    static Ref<Component> AddAudioListener(const Ref<GameObject>& go);
    static Ref<Component> AddAudioSource(const Ref<GameObject>& go);

    // Logging: Log stamps the local date and time ("MM/dd/yyyy HH:mm:ss: text"); warnings and errors go
    // unchanged. LogFile appends a line to the writable data folder's "/log.txt", starting it afresh at 2 MiB.
    static void Log(const std::string& str);
    static void LogWarning(const std::string& str);
    static void LogError(const std::string& str);
    static void LogFile(const std::string& str);
    static constexpr int64_t LogFileLimit = 2097152;

    // (Util.CallMethod and Util.ClearMemory of the script surface are the Lua host's: scripting/ScriptCall.h.)

    // Placement and UI properties (UtilUI.cpp). All are null-safe: a null object, or a missing component
    // the call needs, makes it do nothing. Pivot and anchors are clamped to 0..1.
    static void SetParent(const Ref<GameObject>& _child, const Ref<GameObject>& _father);
    static void SetUIParent(const Ref<GameObject>& _child, const Ref<GameObject>& _father);
    static void SetPosition(const Ref<GameObject>& _child, float _x, float _y, float _z);
    static void SetLocalPosition(const Ref<GameObject>& _child, float _x, float _y, float _z);
    static void SetEulerAngles(const Ref<GameObject>& _child, float _x, float _y, float _z);
    static void SetLocalEulerAngles(const Ref<GameObject>& _child, float _x, float _y, float _z);
    static void SetLocalScale(const Ref<GameObject>& _child, float _x, float _y, float _z);
    static void SetUIAnchoredPosition3D(const Ref<GameObject>& _child, float _x, float _y, float _z);
    static void SetUIAnchorPos(const Ref<GameObject>& _child, float _x, float _y);
    static void SetUISize(const Ref<GameObject>& _child, float _x, float _y);
    static void SetUIPivot(const Ref<GameObject>& _child, float _x, float _y);
    static void SetUIAnchorMax(const Ref<GameObject>& _child, float _x, float _y);
    static void SetUIAnchorMin(const Ref<GameObject>& _child, float _x, float _y);
    // Each channel above 1 is read as 0..255, each other one as 0..1.
    static void SetColor(const Ref<GameObject>& _child, float _r, float _g, float _b, float _a);
    // A filled image gets the fill amount; any other image the width _width x _current.
    static void SetUIProgress(const Ref<GameObject>& _child, float _current, int32_t _width);
    static void SetText(const Ref<GameObject>& _go, const std::string& _s);
    static void SetCanvasSortingOrder(const Ref<GameObject>& _go, int32_t _order);
    // Degrees (0..180) between _base and the direction from _start to _end; 0 for no direction.
    static float Angle(Engine::Vector3 _base, Engine::Vector3 _start, Engine::Vector3 _end);

    // Tweens: each starts at once and throws Engine::Error for a null object or a missing component.
    static void FastShake(const Ref<GameObject>& _go, float _time);
    static void ChangeAlpha(const Ref<GameObject>& _go, float _a, float _time, Engine::LuaTweenCallback _end);
    static void AlphaTo(const Ref<GameObject>& _go, float _x, float _time);
    // _end runs when the move completes.
    static std::shared_ptr<Engine::Tweening::Tweener> MoveTo(const Ref<GameObject>& _go, float _x, float _y,
                                                             float _z, float _time, Engine::LuaAction _end);
    static void MoveToWorld(const Ref<GameObject>& _go, float _x, float _y, float _z, float _time, int32_t _e);
    // The glide's duration: distance / _speed; 0 (and no tween) when either object is null. Throws for a
    // speed of 0 or less.
    static float MoveToBySpeed(const Ref<GameObject>& _go, const Ref<GameObject>& _target, float _speed);
    static void ScaleTo(const Ref<GameObject>& _go, float _x, float _y, float _z, float _time,
                        Engine::LuaTweenCallback _end);
    static void RotateTo(const Ref<GameObject>& _go, float _x, float _y, float _z, float _time);
    static void SortingOrderTo(const Ref<GameObject>& _go, int32_t _x, float _time);
    static void MoveToNumber(Engine::LuaCallback<int()> _get, Engine::LuaCallback<void(int)> _set, int32_t _end,
                             float _time);

    // Connects func to the value change of the slider, else the toggle, else the input field and the
    // scroll view on go: func(control, id, value). Every call adds a connection.
    static void AddChangeEvent(const Ref<GameObject>& go, int32_t id, const std::shared_ptr<Engine::LuaFunction>& func);
    // The same for the object of a transform or any other component.
    static void AddChangeEvent(const Ref<Component>& com, int32_t id, const std::shared_ptr<Engine::LuaFunction>& func);
    // func(input field, text) each time editing of go's input field ends.
    static void AddEditEndEvent(const Ref<GameObject>& go, const std::shared_ptr<Engine::LuaFunction>& func);

    // What Util.CallMethod and Util.ClearMemory run. Both call into the scripts, which sit above util/, so
    // their implementation (scripting/ScriptCall.h) is handed in by the composition root; the declaration
    // stays here with the rest of Util's surface.
    struct ScriptCalls {
        std::optional<std::vector<Value>> (*callMethod)(const std::string& module, const std::string& func,
                                                        std::span<const Value> args);
        void (*clearMemory)();
    };
    // The script surface (UtilBind.cpp): every public member above, the UI helpers included.
    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b, const ScriptCalls& calls);
};

}  // namespace Quarzel
