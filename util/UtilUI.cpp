// The visual half of Util: placement, UI properties, simple tweens, the shake, and control events
// connected to script functions.
#include <algorithm>
#include <cmath>

#include "engine/lua/LuaFunction.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::RectTransform;
using Engine::Vector2;
using Engine::Vector3;
namespace Tw = Engine::Tweening;

namespace {

// Gives null both for a null object and for one whose transform is not a RectTransform, so the UI
// setters need a single test. The pointer is borrowed: use it at once and do not store it.
RectTransform* RectOf(const Ref<GameObject>& go) {
    return go ? dynamic_cast<RectTransform*>(go->transform().Get()) : nullptr;
}

// The counterpart of RectOf for setters that work on any transform; the pointer is just as
// short-lived.
Transform* TransformOf(const Ref<GameObject>& go) {
    return go ? go->transform().Get() : nullptr;
}

// The tweens call this where the setters return silently. what is the name of the calling method,
// so the script error says which call failed.
Ref<GameObject> Live(const Ref<GameObject>& go, const char* what) {
    if (!go) throw Engine::Error(std::string("Util.") + what + ": the scene object is null or destroyed");
    return go;
}

// Live runs first, so the name in the second message is read from an object known to exist.
// component is only the text shown for C and has to be kept in step with it by hand.
template <class C>
Ref<C> Needed(const Ref<GameObject>& go, const char* what, const char* component) {
    auto c = Live(go, what)->GetComponent<C>();
    if (!c) throw Engine::Error(std::string("Util.") + what + ": '" + go->name() + "' has no " + component);
    return c;
}

// Exactly 1 stays 1, meaning full strength and not 1/255, while 128 gives about 0.502. Nothing is
// clamped: a negative value passes through and 510 gives 2.
float Channel(float v) {
    return v > 1 ? v / 255.0f : v;
}

// Limits each axis by itself, so (1.5, -0.2) becomes (1, 0).
Vector2 Clamped(float x, float y) {
    return {std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f)};
}

}  // namespace

// A null father is a request to detach: the child goes to the root and the resets below are
// skipped. With a father, the child ends at the father's origin with unit scale and no local
// rotation.
void Util::SetParent(const Ref<GameObject>& _child, const Ref<GameObject>& _father) {
    if (!_child) return;
    auto t = _child->transform();
    if (!_father) {
        t->SetParent(nullptr, true);
        return;
    }
    t->SetParent(_father->transform(), true);
    // The resets come after the reparenting because they are relative to the new parent; done
    // earlier, the move could change them again.
    t->SetLocalPosition({0, 0, 0});
    t->SetLocalScale({1, 1, 1});
    t->SetLocalEulerAngles({0, 0, 0});
}

// Differs from SetParent in two ways: a null father leaves the child where it is instead of
// detaching it, and the child's rotation is not reset.
void Util::SetUIParent(const Ref<GameObject>& _child, const Ref<GameObject>& _father) {
    if (!_child || !_father) return;
    auto t = _child->transform();
    t->SetParent(_father->transform(), true);
    t->SetLocalScale({1, 1, 1});
    t->SetLocalPosition({0, 0, 0});
}

// This and the four setters after it share one pattern: a null object is ignored, and the three
// numbers replace the whole vector, so a caller that wants to change one axis must pass the other
// two as they are.
void Util::SetPosition(const Ref<GameObject>& _child, float _x, float _y, float _z) {
    if (auto* t = TransformOf(_child)) t->SetPosition({_x, _y, _z});
}
void Util::SetLocalPosition(const Ref<GameObject>& _child, float _x, float _y, float _z) {
    if (auto* t = TransformOf(_child)) t->SetLocalPosition({_x, _y, _z});
}
void Util::SetEulerAngles(const Ref<GameObject>& _child, float _x, float _y, float _z) {
    if (auto* t = TransformOf(_child)) t->SetEulerAngles({_x, _y, _z});
}
void Util::SetLocalEulerAngles(const Ref<GameObject>& _child, float _x, float _y, float _z) {
    if (auto* t = TransformOf(_child)) t->SetLocalEulerAngles({_x, _y, _z});
}
void Util::SetLocalScale(const Ref<GameObject>& _child, float _x, float _y, float _z) {
    if (auto* t = TransformOf(_child)) t->SetLocalScale({_x, _y, _z});
}
// From here to SetUIAnchorMin the setters go through RectOf, so an object with a plain transform
// is left unchanged without an error.
void Util::SetUIAnchoredPosition3D(const Ref<GameObject>& _child, float _x, float _y, float _z) {
    if (auto* r = RectOf(_child)) r->SetAnchoredPosition3D({_x, _y, _z});
}
void Util::SetUIAnchorPos(const Ref<GameObject>& _child, float _x, float _y) {
    if (auto* r = RectOf(_child)) r->SetAnchoredPosition({_x, _y});
}
void Util::SetUISize(const Ref<GameObject>& _child, float _x, float _y) {
    if (auto* r = RectOf(_child)) r->SetSizeDelta({_x, _y});
}
void Util::SetUIPivot(const Ref<GameObject>& _child, float _x, float _y) {
    if (auto* r = RectOf(_child)) r->SetPivot(Clamped(_x, _y));
}
void Util::SetUIAnchorMax(const Ref<GameObject>& _child, float _x, float _y) {
    if (auto* r = RectOf(_child)) r->SetAnchorMax(Clamped(_x, _y));
}
void Util::SetUIAnchorMin(const Ref<GameObject>& _child, float _x, float _y) {
    if (auto* r = RectOf(_child)) r->SetAnchorMin(Clamped(_x, _y));
}

// Channels are scaled independently, so the two ranges may be mixed: (255, 128, 0, 1) gives full
// red, about half green, no blue and full alpha.
void Util::SetColor(const Ref<GameObject>& _child, float _r, float _g, float _b, float _a) {
    if (!_child) return;
    if (auto g = _child->GetComponent<Engine::UI::Graphic>())
        g->SetColor(Engine::Color(Channel(_r), Channel(_g), Channel(_b), Channel(_a)));
}

// For a filled image _width plays no part and _current is passed on as given. For another image,
// _width 200 and _current 0.25 give a width of 50.
void Util::SetUIProgress(const Ref<GameObject>& _child, float _current, int32_t _width) {
    if (!_child) return;
    auto image = _child->GetComponent<Engine::UI::Image>();
    if (!image) return;
    if (image->type() == Engine::UI::Image::Type::Filled) {
        image->SetFillAmount(_current);
        return;
    }
    auto* r = RectOf(_child);
    if (!r) return;
    // The height is kept but loses its fraction, 30.7 becoming 30; later calls then find a whole
    // number and leave it alone.
    SetUISize(_child, static_cast<float>(_width) * _current, std::trunc(r->sizeDelta().y));
}

void Util::SetText(const Ref<GameObject>& _go, const std::string& _s) {
    if (!_go) return;
    if (auto text = _go->GetComponent<Engine::UI::Text>()) text->SetText(_s);
}

// Turns override sorting on as well as setting the order, and nothing here turns it off again.
void Util::SetCanvasSortingOrder(const Ref<GameObject>& _go, int32_t _order) {
    if (!_go) return;
    if (auto canvas = _go->GetComponent<Engine::UI::Canvas>()) {
        canvas->SetOverrideSorting(true);
        canvas->SetSortingOrder(_order);
    }
}

// Takes the arc cosine of the dot product divided by both lengths, so the result has no sign: left
// and right turns look the same. With _base (1,0,0), _start at the origin and _end (0,2,0), the
// dot product is 0 and the angle 90.
float Util::Angle(Vector3 _base, Vector3 _start, Vector3 _end) {
    const Vector3 dir = _end - _start;
    const double m = static_cast<double>(_base.magnitude()) * static_cast<double>(dir.magnitude());
    // Covers a zero _base as well as equal points, and keeps the division below away from zero.
    if (m < 1e-15) return 0;
    // Rounding can push the quotient of parallel vectors slightly past 1 or -1, where acos would
    // return NaN.
    const double c = std::clamp(static_cast<double>(Vector3::Dot(_base, dir)) / m, -1.0, 1.0);
    return static_cast<float>(std::acos(c) * 180.0 / 3.14159265358979323846);
}

void Util::FastShake(const Ref<GameObject>& _go, float _time) {
    Tw::DOShakeRotation(Live(_go, "FastShake")->transform(), _time, 20, 100, 20, true);
}

// Fades the CanvasGroup, while AlphaTo fades a Graphic, so each throws on an object that has only
// the other's component. _end may be empty; then no listener is attached.
void Util::ChangeAlpha(const Ref<GameObject>& _go, float _a, float _time, Engine::LuaTweenCallback _end) {
    auto tween = Tw::DOFade(Needed<Engine::UI::CanvasGroup>(_go, "ChangeAlpha", "CanvasGroup"), _a, _time);
    tween->SetEase(Tw::Ease::Linear);
    if (_end) tween->OnComplete(_end.AsListener());
}

// Sets no easing, unlike ChangeAlpha, so the tween keeps the one it was created with.
void Util::AlphaTo(const Ref<GameObject>& _go, float _x, float _time) {
    Tw::DOFade(Needed<Engine::UI::Graphic>(_go, "AlphaTo", "Graphic"), _x, _time);
}

// The target is in the parent's space; MoveToWorld is the variant for world positions. The tween
// is returned so that the caller can go on working with it.
std::shared_ptr<Tw::Tweener> Util::MoveTo(const Ref<GameObject>& _go, float _x, float _y, float _z, float _time,
                                          Engine::LuaAction _end) {
    auto tween = Tw::DOLocalMove(Live(_go, "MoveTo")->transform(), {_x, _y, _z}, _time);
    tween->SetEase(Tw::Ease::Linear);
    // The end action runs on completion, as ChangeAlpha's and ScaleTo's do.
    if (_end) tween->OnComplete(_end.AsListener());
    return tween;
}

// The script picks the easing by number, which EaseFromInt turns into the enum value; the other
// moves here are linear.
void Util::MoveToWorld(const Ref<GameObject>& _go, float _x, float _y, float _z, float _time, int32_t _e) {
    Tw::DOMove(Live(_go, "MoveToWorld")->transform(), {_x, _y, _z}, _time)->SetEase(Tw::EaseFromInt(_e));
}

// Null objects are tested before the speed, so a null target with a bad speed returns 0 and does
// not throw. The speed test is written as a negation so that NaN fails it too. A distance of 10 at
// speed 4 takes 2.5.
float Util::MoveToBySpeed(const Ref<GameObject>& _go, const Ref<GameObject>& _target, float _speed) {
    if (!_go || !_target) return 0;
    // A speed of 0 or less has no finite glide: the script gets an error instead of a jump or a freeze.
    if (!(_speed > 0) || !std::isfinite(_speed))
        throw Engine::Error("Util.MoveToBySpeed: the speed must be above 0, got " + std::to_string(_speed));
    // The target's position is read once, so the glide ends where the target stood at the call
    // even if it moves meanwhile.
    const Vector3 to = _target->transform()->position();
    const float duration = Vector3::Distance(_go->transform()->position(), to) / _speed;
    Tw::DOMove(_go->transform(), to, duration)->SetEase(Tw::Ease::Linear);
    return duration;
}

void Util::ScaleTo(const Ref<GameObject>& _go, float _x, float _y, float _z, float _time,
                   Engine::LuaTweenCallback _end) {
    auto tween = Tw::DOScale(Live(_go, "ScaleTo")->transform(), {_x, _y, _z}, _time);
    tween->SetEase(Tw::Ease::Linear);
    if (_end) tween->OnComplete(_end.AsListener());
}

// The angles are local ones, relative to the parent, as with SetLocalEulerAngles.
void Util::RotateTo(const Ref<GameObject>& _go, float _x, float _y, float _z, float _time) {
    Tw::DOLocalRotate(Live(_go, "RotateTo")->transform(), {_x, _y, _z}, _time)->SetEase(Tw::Ease::Linear);
}

// Needs a Canvas and, unlike SetCanvasSortingOrder, does not set override sorting itself.
void Util::SortingOrderTo(const Ref<GameObject>& _go, int32_t _x, float _time) {
    Tw::DOSortingOrder(Needed<Engine::UI::Canvas>(_go, "SortingOrderTo", "Canvas"), _x, _time)
        ->SetEase(Tw::Ease::Linear);
}

// Both functions are checked now, because the tween calls them later, when the script's call has
// long returned. The lambdas hold their own copies of the callbacks for the same reason.
void Util::MoveToNumber(Engine::LuaCallback<int()> _get, Engine::LuaCallback<void(int)> _set, int32_t _end,
                        float _time) {
    if (!_get || !_set) throw Engine::Error("Util.MoveToNumber: a getter and a setter function are needed");
    Tw::To<int>([_get] { return _get(); }, [_set](int v) { _set(v); }, _end, _time)->SetEase(Tw::Ease::Linear);
}

// Slider and toggle end the search, so a later control on the same object is not connected. The id
// is handed back unchanged with each event, which lets one script function serve many controls.
void Util::AddChangeEvent(const Ref<GameObject>& go, int32_t id, const std::shared_ptr<Engine::LuaFunction>& func) {
    if (!go || !func) return;
    if (auto slider = go->GetComponent<Engine::UI::Slider>()) {
        // Weak: the control owns the connection, so the connection must not own the control.
        std::weak_ptr<Engine::UI::Slider> weak = slider.Shared();
        Engine::LuaCallback<void(Ref<Engine::UI::Slider>, int, float)> call(func);
        // The reference passed to the script is made from the weak pointer at each event, so
        // holding the listener does not keep the slider alive.
        slider->onValueChanged.AddListener([weak, call, id](float v) { call(weak.lock(), id, v); });
        return;
    }
    if (auto toggle = go->GetComponent<Engine::UI::Toggle>()) {
        std::weak_ptr<Engine::UI::Toggle> weak = toggle.Shared();
        Engine::LuaCallback<void(Ref<Engine::UI::Toggle>, int, bool)> call(func);
        toggle->onValueChanged.AddListener([weak, call, id](bool on) { call(weak.lock(), id, on); });
        return;
    }
    if (auto input = go->GetComponent<Engine::UI::InputField>()) {
        std::weak_ptr<Engine::UI::InputField> weak = input.Shared();
        Engine::LuaCallback<void(Ref<Engine::UI::InputField>, int, std::string)> call(func);
        // No return follows, so an object with both an input field and a scroll view gets a
        // connection on each.
        input->onValueChanged.AddListener(
            [weak, call, id](const std::string& text) { call(weak.lock(), id, text); });
    }
    if (auto scroll = go->GetComponent<Engine::UI::ScrollRect>()) {
        std::weak_ptr<Engine::UI::ScrollRect> weak = scroll.Shared();
        Engine::LuaCallback<void(Ref<Engine::UI::ScrollRect>, int, Vector2)> call(func);
        scroll->onValueChanged.AddListener([weak, call, id](Vector2 p) { call(weak.lock(), id, p); });
    }
}

// Only the object of com matters: passing a toggle whose object also has a slider connects the
// slider.
void Util::AddChangeEvent(const Ref<Component>& com, int32_t id, const std::shared_ptr<Engine::LuaFunction>& func) {
    if (com) AddChangeEvent(com->gameObject(), id, func);
}

// A missing object, function or input field is ignored without an error. No id is passed here, so
// the script tells fields apart by the first argument.
void Util::AddEditEndEvent(const Ref<GameObject>& go, const std::shared_ptr<Engine::LuaFunction>& func) {
    if (!go || !func) return;
    auto input = go->GetComponent<Engine::UI::InputField>();
    if (!input) return;
    std::weak_ptr<Engine::UI::InputField> weak = input.Shared();
    Engine::LuaCallback<void(Ref<Engine::UI::InputField>, std::string)> call(func);
    input->onEndEdit.AddListener([weak, call](const std::string& text) { call(weak.lock(), text); });
}

}  // namespace Quarzel
