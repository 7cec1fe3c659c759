// The script surface of the core engine beyond what the type registry declares: fast paths for the hot
// members of scene objects and transforms, the functions that need overloads by type (components by name
// or by Type), and the static engine classes. Everything else of these classes comes from the registry.
#include <map>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaHeapSnapshot.h"
#include "engine/lua/ScriptType.h"
#include "engine/lua/ScriptWebRequest.h"
#include "engine/types/Template.h"

namespace Engine {

using namespace LuaDetail;

namespace {

const TypeRegistry& Types() {
    return TypeRegistry::Global();
}

// Reduces a Type object to its full name, so the overloads that take a Type end in the same
// look-up by name as those that take a string. A null Type becomes an error here, before it is
// dereferenced.
std::string TypeNameOf(const Ref<ScriptType>& type) {
    if (!type) throw Error("the type is null");
    return type->FullName();
}

// Walks the tree depth first, an object's own components before those below it and children in
// their stored order: with B and C under A, and D under B, the order is A, B, D, C. Without
// includeInactive the walk turns back at an object that is not active in the hierarchy and skips
// everything under it, so starting on an inactive object gives nothing. The recursion appends to
// one shared list and never clears it.
void CollectInChildren(const GameObject& go, std::string_view type, bool includeInactive,
                       std::vector<Ref<Component>>& out) {
    if (!includeInactive && !go.activeInHierarchy()) return;
    for (auto& c : Types().GetComponents(go, type)) out.push_back(c);
    // Empty child slots are passed over, and so is a destroyed child together with whatever is
    // still under it.
    for (const auto& child : go.transform()->children())
        if (child && !child->IsDestroyed()) CollectInChildren(*child, type, includeInactive, out);
}

std::vector<Ref<Component>> InChildren(const GameObject& go, std::string_view type, bool includeInactive) {
    std::vector<Ref<Component>> out;
    CollectInChildren(go, type, includeInactive, out);
    return out;
}

// Takes the first hit in the walk's order, so a component on go itself comes before one on a
// child. The whole subtree is gathered before the front is taken, so a near match costs as much as
// a far one. The result is a null Ref when nothing matches.
Ref<Component> FirstInChildren(const GameObject& go, std::string_view type, bool includeInactive) {
    auto all = InChildren(go, type, includeInactive);
    return all.empty() ? Ref<Component>() : all.front();
}

// Gives the game object behind a component, for calls that need one to work on. A component
// without an object is an error that names the component's type. The result is a plain reference
// that keeps nothing alive, so use it within the call and do not store it.
GameObject& OwnerOf(const Component& c) {
    Ref<GameObject> go = c.gameObject();
    if (!go) throw Error(std::string("the ") + c.TypeName() + " is not attached to a game object");
    return *go;
}

// The component look-ups, by type name or by Type, for GameObject and Component alike.
template <class C, class Self>
void ComponentLookups(LuaClassBuilder<C>& b, Self self) {
    // self turns the bound object into the game object to search: itself for a GameObject, its
    // owner for a Component. The forms taking a Type go through TypeNameOf and then do what the
    // string forms do. The InChildren forms without a flag pass false and so leave out inactive
    // objects; the forms with includeInactive take the type by name.
    b.Method("GetComponent",
             [self](C& c, std::string_view type) { return Types().GetComponent(self(c), type); })
        .Method("GetComponent",
                [self](C& c, const Ref<ScriptType>& type) {
                    return Types().GetComponent(self(c), TypeNameOf(type));
                })
        .Method("GetComponents",
                [self](C& c, std::string_view type) { return Types().GetComponents(self(c), type); })
        .Method("GetComponents",
                [self](C& c, const Ref<ScriptType>& type) {
                    return Types().GetComponents(self(c), TypeNameOf(type));
                })
        .Method("GetComponentInChildren",
                [self](C& c, std::string_view type) { return FirstInChildren(self(c), type, false); })
        .Method("GetComponentInChildren",
                [self](C& c, const Ref<ScriptType>& type) {
                    return FirstInChildren(self(c), TypeNameOf(type), false);
                })
        .Method("GetComponentInChildren",
                [self](C& c, std::string_view type, bool includeInactive) {
                    return FirstInChildren(self(c), type, includeInactive);
                })
        .Method("GetComponentsInChildren",
                [self](C& c, std::string_view type) { return InChildren(self(c), type, false); })
        .Method("GetComponentsInChildren",
                [self](C& c, const Ref<ScriptType>& type) {
                    return InChildren(self(c), TypeNameOf(type), false);
                })
        .Method("GetComponentsInChildren", [self](C& c, std::string_view type, bool includeInactive) {
            return InChildren(self(c), type, includeInactive);
        });
}

// Debug.Log(value) and friends: Lua's tostring runs first in this plain frame, then the log line.
template <LogLevel Level>
int DebugLogInner(lua_State* L, CallError& err) noexcept {
    // This function is noexcept, so the work that may throw runs inside Guarded, with err to carry
    // a failure back to DebugLog. The text is the tostring result left on top of the stack. It is
    // passed with its length, so the view also covers bytes after an embedded zero, and a result
    // that is neither string nor number is logged as empty text.
    return Guarded(err, [&] {
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        Log::Write(Level, std::string_view(text ? text : "", len));
        return 0;
    });
}

template <LogLevel Level>
int DebugLog(lua_State* L) {
    // Leaves exactly one argument: extra ones are dropped and a missing one becomes nil, so with
    // the standard tostring a bare Debug.Log() logs "nil".
    lua_settop(L, 1);
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, 1);
    // tostring can run a script's __tostring and raise a Lua error, which may leave this function
    // by a long jump. It is called before any C++ work starts, while no object here has a
    // destructor that such a jump would skip. Keep objects like std::string out of this frame.
    lua_call(L, 1, 1);
    CallError err;
    err.failed = false;
    // The C++ work gets a frame of its own and reports failure as data in err. The error is passed
    // on to Lua only after that frame has ended and its objects are gone.
    RunInner(L, &DebugLogInner<Level>, err);
    if (err.failed) RaiseCallError(L, err);
    return 0;
}

// Copies a script's table of form fields into a map ordered by name. A missing argument or nil
// gives an empty map; another value that is not a table is an error. For example {user = "a",
// level = 3} gives level "3" and user "a", while {"a", "b"} is refused because its keys are the
// numbers 1 and 2.
std::map<std::string, std::string> FormFields(LuaSlot fields) {
    std::map<std::string, std::string> out;
    if (lua_isnoneornil(fields.L, fields.index)) return out;
    if (lua_type(fields.L, fields.index) != LUA_TTABLE) throw Error("form fields expected as a table");
    lua_State* L = fields.L;
    // The nil key starts the walk. From here on keys and values lie on the stack above the table,
    // so fields.index has to count from the bottom: a negative index would name another slot after
    // this push.
    lua_pushnil(L);
    while (lua_next(L, fields.index)) {
        if (lua_type(L, -2) != LUA_TSTRING ||
            (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)) {
            // Key and value come off before the throw, which leaves the stack as it was on entry.
            lua_pop(L, 2);
            throw Error("form fields must map names to strings or numbers");
        }
        // Copies first: lua_tolstring would turn a numeric value into a string in place, confusing lua_next
        // only for keys, which are strings here.
        std::string name = lua_tostring(L, -2);
        std::string value = lua_tostring(L, -1);
        out[std::move(name)] = std::move(value);
        // Only the value is removed. The key has to stay on top, as lua_next uses it to find the
        // next pair and takes it off itself.
        lua_pop(L, 1);
    }
    return out;
}

// Binds the scene classes from Object down to RectTransform. A name registered more than once is a
// set of overloads that differ in the number or types of their arguments. Lambdas serve where a
// bare member pointer will not do: a pointer carries no default arguments and cannot by itself say
// which of several overloads is meant.
void CoreClasses(LuaBindings& b) {
    b.Class<Object>("Object")
        .Property("name", &Object::name, [](Object& o, std::string name) { o.SetName(std::move(name)); })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .StaticMethod("Destroy",
                      [](const Ref<Object>& o) {
                          // The check has to come first. Its result is not used, so it can refuse
                          // only by throwing, and that leaves the lambda before anything is
                          // destroyed. The delayed and the immediate form below keep the same
                          // order.
                          Object::CheckScriptMayDestroy(o.Shared());
                          Object::Destroy(o.Shared());
                      })
        .StaticMethod("Destroy",
                      [](const Ref<Object>& o, float delay) {
                          Object::CheckScriptMayDestroy(o.Shared());
                          // The check is made when the script calls, not when the delay runs out.
                          Object::Destroy(o.Shared(), delay);
                      })
        .StaticMethod("DestroyImmediate",
                      [](const Ref<Object>& o) {
                          Object::CheckScriptMayDestroy(o.Shared());
                          Object::DestroyImmediate(o.Shared());
                      })
        .StaticMethod("DontDestroyOnLoad",
                      [](const Ref<Object>& o) { Object::DontDestroyOnLoad(o.Shared()); })
        .StaticMethod("Instantiate",
                      [](const Ref<GameObject>& original) { return GameObject::Instantiate(original); })
        .StaticMethod("Instantiate",
                      [](const Ref<GameObject>& original, const Ref<Transform>& parent) {
                          return GameObject::Instantiate(original, parent);
                      })
        .StaticMethod(
            "Instantiate",
            [](const Ref<GameObject>& original, const Ref<Transform>& parent, bool worldPositionStays) {
                return GameObject::Instantiate(original, parent, worldPositionStays);
            })
        .StaticMethod("Instantiate",
                      [](const Ref<ObjectTemplate>& t) {
                          // The template is dereferenced on the next line, so null has to be
                          // caught here and turned into an error that names the call.
                          if (!t) throw Error("Instantiate: the template is null");
                          return t->Instantiate();
                      })
        .StaticMethod("Instantiate", [](const Ref<ObjectTemplate>& t, const Ref<Transform>& parent) {
            if (!t) throw Error("Instantiate: the template is null");
            return t->Instantiate(parent);
        });

    // A component's name is its object's.
    auto component =
        b.Class<Component>("Component")
            .Property("name", &Component::objectName,
                      [](Component& c, std::string name) { OwnerOf(c).SetName(std::move(name)); })
            .Property("gameObject", &Component::gameObject)
            .Property("transform", &Component::transform);
    // A component's look-ups start at its object, so their results can include the component
    // itself. On a component without an object they throw through OwnerOf.
    ComponentLookups(component, [](Component& c) -> GameObject& { return OwnerOf(c); });

    b.Class<Behaviour>("Behaviour")
        .Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled);

    b.Class<MonoBehaviour>("MonoBehaviour")
        .Method("StopAllCoroutines", &MonoBehaviour::StopAllCoroutines)
        .Method("CancelInvoke", [](MonoBehaviour& m) { m.CancelInvoke(); })
        .Method("CancelInvoke", [](MonoBehaviour& m, const std::string& name) { m.CancelInvoke(name); })
        .Method("IsInvoking", [](const MonoBehaviour& m) { return m.IsInvoking(); })
        .Method("IsInvoking",
                [](const MonoBehaviour& m, const std::string& name) { return m.IsInvoking(name); });

    // Both constructors go through GameObject::Create, with or without a name. Writing activeSelf
    // calls the same SetActive as the method does, while activeInHierarchy has no setter and is
    // read only for scripts.
    auto gameObject =
        b.Class<GameObject>("GameObject")
            .Constructor([] { return GameObject::Create(); })
            .Constructor([](std::string name) { return GameObject::Create(std::move(name)); })
            .StaticMethod("Find", [](std::string_view path) { return GameObject::Find(path); })
            .StaticMethod("CreateUI", [](std::string name) { return GameObject::CreateUI(std::move(name)); })
            .Property("activeSelf", &GameObject::activeSelf, &GameObject::SetActive)
            .Property("activeInHierarchy", &GameObject::activeInHierarchy)
            .Property("transform", &GameObject::transform)
            .Method("SetActive", &GameObject::SetActive)
            .Method("AddComponent",
                    [](GameObject& go, std::string_view type) { return Types().AddComponent(go, type); })
            .Method("AddComponent", [](GameObject& go, const Ref<ScriptType>& type) {
                // A null Type throws in TypeNameOf before AddComponent is entered, so the object
                // is left unchanged.
                return Types().AddComponent(go, TypeNameOf(type));
            });
    // A game object is its own starting point, so this self needs no owner check.
    ComponentLookups(gameObject, [](GameObject& go) -> GameObject& { return go; });

    using RefT = const Ref<Transform>&;
    // Assigning parent and calling SetParent with one argument both keep the world placement; only
    // the two-argument form lets a script choose. Take a child at local (1,0,0) under an
    // unrotated, unscaled root at (5,0,0): setting parent to nil leaves it at world (6,0,0), while
    // SetParent(nil, false) keeps the local (1,0,0), which is then its world position too.
    // localPosition is virtual and a member pointer still dispatches virtually, so on a
    // RectTransform these entries reach its anchor-based versions.
    b.Class<Transform>("Transform")
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("parent", &Transform::parent, [](Transform& t, RefT p) { t.SetParent(p, true); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Method("Find", &Transform::Find)
        .Method("GetChild", &Transform::GetChild)
        .Method("SetParent", [](Transform& t, RefT p) { t.SetParent(p, true); })
        .Method("SetParent", &Transform::SetParent)
        .Method("IsChildOf", &Transform::IsChildOf)
        .Method("DetachChildren", &Transform::DetachChildren)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("Translate", &Transform::Translate)
        .Method("Rotate", &Transform::Rotate);

    b.Class<RectTransform>("RectTransform")
        .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Method("GetWorldCorners", [](const RectTransform& r) {
            // The C++ method fills an array supplied by its caller, a shape that does not suit a
            // script call. The four corners are copied into a vector and returned by value, since
            // the local array ends with the lambda.
            Vector3 corners[4];
            r.GetWorldCorners(corners);
            return std::vector<Vector3>(corners, corners + 4);
        });
}

// Binds the engine classes that scripts use without an instance. A property given only a getter is
// read only: in Time just timeScale can be written, in Screen just sleepTimeout, in Application
// just targetFrameRate. The screen size is changed through SetResolution, not by assigning width
// or height.
void StaticClasses(LuaBindings& b) {
    b.StaticClass("Engine.Time")
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("time", &Time::time)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
        .StaticProperty("frameCount", &Time::frameCount);

    b.StaticClass("Engine.Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("dpi", &Screen::dpi)
        .StaticProperty("sleepTimeout", &Screen::sleepTimeout, &Screen::SetSleepTimeout)
        .StaticMethod("SetResolution", [](int w, int h) { Screen::SetSize(w, h); });

    b.StaticClass("Engine.Application")
        .StaticProperty("streamingAssetsPath", &Application::streamingAssetsPath)
        .StaticProperty("persistentDataPath", &Application::persistentDataPath)
        .StaticProperty("dataPath", &Application::dataPath)
        .StaticProperty("targetFrameRate", &Application::targetFrameRate, &Application::SetTargetFrameRate)
        .StaticProperty("platform", &Application::platform)
        .StaticProperty("isMobilePlatform", &Application::isMobilePlatform)
        .StaticProperty("version", &Application::version)
        .StaticProperty("internetReachability", &Application::internetReachability)
        .StaticMethod("OpenURL", &Application::OpenURL)
        .StaticMethod("Quit", &Application::Quit);

    // Each getter is registered twice. The lambda takes the key alone and leaves the rest to the
    // C++ function's own short form; the member pointer exposes the full parameter list, so a
    // script may write GetInt("level") or give the second argument as well.
    b.StaticClass("Engine.PlayerPrefs")
        .StaticMethod("GetString", [](const std::string& key) { return PlayerPrefs::GetString(key); })
        .StaticMethod("GetString", &PlayerPrefs::GetString)
        .StaticMethod("SetString", &PlayerPrefs::SetString)
        .StaticMethod("GetInt", [](const std::string& key) { return PlayerPrefs::GetInt(key); })
        .StaticMethod("GetInt", &PlayerPrefs::GetInt)
        .StaticMethod("SetInt", &PlayerPrefs::SetInt)
        .StaticMethod("GetFloat", [](const std::string& key) { return PlayerPrefs::GetFloat(key); })
        .StaticMethod("GetFloat", &PlayerPrefs::GetFloat)
        .StaticMethod("SetFloat", &PlayerPrefs::SetFloat)
        .StaticMethod("HasKey", &PlayerPrefs::HasKey)
        .StaticMethod("DeleteKey", &PlayerPrefs::DeleteKey)
        .StaticMethod("DeleteAll", &PlayerPrefs::DeleteAll)
        .StaticMethod("Save", &PlayerPrefs::Save);

    // Raw entries receive the Lua state itself in place of converted arguments, which DebugLog
    // needs to accept a value of any type. The level is a template argument because a plain Lua
    // function has no parameter to carry it; each level is thus a function of its own.
    b.StaticClass("Engine.Debug")
        .Raw("Log", &DebugLog<LogLevel::Info>, true)
        .Raw("LogWarning", &DebugLog<LogLevel::Warning>, true)
        .Raw("LogError", &DebugLog<LogLevel::Error>, true)
        .Raw("HeapSnapshot", &LuaHeapSnapshot::ScriptSnapshot, true);
}

// Binds the classes made for scripts. A Type obtained from GetType is what the Ref<ScriptType>
// overloads of GetComponent and AddComponent accept; they turn it back into its full name for the
// registry.
void RuntimeClasses(LuaBindings& b) {
    b.ObjectClass<ScriptType>("Engine.Type", "Object")
        .StaticMethod("GetType", [](std::string_view name) { return ScriptType::Find(name); })
        .Property("Name", &ScriptType::Name)
        .Property("FullName", &ScriptType::FullName)
        .Property("BaseType", &ScriptType::BaseType)
        .Property("IsComponent", &ScriptType::IsComponent)
        .Method("IsSubclassOf", &ScriptType::IsSubclassOf);

    // Post takes its fields as a raw stack slot, so FormFields does the type checks. It runs
    // before ScriptWebRequest::Post is entered, so a malformed table throws before that call is
    // made. The state of a request is exposed through getters alone; a script acts on it only with
    // Dispose.
    b.ObjectClass<ScriptWebRequest>("Engine.WebRequest", "Object")
        .StaticMethod("Get", &ScriptWebRequest::Get)
        .StaticMethod("Post", [](const std::string& url,
                                 LuaSlot fields) { return ScriptWebRequest::Post(url, FormFields(fields)); })
        .Property("isDone", &ScriptWebRequest::isDone)
        .Property("progress", &ScriptWebRequest::progress)
        .Property("downloadedBytes", &ScriptWebRequest::downloadedBytes)
        .Property("responseCode", &ScriptWebRequest::responseCode)
        .Property("error", &ScriptWebRequest::error)
        .Property("isNetworkError", &ScriptWebRequest::isNetworkError)
        .Property("isHttpError", &ScriptWebRequest::isHttpError)
        .Property("text", &ScriptWebRequest::text)
        .Property("url", &ScriptWebRequest::url)
        .Method("Dispose", &ScriptWebRequest::Dispose);
}

// Declares the callback kinds by namespace and name, each with a text giving the arguments and
// result of its function. A kind whose text has no arrow has no result. The table holds those in
// the Engine namespace; the UI and Tweening ones are added after it.
void CallbackKinds(LuaBindings& b) {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"Callback", "fn()"},
        {"EventCallback", "fn()"},
        {"CallbackInt", "fn(integer)"},
        {"CallbackBool", "fn(boolean)"},
        {"CallbackString", "fn(string)"},
        {"CallbackOperation", "fn(operation)"},
        {"CallbackGameObject", "fn(GameObject)"},
        {"PredicateInt", "fn(integer) → boolean"},
        {"ComparisonInt", "fn(integer, integer) → integer"},
        {"FuncInt", "fn(integer) → integer"},
        {"FuncBool", "fn() → boolean"},
    };
    for (const auto& [kind, calls] : kKinds) b.AddCallbackKind("Engine", kind, calls);
    b.AddCallbackKind("Engine.UI", "InputFieldValidation", "fn(text, index, character) → character");
    b.AddCallbackKind("Engine.Tweening", "TweenCallback", "fn()");
    // Two kinds come from each of the 14 value types, 28 in all. "Float" gives FloatGetter with
    // "fn() → Float" and FloatSetter with "fn(Float)", so a new value type needs only its name in
    // this list.
    for (const char* type : {"Float", "Double", "Int", "UInt", "Long", "ULong", "String", "Vector2",
                             "Vector3", "Vector4", "Quaternion", "Color", "Rect", "RectOffset"}) {
        b.AddCallbackKind("Engine.Tweening", std::string(type) + "Getter", std::string("fn() → ") + type);
        b.AddCallbackKind("Engine.Tweening", std::string(type) + "Setter", std::string("fn(") + type + ")");
    }
}

}  // namespace

// The entry point of these bindings: it sets up the namespace mapping and the queued names, then
// runs the four groups above on the same LuaBindings object.
void RegisterCoreLuaBindings(LuaBindings& b) {
    // The host's own classes have no namespace of their own in scripts.
    b.MapNamespace("Quarzel", "");
    // These twelve classes are queued by name alone, and none of them is bound by the groups
    // called below. A class that gets fast paths here belongs in CoreClasses instead.
    for (const char* lazy : {"MeshRenderer", "BoxCollider", "MeshCollider", "SphereCollider",
                             "CapsuleCollider", "CharacterController", "Animation", "AnimationClip",
                             "AnimationState", "SkinWeights", "RenderTexture", "Rigidbody"})
        b.QueueLazy(lazy);
    CoreClasses(b);
    StaticClasses(b);
    RuntimeClasses(b);
    CallbackKinds(b);
}

}  // namespace Engine
