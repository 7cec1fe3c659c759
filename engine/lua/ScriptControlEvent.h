#pragma once
// A UI control's event as scripts see it: button.onClick:AddListener(fn), slider.onValueChanged, ...
//
// One object per event while its control lives, so RemoveListener(fn) finds what AddListener(fn) added
// however often the script read the property. The object holds its control weakly: once the control is
// destroyed, using the event is a script error naming the control. RemoveListener and RemoveAllListeners
// touch only listeners that scripts added; the host's own wiring stays. Once a destroyed control's entry
// is swept (as the cache grows), the listeners scripts added to it are released.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaFunction.h"
#include "engine/ui/Event.h"

namespace Engine {

class ScriptControlEvent : public Object {
public:
    QZ_TYPE_NAME("Engine.UI.ControlEvent")

    // The event object of a member event of a live control (made on first use).
    template <class... A>
    static std::shared_ptr<ScriptControlEvent> Of(Object& owner, UI::Event<A...>& event);

    void AddListener(const std::shared_ptr<LuaFunction>& fn);
    // Removes every listener a script added with this function; false when there was none.
    bool RemoveListener(const std::shared_ptr<LuaFunction>& fn);
    void RemoveAllListeners();
    // Listeners of the event, the host's included.
    int GetListenerCount();
    // Removes what scripts added without checking the control: the cache's sweep calls it for destroyed
    // controls, whose listeners may hold the very script values that keep the control's memory alive.
    void ReleaseScriptListeners();
    // The signature's word for messages: "()", "(number)", "(boolean)", "(string)", "(Vector2)".
    const char* signature() const { return mSignature; }

    // Typed calls; each throws unless the event takes exactly those arguments.
    void Invoke();
    void Invoke(float value);
    void Invoke(bool value);
    void Invoke(const std::string& value);
    void Invoke(Vector2 value);

private:
    struct Ops {
        virtual ~Ops() = default;
        virtual int Add(const std::shared_ptr<LuaFunction>& fn) = 0;
        virtual bool Remove(int id) = 0;
        virtual int Count() const = 0;
        virtual void* event() const = 0;
    };
    template <class... A>
    struct OpsOf final : Ops {
        explicit OpsOf(UI::Event<A...>& e) : ev(&e) {}
        int Add(const std::shared_ptr<LuaFunction>& fn) override {
            return ev->AddListener(LuaCallback<void(A...)>(fn).AsListener());
        }
        bool Remove(int id) override { return ev->RemoveListener(id); }
        int Count() const override { return ev->GetListenerCount(); }
        void* event() const override { return ev; }
        UI::Event<A...>* ev;
    };

    ScriptControlEvent(Object& owner, std::unique_ptr<Ops> ops, const char* signature);
    static std::shared_ptr<ScriptControlEvent> Find(const void* event, const Object& owner);
    static void Remember(const void* event, const std::shared_ptr<ScriptControlEvent>& e);
    // The event itself, after checking that its control still lives.
    template <class... A>
    UI::Event<A...>& Live(const char* signature);
    void CheckLive() const;

    std::weak_ptr<Object> mOwner;
    std::string mOwnerType;
    std::unique_ptr<Ops> mOps;
    const char* mSignature;
    // What scripts added: the function (weakly; the listener owns it) and the listener's id.
    std::vector<std::pair<std::weak_ptr<LuaFunction>, int>> mAdded;
};

namespace LuaDetail {
template <class... A>
constexpr const char* EventSignature() {
    if constexpr (sizeof...(A) == 0)
        return "()";
    else if constexpr ((std::is_same_v<A, float> && ...))
        return "(number)";
    else if constexpr ((std::is_same_v<A, bool> && ...))
        return "(boolean)";
    else if constexpr ((std::is_same_v<A, std::string> && ...))
        return "(string)";
    else
        return "(Vector2)";
}
}  // namespace LuaDetail

template <class... A>
std::shared_ptr<ScriptControlEvent> ScriptControlEvent::Of(Object& owner, UI::Event<A...>& event) {
    if (owner.IsDestroyed()) throw DestroyedObjectError(owner.TypeName());
    if (auto found = Find(&event, owner)) return found;
    std::shared_ptr<ScriptControlEvent> made(new ScriptControlEvent(
        owner, std::make_unique<OpsOf<A...>>(event), LuaDetail::EventSignature<A...>()));
    Remember(&event, made);
    return made;
}

template <class... A>
UI::Event<A...>& ScriptControlEvent::Live(const char* signature) {
    CheckLive();
    auto* ops = dynamic_cast<OpsOf<A...>*>(mOps.get());
    if (!ops) throw Error(std::string("this event takes ") + mSignature + ", not " + signature);
    return *ops->ev;
}

}  // namespace Engine
