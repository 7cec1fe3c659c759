/*
 * Registers the widget components under their script names, with the fields, properties and
 * methods that scripts may use. One entry function runs three groups: frame animations, scroll
 * helpers and the scratch card. Members are bound by pointer where they can be used as they are,
 * and through small lambdas where a value is converted or has no accessor. Pointer events go
 * through one adapter that turns the script's argument into an event object.
 */
#include "ui/WidgetTypes.h"

#include <algorithm>

#include "engine/types/TypeRegistry.h"
#include "scripting/DragListener.h"
#include "ui/ScrapeImage.h"
#include "ui/ScrollRectAutoCenter.h"
#include "ui/ScrollRectStageCreate.h"
#include "ui/UIImageAnimation.h"
#include "ui/UIScrollPage.h"
#include "ui/UIScrollbar.h"
#include "ui/UISpriteAnimation.h"
#include "ui/game/QZSpriteAnimation.h"

namespace Quarzel {

using Engine::Object;
using Engine::Value;
using PointerEventData = Engine::EventSystems::PointerEventData;

namespace {

// A pointer handler that scripts call with an event table (or nil).
template <class C, class H>
auto Handler(void (H::*fn)(PointerEventData&)) {
    // The lambda captures just the member pointer; the object arrives with the call. args[0] is
    // read without a size test, so the caller has to pass one value, even if it is nil.
    return [fn](Object* self, std::span<const Value> args) {
        // The event is local to this call, so a handler must not keep a reference to it. The cast
        // below throws std::bad_cast when self is not a C, rather than running fn on the wrong
        // type.
        auto e = DragListener::EventFromScript(args[0]);
        (dynamic_cast<C&>(*self).*fn)(e);
        return Value();
    };
}

void RegisterAnimations(Engine::TypeRegistry& r) {
    using A = UIImageAnimation;
    // The m_ fields reach the members themselves, whereas properties such as fps go through a
    // getter and a setter. Length is given a getter alone.
    r.Class<A>("UIImageAnimation")
        .Base("MonoBehaviour")
        .Component()
        .Field("m_Texture", &A::m_Texture)
        .Field("m_HCount", &A::m_HCount)
        .Field("m_VCount", &A::m_VCount)
        .Field("m_FPS", &A::m_FPS)
        .Field("m_Direction", &A::m_Direction)
        .Field("m_Loop", &A::m_Loop)
        .Field("m_IsPlay", &A::m_IsPlay)
        .Field("onComplete", &A::onComplete)
        .Property("texture", &A::texture, &A::SetTexture)
        .Property("hCount", &A::hCount, &A::SetHCount)
        .Property("vCount", &A::vCount, &A::SetVCount)
        .Property("fps", &A::fps, &A::SetFps)
        .Property("dir", &A::dir, &A::SetDir)
        .Property("times", &A::times, &A::SetTimes)
        .Property("isPlay", &A::isPlay, &A::SetIsPlay)
        .Property("Length", &A::Length)
        .Method("RebuildData", &A::RebuildData)
        .Method("RebuildRect", &A::RebuildRect)
        .Method("RebuildTexture", &A::RebuildTexture)
        .Method("RebuildAll", &A::RebuildAll)
        .Method("Play", &A::Play)
        .Method("Stop", &A::Stop);

    using S = UISpriteAnimation;
    // Field and property differ in effect: writing m_FPS leaves the step time as it was until
    // RebuildData runs, while fps recomputes it. Likewise m_Sprites swaps the list silently,
    // sprites also shows the first one, and SetSprites re-reads the frame rate as well.
    r.Class<S>("UISpriteAnimation")
        .Base("MonoBehaviour")
        .Component()
        .Field("m_Sprites", &S::m_Sprites)
        .Field("m_FPS", &S::m_FPS)
        .Field("m_IsPlay", &S::m_IsPlay)
        .Field("m_IsLoop", &S::m_IsLoop)
        .Field("m_IsSnap", &S::m_IsSnap)
        .Field("onComplete", &S::onComplete)
        .Property("sprites", &S::sprites, &S::SetSpritesProperty)
        .Property("fps", &S::fps, &S::SetFps)
        .Property(
            "isPlay", [](S& s) { return s.m_IsPlay; }, [](S& s, bool v) { s.m_IsPlay = v; })
        .Property(
            "isLoop", [](S& s) { return s.m_IsLoop; }, [](S& s, bool v) { s.m_IsLoop = v; })
        .Property(
            "isSnap", [](S& s) { return s.m_IsSnap; }, [](S& s, bool v) { s.m_IsSnap = v; })
        .Property("Length", &S::Length)
        .Method("RebuildData", &S::RebuildData)
        .Method("RebuildSprite", &S::RebuildSprite)
        .Method("RebuildAll", &S::RebuildAll)
        .Method("SetSprites", &S::SetSprites)
        .Method("Play", &S::Play)
        .Method("Stop", &S::Stop);

    using Q = QZ_Game::QZSpriteAnimation;
    // aniTriget is an enum that travels as an int; the setter casts without a range test, so
    // scripts have to pass a value that Action defines. The cast on SetComponent names the
    // overload that takes no arguments.
    r.Class<Q>("QZ_Game.QZSpriteAnimation")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("texture", &Q::texture)
        .Field("hCount", &Q::hCount)
        .Field("VCount", &Q::VCount)
        .Field("frame", &Q::frame)
        .Field("speed", &Q::speed)
        .Field("limit", &Q::limit)
        .Field("isNative", &Q::isNative)
        .Field("ui", &Q::ui)
        .Field("loop", &Q::loop)
        .Property(
            "aniTriget", [](Q& q) { return static_cast<int>(q.aniTriget); },
            [](Q& q, int v) { q.aniTriget = static_cast<Q::Action>(v); })
        .Property("onceTime", &Q::onceTime)
        .Method("SetComponent", static_cast<void (Q::*)()>(&Q::SetComponent))
        .Method("Play", &Q::Play)
        .Method("SetStop", &Q::SetStop)
        .Method("SetAction", &Q::SetAction);
}

void RegisterScrolls(Engine::TypeRegistry& r) {
    using P = UIScrollPage;
    // The single-step page methods and GetMaxPage are not registered here, so scripts turn pages
    // with MoveToPage or by passing drag events on.
    r.Class<P>("UIScrollPage")
        .Base("MonoBehaviour")
        .Component()
        .Field("currentPage", &P::currentPage)
        .Field("nextPageThreshold", &P::nextPageThreshold)
        .Field("springStrength", &P::springStrength)
        .Field("offset", &P::offset)
        .Field("isAbsolute", &P::isAbsolute)
        .Field("onFinish", &P::onFinish)
        .Method("MoveToPage", &P::MoveToPage)
        .Function("OnBeginDrag", 1, Handler<P>(&P::OnBeginDrag))
        .Function("OnEndDrag", 1, Handler<P>(&P::OnEndDrag));

    using B = UIScrollbar;
    // The callback is not registered as a field; setCall is the way to set it through this table.
    r.Class<B>("UIScrollbar")
        .Base("MonoBehaviour")
        .Component()
        .Field("bar", &B::bar)
        .Method("setCall", &B::setCall)
        .Function("OnEndDrag", 1, Handler<B>(&B::OnEndDrag));

    using C = ScrollRectAutoCenter;
    r.Class<C>("ScrollRectAutoCenter")
        .Base("MonoBehaviour")
        .Component()
        .Field("target", &C::target)
        .Field("ishorizontal", &C::ishorizontal)
        .Method("SetListener", &C::SetListener)
        .Method("MoveContent", &C::MoveContent)
        .Function("OnEndDrag", 1, Handler<C>(&C::OnEndDrag));

    using G = ScrollRectStageCreate;
    // This helper takes OnDrag, so a script that forwards events must pass on the moves of a drag
    // and not just its end.
    r.Class<G>("ScrollRectStageCreate")
        .Base("MonoBehaviour")
        .Component()
        .Field("maxCount", &G::maxCount)
        .Field("model", &G::model)
        .Field("target", &G::target)
        .Method("SetListener", &G::SetListener)
        .Function("OnDrag", 1, Handler<G>(&G::OnDrag));
}

void RegisterScratchCard(Engine::TypeRegistry& r) {
    using S = ScrapeImage;
    // Padding travels as a Vector4 of left, right, top, bottom, as a layout group's does.
    r.Class<S>("ScrapeImage")
        .Base("MonoBehaviour")
        .Component()
        .Property(
            "padding",
            [](S& s) {
                // Left 1, right 2, top 3 and bottom 4 go out as (1, 2, 3, 4). A float holds whole
                // numbers exactly up to 16777216, so a larger inset may come back rounded.
                return Engine::Vector4(static_cast<float>(s.padding.left), static_cast<float>(s.padding.right),
                                       static_cast<float>(s.padding.top), static_cast<float>(s.padding.bottom));
            },
            [](S& s, Engine::Vector4 v) {
                // Out of range counts as the largest inset (no area) rather than overflowing.
                auto inset = [](float f) { return f == f ? static_cast<int>(std::clamp(f, -1e9f, 1e9f)) : 0; };
                // f == f fails only for NaN, which becomes 0 here because clamp would let it
                // through and casting it to int is undefined. Fractions are cut towards zero: 7.9
                // gives 7.
                s.padding = {inset(v.x), inset(v.y), inset(v.z), inset(v.w)};
            })
        .Field("radius", &S::radius)
        .Field("percent", &S::percent)
        .Field("onStart", &S::onStart)
        .Field("onFinish", &S::onFinish)
        .Method("Reset", &S::Reset)
        .Function("OnPointerDown", 1, Handler<S>(&S::OnPointerDown))
        .Function("OnPointerUp", 1, Handler<S>(&S::OnPointerUp));
}

}  // namespace

void RegisterWidgetTypes(Engine::TypeRegistry& r) {
    RegisterAnimations(r);
    RegisterScrolls(r);
    RegisterScratchCard(r);
}

}  // namespace Quarzel
