// Fast paths for what scripts reach beyond the core object model. Each class's members are declared in
// the registry next to the class; what is listed here needs the Lua side: script functions as listeners
// and callbacks, objects that only scripts hold (event objects, tweens, the facade), and static classes.
#include "engine/lua/EngineBindings.h"

#include "engine/core/Transform.h"
#include "engine/lua/ScriptControlEvent.h"
#include "engine/lua/ScriptFacade.h"
#include "engine/lua/ScriptTween.h"
#include "engine/lua/ScriptType.h"
#include "engine/tween/Shortcuts.h"
#include "engine/types/Resources.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Input.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace Engine {

namespace {

using namespace UI;
using Tweening::Ease;
using Tweening::LoopType;
using EventPtr = std::shared_ptr<ScriptControlEvent>;
using FnPtr = std::shared_ptr<LuaFunction>;

// Builds the getter that exposes a control's event as a script property. The argument types are
// deduced from the member pointer, so the same helper serves events with different signatures.
template <class C, class... A>
auto EventOf(UI::Event<A...> C::*member) {
    // The lambda keeps only the member pointer, by value, and receives the control afresh on each
    // read, so one getter serves every instance of the class. The explicit return type makes the
    // result a shared pointer to an Object type, which LuaRet pushes as a script object.
    return [member](C& c) -> EventPtr { return ScriptControlEvent::Of(c, c.*member); };
}

// Declares the event object first, then hangs it on each control as a property. A script reads
// button.onClick, gets a ScriptControlEvent for that control and event, and adds or removes its
// functions on that object.
void ControlEvents(TypeRegistry& r, LuaBindings& b) {
    r.Class<ScriptControlEvent>("Engine.UI.ControlEvent").Base("Object");
    // The one-argument Invoke overloads are told apart by the scores in LuaArgs.h. Invoke(3)
    // scores 50 for float and 10 for string, so the float one wins; Invoke("3") fits only the
    // string one, and Invoke(true) only the bool one. A Vector3 is accepted for the Vector2
    // overload with score 50. For AddListener and RemoveListener a nil argument also matches and
    // arrives as a null FnPtr.
    b.Class<ScriptControlEvent>("Engine.UI.ControlEvent")
        .Method("AddListener", [](ScriptControlEvent& e, const FnPtr& fn) { e.AddListener(fn); })
        .Method("RemoveListener", [](ScriptControlEvent& e, const FnPtr& fn) { return e.RemoveListener(fn); })
        .Method("RemoveAllListeners", &ScriptControlEvent::RemoveAllListeners)
        .Method("GetListenerCount", &ScriptControlEvent::GetListenerCount)
        .Method("Invoke", [](ScriptControlEvent& e) { e.Invoke(); })
        .Method("Invoke", [](ScriptControlEvent& e, float v) { e.Invoke(v); })
        .Method("Invoke", [](ScriptControlEvent& e, bool v) { e.Invoke(v); })
        .Method("Invoke", [](ScriptControlEvent& e, const std::string& v) { e.Invoke(v); })
        .Method("Invoke", [](ScriptControlEvent& e, Vector2 v) { e.Invoke(v); });

    // Only bindings are added for the controls. Their types are not declared here, which is why
    // the UI types must already be in the registry when this runs.
    b.Class<Button>("Button").Property("onClick", EventOf(&Button::onClick));
    b.Class<Toggle>("Toggle").Property("onValueChanged", EventOf(&Toggle::onValueChanged));
    b.Class<Slider>("Slider").Property("onValueChanged", EventOf(&Slider::onValueChanged));
    b.Class<Scrollbar>("Scrollbar").Property("onValueChanged", EventOf(&Scrollbar::onValueChanged));
    b.Class<ScrollRect>("ScrollRect").Property("onValueChanged", EventOf(&ScrollRect::onValueChanged));
    b.Class<InputField>("InputField")
        .Property("onValueChanged", EventOf(&InputField::onValueChanged))
        .Property("onEndEdit", EventOf(&InputField::onEndEdit))
        .Property("onSubmit", EventOf(&InputField::onSubmit));
}

// --- tweens ---

using TweenPtr = std::shared_ptr<ScriptTween>;

// Takes over the caller's pointer and returns it as the base wrapper type. DOTween.To and
// DOTween.Sequence downcast this result without a check, so they depend on ScriptTween::Wrap
// making a ScriptTweener for a tweener and a ScriptSequence for a sequence.
TweenPtr Wrap(std::shared_ptr<Tweening::Tween> t) {
    return ScriptTween::Wrap(std::move(t));
}

// Turns a nil tween argument into a script error. Nil does match a shared_ptr parameter and
// arrives as a null pointer, so overload matching does not stop it. The sequence methods ignore
// the returned reference and call this for its check.
Tweening::Tween& Loose(const TweenPtr& t) {
    if (!t) throw Error("the tween is nil");
    return t->tween();
}

// Binds the tween wrappers, the DOTween entry points, the ease and loop names and the DO...
// shortcuts. Settings, listeners, Pause and Play hand back self() so that a script can chain them;
// Kill, Complete and Restart on a tween return nothing and so end a chain.
void TweenClasses(TypeRegistry& r, LuaBindings& b) {
    // The base is declared before the two classes that name it. Through this hierarchy a Tweener
    // or a Sequence can be passed wherever a Tween is expected, for example to Append.
    r.Class<ScriptTween>("Engine.Tweening.Tween").Base("Object");
    r.Class<ScriptTweener>("Engine.Tweening.Tweener").Base("Engine.Tweening.Tween");
    r.Class<ScriptSequence>("Engine.Tweening.Sequence").Base("Engine.Tweening.Tween");
    // Many of these lambdas use the comma operator: the call on the left runs first and its result
    // is dropped, then self() becomes the return value. Returning the library call itself would
    // give the script something other than the wrapper it is chaining on.
    b.Class<ScriptTween>("Engine.Tweening.Tween")
        .Method("SetEase", [](ScriptTween& t,
                              int ease) { return t.tween().SetEase(Tweening::EaseFromInt(ease)), t.self(); })
        .Method("SetEase",
                [](ScriptTween& t, int ease, float overshoot) {
                    // Eases travel as plain integers, the ones published under
                    // Engine.Tweening.Ease further down, so Ease.Linear arrives here as 1. The
                    // number of arguments decides between this overload and the one without
                    // overshoot.
                    t.tween().SetEase(Tweening::EaseFromInt(ease), overshoot);
                    return t.self();
                })
        .Method("SetDelay", [](ScriptTween& t, float s) { return t.tween().SetDelay(s), t.self(); })
        .Method("SetLoops", [](ScriptTween& t, int loops) { return t.tween().SetLoops(loops), t.self(); })
        .Method("SetLoops",
                [](ScriptTween& t, int loops, int type) {
                    // Just the value 1 selects Yoyo; every other number, 0 and 7 alike, falls back
                    // to Restart. The 1 has to agree with the LoopType enum registered below.
                    t.tween().SetLoops(loops, type == 1 ? LoopType::Yoyo : LoopType::Restart);
                    return t.self();
                })
        .Method("SetAutoKill", [](ScriptTween& t, bool on) { return t.tween().SetAutoKill(on), t.self(); })
        .Method("SetUpdate",
                [](ScriptTween& t, bool unscaled) { return t.tween().SetUpdate(unscaled), t.self(); })
        .Method("SetTarget",
                [](ScriptTween& t, const Ref<Object>& target) {
                    // The tween is given the target's instance id and not the object.
                    // DOTween.Kill(target) and DOKill pass the same kind of id, which is how they
                    // find it again. A nil or destroyed target tests false and is stored as 0.
                    t.tween().SetTarget(target ? target->GetInstanceID() : 0);
                    return t.self();
                })
        .Method("OnStart", [](ScriptTween& t,
                              LuaTweenCallback fn) { return t.tween().OnStart(fn.AsListener()), t.self(); })
        .Method("OnUpdate", [](ScriptTween& t,
                               LuaTweenCallback fn) { return t.tween().OnUpdate(fn.AsListener()), t.self(); })
        .Method("OnComplete",
                [](ScriptTween& t, LuaTweenCallback fn) {
                    return t.tween().OnComplete(fn.AsListener()), t.self();
                })
        .Method("Kill", [](ScriptTween& t) { t.tween().Kill(); })
        .Method("Kill", [](ScriptTween& t, bool complete) { t.tween().Kill(complete); })
        .Method("Complete", [](ScriptTween& t) { t.tween().Complete(); })
        .Method("Pause", [](ScriptTween& t) { return t.tween().Pause(), t.self(); })
        .Method("Play", [](ScriptTween& t) { return t.tween().Play(), t.self(); })
        .Method("Restart", [](ScriptTween& t) { t.tween().Restart(); })
        .Method("IsActive", [](ScriptTween& t) { return t.tween().IsActive(); })
        .Method("IsPlaying", [](ScriptTween& t) { return t.tween().IsPlaying(); })
        .Method("IsComplete", [](ScriptTween& t) { return t.tween().IsComplete(); })
        .Method("Duration", [](ScriptTween& t) { return t.tween().Duration(); })
        .Method("Delay", [](ScriptTween& t) { return t.tween().Delay(); })
        .Method("Loops", [](ScriptTween& t) { return t.tween().Loops(); });

    // SetRelative and From go through tweener(), so they are bound on the derived class and not on
    // Tween, where a sequence would inherit them.
    b.Class<ScriptTweener>("Engine.Tweening.Tweener")
        .Method("SetRelative", [](ScriptTweener& t) { return t.tweener().SetRelative(), t.self(); })
        .Method("SetRelative",
                [](ScriptTweener& t, bool on) { return t.tweener().SetRelative(on), t.self(); })
        .Method("From", [](ScriptTweener& t) { return t.tweener().From(), t.self(); })
        .Method("From", [](ScriptTweener& t, bool on) { return t.tweener().From(on), t.self(); });

    b.Class<ScriptSequence>("Engine.Tweening.Sequence")
        .Method("Append",
                [](ScriptSequence& s, const TweenPtr& t) {
                    // This must come before t->shared(), which would otherwise dereference a null
                    // pointer when the script passes nil. Join and Insert repeat the same step.
                    Loose(t);
                    // The sequence receives the underlying tween through shared(), not the
                    // script's wrapper around it.
                    return s.sequence().Append(t->shared()), s.self();
                })
        .Method("Join",
                [](ScriptSequence& s, const TweenPtr& t) {
                    Loose(t);
                    return s.sequence().Join(t->shared()), s.self();
                })
        .Method("Insert",
                [](ScriptSequence& s, float at, const TweenPtr& t) {
                    Loose(t);
                    return s.sequence().Insert(at, t->shared()), s.self();
                })
        .Method("AppendInterval",
                [](ScriptSequence& s, float sec) { return s.sequence().AppendInterval(sec), s.self(); })
        .Method("PrependInterval",
                [](ScriptSequence& s, float sec) { return s.sequence().PrependInterval(sec), s.self(); })
        .Method("AppendCallback",
                [](ScriptSequence& s, LuaTweenCallback fn) {
                    return s.sequence().AppendCallback(fn.AsListener()), s.self();
                })
        .Method("InsertCallback", [](ScriptSequence& s, float at, LuaTweenCallback fn) {
            return s.sequence().InsertCallback(at, fn.AsListener()), s.self();
        });

    // The library's entry points.
    b.StaticClass("Engine.Tweening.DOTween")
        .StaticMethod("To",
                      [](LuaCallback<float()> get, LuaCallback<void(float)> set, float end, float duration) {
                          // Nil matches a callback parameter, so missing functions have to be
                          // caught here, before a tween exists. The two To overloads look alike in
                          // their first two arguments and are separated by the end value: To(get,
                          // set, 5, 1) fits only the float one, while an end of {x=1, y=2, z=3}
                          // fits only the Vector3 one.
                          if (!get || !set) throw Error("DOTween.To: the getter and the setter are needed");
                          // The getter is captured by value because the tween calls it long after
                          // this binding has returned. The cast gives the result its precise type,
                          // so Tweener members such as From are known on it.
                          return std::static_pointer_cast<ScriptTweener>(Wrap(
                              Tweening::To<float>([get] { return get(); }, set.AsListener(), end, duration)));
                      })
        .StaticMethod(
            "To",
            [](LuaCallback<Vector3()> get, LuaCallback<void(Vector3)> set, Vector3 end, float duration) {
                if (!get || !set) throw Error("DOTween.To: the getter and the setter are needed");
                return std::static_pointer_cast<ScriptTweener>(
                    Wrap(Tweening::To<Vector3>([get] { return get(); }, set.AsListener(), end, duration)));
            })
        // Typed as what it makes, so a script's editor knows Append and Join.
        .StaticMethod("Sequence",
                      [] { return std::static_pointer_cast<ScriptSequence>(Wrap(Tweening::NewSequence())); })
        .StaticMethod("Kill",
                      [](const Ref<Object>& target) {
                          // A nil or destroyed target is answered with 0 and never reaches the
                          // manager. Its id would have to be sent as 0, which is also the id
                          // SetTarget(nil) gives to a tween.
                          return target ? Tweening::TweenManager::Kill(target->GetInstanceID()) : 0;
                      })
        .StaticMethod("Kill",
                      [](const Ref<Object>& target, bool complete) {
                          return target ? Tweening::TweenManager::Kill(target->GetInstanceID(), complete) : 0;
                      })
        .StaticMethod("KillAll", [] { return Tweening::TweenManager::KillAll(); })
        .StaticMethod("KillAll", [](bool complete) { return Tweening::TweenManager::KillAll(complete); })
        .StaticProperty("TotalPlayingTweens", [] { return Tweening::TweenManager::TotalPlayingTweens(); });

    // A name's position is its code: Unset is 0, Linear 1, InSine 2, and InOutFlash, the last, 35.
    // The order must follow the numbers EaseFromInt understands, since swapping two names would
    // silently give scripts the wrong curve.
    static const char* const kEaseNames[] = {
        "Unset",      "Linear",       "InSine",  "OutSine",  "InOutSine",  "InQuad",
        "OutQuad",    "InOutQuad",    "InCubic", "OutCubic", "InOutCubic", "InQuart",
        "OutQuart",   "InOutQuart",   "InQuint", "OutQuint", "InOutQuint", "InExpo",
        "OutExpo",    "InOutExpo",    "InCirc",  "OutCirc",  "InOutCirc",  "InElastic",
        "OutElastic", "InOutElastic", "InBack",  "OutBack",  "InOutBack",  "InBounce",
        "OutBounce",  "InOutBounce",  "Flash",   "InFlash",  "OutFlash",   "InOutFlash"};
    // Guards the length only: adding an ease to the library without a name here stops the build,
    // and the loop below cannot read past the table. It does not notice names in the wrong order.
    static_assert(std::size(kEaseNames) == Tweening::EASE_CODE_COUNT);
    std::vector<std::pair<std::string, int>> eases;
    for (int i = 0; i < Tweening::EASE_CODE_COUNT; ++i) eases.emplace_back(kEaseNames[i], i);
    b.Enum("Engine.Tweening.Ease", eases);
    // SetLoops compares its argument with 1 to choose Yoyo, so these numbers and that test change
    // together.
    b.Enum("Engine.Tweening.LoopType", {{"Restart", 0}, {"Yoyo", 1}});

    // The shortcuts, as members of the objects they animate.
    using TRef = const Ref<Transform>&;
    // A binding receives a bare Transform&, but the shortcuts take a Ref. shared_from_this
    // recovers the shared pointer that already owns the object, so no second owner count is
    // created; it requires that the object is held by a shared_ptr. The static cast is sound
    // because t is a Transform already.
    auto self = [](Transform& t) {
        return Ref<Transform>(std::static_pointer_cast<Transform>(t.shared_from_this()));
    };
    // Each shortcut starts a library tween and returns it wrapped, ready for chaining. DOScale
    // accepts a Vector3 or a single number: DOScale(2, 0.5) becomes a tween to (2, 2, 2) lasting
    // 0.5. DOKill uses the transform's instance id, as DOTween.Kill does.
    b.Class<Transform>("Transform")
        .Method("DOMove",
                [self](Transform& t, Vector3 v, float d) { return Wrap(Tweening::DOMove(self(t), v, d)); })
        .Method("DOLocalMove", [self](Transform& t, Vector3 v,
                                      float d) { return Wrap(Tweening::DOLocalMove(self(t), v, d)); })
        .Method("DOScale",
                [self](Transform& t, Vector3 v, float d) { return Wrap(Tweening::DOScale(self(t), v, d)); })
        .Method("DOScale", [self](Transform& t, float s,
                                  float d) { return Wrap(Tweening::DOScale(self(t), Vector3(s, s, s), d)); })
        .Method("DORotate",
                [self](Transform& t, Vector3 v, float d) { return Wrap(Tweening::DORotate(self(t), v, d)); })
        .Method("DOLocalRotate", [self](Transform& t, Vector3 v,
                                        float d) { return Wrap(Tweening::DOLocalRotate(self(t), v, d)); })
        .Method("DOShakeRotation",
                [self](Transform& t, float d) { return Wrap(Tweening::DOShakeRotation(self(t), d)); })
        .Method("DOShakeRotation",
                [self](Transform& t, float d, float strength) {
                    // The shorter overload does not pass a strength, which leaves that choice to
                    // the library instead of repeating a number here.
                    return Wrap(Tweening::DOShakeRotation(self(t), d, strength));
                })
        .Method("DOKill", [](Transform& t) { return Tweening::TweenManager::Kill(t.GetInstanceID()); });
    (void)sizeof(TRef);
    // The self helper yields a Ref<Transform>, so this class and the ones after it repeat the
    // conversion for their own type.
    b.Class<RectTransform>("RectTransform").Method("DOAnchorPos", [](RectTransform& t, Vector2 v, float d) {
        return Wrap(Tweening::DOAnchorPos(
            Ref<RectTransform>(std::static_pointer_cast<RectTransform>(t.shared_from_this())), v, d));
    });
    b.Class<CanvasGroup>("CanvasGroup").Method("DOFade", [](CanvasGroup& g, float a, float d) {
        return Wrap(Tweening::DOFade(
            Ref<CanvasGroup>(std::static_pointer_cast<CanvasGroup>(g.shared_from_this())), a, d));
    });
    // The Ref type decides which C++ DOFade is called, the one for a Graphic here or the one for a
    // CanvasGroup above.
    b.Class<Graphic>("Graphic").Method("DOFade", [](Graphic& g, float a, float d) {
        return Wrap(
            Tweening::DOFade(Ref<Graphic>(std::static_pointer_cast<Graphic>(g.shared_from_this())), a, d));
    });
    // The order is an int parameter and takes integral numbers only: 2.5 is refused and not
    // rounded, while the duration may be fractional.
    b.Class<Canvas>("Canvas").Method("DOSortingOrder", [](Canvas& c, int order, float d) {
        return Wrap(Tweening::DOSortingOrder(
            Ref<Canvas>(std::static_pointer_cast<Canvas>(c.shared_from_this())), order, d));
    });
}

// --- MVC facade ---

void MvcClasses(TypeRegistry& r, LuaBindings& b) {
    using F = ScriptFacade;
    // Notifications and the facade are declared as registered types before their members are
    // bound, with Object as the base, as for the tweens and control events.
    r.Class<ScriptNotification>("Engine.Mvc.Notification").Base("Object");
    r.Class<ScriptFacade>("Engine.Mvc.Facade").Base("Object");
    // The overloads differ in argument count and fill in what is left out: an empty Value for the
    // body and an empty string for the type. A Value parameter accepts anything, nil included, so
    // Notification("x", nil, "t") still selects the three-argument form and keeps its type.
    b.Class<ScriptNotification>("Engine.Mvc.Notification")
        .Constructor([](std::string name) { return std::make_shared<ScriptNotification>(name, Value(), ""); })
        .Constructor([](std::string name, Value body) {
            return std::make_shared<ScriptNotification>(name, std::move(body), "");
        })
        .Constructor([](std::string name, Value body, std::string type) {
            return std::make_shared<ScriptNotification>(name, std::move(body), std::move(type));
        })
        .Property("Name", &ScriptNotification::Name)
        .Property("Body", &ScriptNotification::Body, &ScriptNotification::SetBody)
        .Property("Type", &ScriptNotification::Type, &ScriptNotification::SetType)
        .Method("ToString", &ScriptNotification::ToString);

    // Simple lookups and removals by name go straight to the C++ facade through facade().
    // Registering, retrieving a proxy and sending go through ScriptFacade's own methods.
    // RemoveMediator reports only whether something was removed, and does not hand the mediator to
    // the script.
    b.Class<ScriptFacade>("Engine.Mvc.Facade")
        .StaticProperty("Instance", [] { return ScriptFacade::Instance(); })
        .Method("RegisterCommand", &F::RegisterCommand)
        .Method("RemoveCommand", [](F& f, const std::string& n) { f.facade().RemoveCommand(n); })
        .Method("HasCommand", [](F& f, const std::string& n) { return f.facade().HasCommand(n); })
        .Method("RegisterMediator", &F::RegisterMediator)
        .Method("RemoveMediator",
                [](F& f, const std::string& n) { return f.facade().RemoveMediator(n) != nullptr; })
        .Method("HasMediator", [](F& f, const std::string& n) { return f.facade().HasMediator(n); })
        .Method("RegisterProxy", &F::RegisterProxy)
        .Method("RetrieveProxy", &F::RetrieveProxy)
        .Method("RemoveProxy",
                [](F& f, const std::string& n) {
                    auto p = f.facade().RemoveProxy(n);
                    // The removed proxy stays in p until its data has been converted for the
                    // script. An unknown name gives an empty Value, which looks the same as a
                    // proxy whose data is nil; HasProxy, called beforehand, tells the two apart.
                    return p ? ValueFromAny(p->GetData()) : Value();
                })
        .Method("HasProxy", [](F& f, const std::string& n) { return f.facade().HasProxy(n); })
        .Method("SendNotification", [](F& f, const std::string& n) { f.SendNotification(n, Value(), ""); })
        .Method("SendNotification",
                [](F& f, const std::string& n, Value body) { f.SendNotification(n, std::move(body), ""); })
        .Method("SendNotification",
                [](F& f, const std::string& n, Value body, const std::string& type) {
                    // The body is taken by value and moved on. The shorter forms send the same
                    // defaults as the notification constructors, an empty Value and an empty
                    // string.
                    f.SendNotification(n, std::move(body), type);
                })
        .Method("NotifyObservers", [](F& f, const ScriptNotification& n) { f.NotifyObservers(n); });
}

// --- input, key codes, built-in resources ---

void InputClasses(LuaBindings& b) {
    // Scripts hold key codes as the integers published in Engine.KeyCode, so the parameter is an
    // int and is converted here. The number is passed on without being compared with the names
    // below.
    auto key = [](int code) { return static_cast<KeyCode>(code); };
    b.StaticClass("Engine.Input")
        .StaticMethod("GetKey", [key](int k) { return Input::GetKey(key(k)); })
        .StaticMethod("GetKeyDown", [key](int k) { return Input::GetKeyDown(key(k)); })
        .StaticMethod("GetKeyUp", [key](int k) { return Input::GetKeyUp(key(k)); })
        .StaticMethod("GetMouseButton", &Input::GetMouseButton)
        .StaticMethod("GetMouseButtonDown", &Input::GetMouseButtonDown)
        .StaticMethod("GetMouseButtonUp", &Input::GetMouseButtonUp)
        .StaticProperty("anyKey", &Input::anyKey)
        .StaticProperty("anyKeyDown", &Input::anyKeyDown)
        .StaticProperty("mousePosition", &Input::mousePosition)
        .StaticProperty("touchCount", &Input::touchCount);

    struct Named {
        const char* name;
        KeyCode code;
    };
    // Lists the keys whose names follow no numbered or alphabetical pattern. Digits, letters and
    // function keys are generated by the loops below, so a new key belongs here only if it is
    // outside those runs.
    static const Named kKeys[] = {
        {"None", KeyCode::None},
        {"Backspace", KeyCode::Backspace},
        {"Tab", KeyCode::Tab},
        {"Return", KeyCode::Return},
        {"Escape", KeyCode::Escape},
        {"Space", KeyCode::Space},
        {"Delete", KeyCode::Delete},
        {"KeypadEnter", KeyCode::KeypadEnter},
        {"UpArrow", KeyCode::UpArrow},
        {"DownArrow", KeyCode::DownArrow},
        {"RightArrow", KeyCode::RightArrow},
        {"LeftArrow", KeyCode::LeftArrow},
        {"Insert", KeyCode::Insert},
        {"Home", KeyCode::Home},
        {"End", KeyCode::End},
        {"PageUp", KeyCode::PageUp},
        {"PageDown", KeyCode::PageDown},
        {"RightShift", KeyCode::RightShift},
        {"LeftShift", KeyCode::LeftShift},
        {"RightControl", KeyCode::RightControl},
        {"LeftControl", KeyCode::LeftControl},
        {"RightAlt", KeyCode::RightAlt},
        {"LeftAlt", KeyCode::LeftAlt},
        {"Mouse0", KeyCode::Mouse0},
        {"Mouse1", KeyCode::Mouse1},
        {"Mouse2", KeyCode::Mouse2},
    };
    std::vector<std::pair<std::string, int>> keys;
    for (const Named& k : kKeys) keys.emplace_back(k.name, static_cast<int>(k.code));
    // Relies on the ten digit codes being consecutive in KeyCode: Alpha3 is registered as Alpha0 +
    // 3.
    for (int i = 0; i < 10; ++i)
        keys.emplace_back("Alpha" + std::to_string(i), static_cast<int>(KeyCode::Alpha0) + i);
    // The letters also have to be consecutive, both in KeyCode and in the character set. With i =
    // 3 the name is 'A' + 3, "D", and the code is A + 3. The string constructor with a count of 1
    // makes a one-letter name.
    for (int i = 0; i < 26; ++i)
        keys.emplace_back(std::string(1, char('A' + i)), static_cast<int>(KeyCode::A) + i);
    // The names start at 1 and the offsets at 0, hence the i + 1 in the name alone: i = 0 gives
    // F1, and i = 11 gives F12 with the code F1 + 11.
    for (int i = 0; i < 12; ++i)
        keys.emplace_back("F" + std::to_string(i + 1), static_cast<int>(KeyCode::F1) + i);
    // The enum is registered in one call, so every key has to be in the list by this point.
    b.Enum("Engine.KeyCode", keys);

    b.StaticClass("Engine.Resources")
        .StaticMethod("Load", [](const std::string& name) { return Resources::Load(name); })
        .StaticMethod("Load", [](const std::string& name,
                                 const std::string& type) { return Resources::Load(name, type); })
        .StaticMethod("Load",
                      [](const std::string& name, const Ref<ScriptType>& type) {
                          // Load("x", nil) ends up in this overload, because nil does not match a
                          // string but does match an object parameter. Without the check, FullName
                          // would be called on a null reference.
                          if (!type) throw Error("Resources.Load: the type is null");
                          // A type object is reduced to its full name, so both two-argument forms
                          // share one loading path.
                          return Resources::Load(name, type->FullName());
                      })
        .StaticMethod("UnloadAsset", &Resources::UnloadAsset)
        .StaticMethod("UnloadUnusedAssets", &Resources::UnloadUnusedAssets);
}

}  // namespace

// The toolkit's enumerations, as the numbers its properties take (image.type = Engine.UI.ImageType.Filled).
void UiEnums(LuaBindings& b) {
    // The values run row by row, three to a row, so a value is row * 3 + column: MiddleRight is 1
    // * 3 + 2 = 5.
    b.Enum("Engine.UI.TextAnchor", {{"UpperLeft", 0},
                                    {"UpperCenter", 1},
                                    {"UpperRight", 2},
                                    {"MiddleLeft", 3},
                                    {"MiddleCenter", 4},
                                    {"MiddleRight", 5},
                                    {"LowerLeft", 6},
                                    {"LowerCenter", 7},
                                    {"LowerRight", 8}});
    // These numbers, like those of the other enums here, are written out by hand and not derived
    // from a C++ enumeration. A change in what a property accepts has to be repeated here.
    b.Enum("Engine.UI.ImageType", {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}, {"Filled", 3}});
    b.Enum("Engine.UI.FillMethod",
           {{"Horizontal", 0}, {"Vertical", 1}, {"Radial90", 2}, {"Radial180", 3}, {"Radial360", 4}});
    b.Enum("Engine.UI.FontStyle", {{"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldAndItalic", 3}});
    b.Enum("Engine.UI.HorizontalWrapMode", {{"Wrap", 0}, {"Overflow", 1}});
    b.Enum("Engine.UI.VerticalWrapMode", {{"Truncate", 0}, {"Overflow", 1}});
    b.Enum("Engine.UI.SliderDirection",
           {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}});
    b.Enum("Engine.UI.MovementType", {{"Unrestricted", 0}, {"Elastic", 1}, {"Clamped", 2}});
}

void RegisterEngineLuaBindings(TypeRegistry& r, LuaBindings& b) {
    // One flag serves the whole process, whatever arguments are given: a second call with another
    // registry or another bindings object registers nothing in it.
    static bool done = false;
    if (done) return;
    // Set before the work begins, so if a registration throws, a later call does not run the
    // earlier ones a second time.
    done = true;
    ControlEvents(r, b);
    TweenClasses(r, b);
    MvcClasses(r, b);
    // This step and UiEnums need no type registry, since they add only static classes and enums
    // and no types that scripts hold as objects.
    InputClasses(b);
    UiEnums(b);
}

}  // namespace Engine
