/*
 * Opens a confirm dialog from a template and reports one answer to its handler. Show instantiates
 * the template and hands it a MessageData; Start finds the child widgets and wires the buttons;
 * CommitData puts the stored message and flags on them. Both click methods end in Close, which
 * destroys the object and then calls the handler. Bind offers Show to scripts, wrapping a script
 * callback as that handler.
 */
#include "ui/MessageBox.h"

#include "base/AppFacade.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/Texture2D.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaCallback.h"
#include "engine/tween/Shortcuts.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "ui/LayerManager.h"
#include "util/Util.h"

namespace Quarzel {

Ref<MessageBox> MessageBox::Show(const std::string& msg, uint32_t flag, std::function<void(int32_t)> onclose) {
    auto layers = AppFacade::Instance().GetManager<LayerManager>();
    if (!layers || !layers->UIRoot()) {
        Util::LogError("MessageBox: there is no UI root to show the dialog on");
        return nullptr;
    }
    auto view = Engine::Resources::Load<Engine::ObjectTemplate>("MessageBox");
    if (!view) {
        Util::LogError("MessageBox is missing from the built-in resources");
        return nullptr;
    }
    // The parent is the root itself, not one of its five layers.
    auto go = Util::AddChild(layers->UIRoot(), *view);
    auto box = go->GetComponent<MessageBox>();
    if (!box) {
        Util::LogError("MessageBox: the template has no MessageBox component");
        // The instance already hangs under the UI root, so returning null alone would leave a dead
        // dialog there.
        Engine::Object::Destroy(go.Shared());
        return nullptr;
    }
    box->SetData(MessageData{msg, flag, std::move(onclose)});
    if (auto group = go->GetComponent<Engine::UI::CanvasGroup>()) {
        // Alpha is zeroed first so that the fade runs the full way from 0 to 1 in 0.3 seconds. A
        // template without a CanvasGroup appears at once.
        group->SetAlpha(0);
        Engine::Tweening::DOFade(group, 1, 0.3f)->SetEase(Engine::Tweening::Ease::OutSine);
    }
    return box;
}

void MessageBox::Start() {
    // A template names its pictures by resource name, which loads them as plain textures; the dialog's
    // nine-sliced pieces need the sprites (with their borders) of the same pictures.
    for (auto& image : gameObject()->GetComponentsInChildren<Engine::UI::Image>(true)) {
        // The cast gives null for an image with no picture or with one that is not a Texture2D,
        // and such images are left alone. A texture named "x" is looked up as the sprite "art/x";
        // if that fails to load, the texture stays.
        auto* texture = dynamic_cast<Engine::Texture2D*>(image->sprite().Get());
        if (!texture) continue;
        if (auto sprite = Engine::Resources::Load<Engine::Sprite>("art/" + texture->name()))
            image->SetSprite(Ref<Engine::Object>(sprite));
    }
    mContent = FindChild<Engine::UI::Text>("Content/Text");
    mButtonYES = FindChild<Engine::UI::Button>("Buttons/YES");
    mButtonNO = FindChild<Engine::UI::Button>("Buttons/NO");
    auto close = FindChild<Engine::UI::Button>("Close");
    // The dialog is held weakly: a script may move a button out of it and keep it after the dialog is gone.
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    // The outer call fixes the answer and returns the listener, so the three buttons share one
    // guard.
    auto press = [weak](bool confirm) {
        return [weak, confirm] {
            auto self = std::static_pointer_cast<MessageBox>(weak.lock());
            // Both tests are needed: the lock fails once the object is freed, while IsDestroyed
            // catches one that is destroyed but still held by some reference.
            if (!self || self->IsDestroyed()) return;
            confirm ? self->OnClickConfirm() : self->OnClickCancel();
        };
    };
    if (mButtonYES) mButtonYES->onClick.AddListener(press(true));
    if (mButtonNO) mButtonNO->onClick.AddListener(press(false));
    if (close) close->onClick.AddListener(press(false));
    // The base Start comes last, so the widgets are already found and wired when it runs.
    BaseView::Start();
}

void MessageBox::CommitData() {
    // The pointer form of any_cast gives null instead of throwing when mData is empty or holds
    // another type.
    const auto* data = std::any_cast<MessageData>(&mData);
    if (!data) return;
    if (mContent) mContent->SetText(data->msg);
    // Each button tests its own bit: flag 3 shows both, 1 only YES, and 0 neither, which leaves
    // the Close button. Other bits are ignored, so 0x8001 acts like 1.
    if (mButtonYES) mButtonYES->gameObject()->SetActive((data->flag & YES) != 0);
    if (mButtonNO) mButtonNO->gameObject()->SetActive((data->flag & NO) != 0);
}

void MessageBox::OnClickConfirm() { Close(static_cast<int32_t>(YES)); }

void MessageBox::OnClickCancel() { Close(static_cast<int32_t>(NO)); }

void MessageBox::Close(int32_t result) {
    // A second press in the same frame (the object goes at its end) reports nothing more.
    if (mClosed) return;
    mClosed = true;
    const auto* data = std::any_cast<MessageData>(&mData);
    // The handler is copied out so that the call no longer depends on mData. It runs last, with
    // mClosed set and the destruction requested, so a handler that throws or opens another dialog
    // finds this one already closed.
    std::function<void(int32_t)> handler = data ? data->handler : nullptr;
    Engine::Object::Destroy(gameObject().Shared());
    if (handler) handler(result);
}

void MessageBox::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using Engine::Value;
    // Shared by both Show registrations below. The first two arguments are read unchecked, relying
    // on the declared counts of 2 and 3.
    auto show = [](std::span<const Value> args) {
        const auto msg = Engine::ValueConvert<std::string>::From(args[0]);
        const auto flag = Engine::ValueConvert<uint32_t>::From(args[1]);
        std::function<void(int32_t)> handler;
        // With no third argument, or an empty callback, the handler stays empty and Close skips
        // the call.
        if (args.size() > 2)
            if (auto cb = Engine::ValueConvert<Engine::LuaActionInt>::From(args[2]))
                handler = [cb](int32_t result) { cb(result); };
        return Value(MessageBox::Show(msg, flag, std::move(handler)));
    };
    r.Class<MessageBox>("MessageBox")
        .Base("BaseView")
        .Component()
        .Function(
            "Show", 2, [show](Engine::Object*, std::span<const Value> args) { return show(args); }, true)
        .Types({"string", "integer"}, "MessageBox")
        .Function(
            "Show", 3, [show](Engine::Object*, std::span<const Value> args) { return show(args); }, true)
        .Types({"string", "integer", "function"}, "MessageBox")
        .Method("OnClickConfirm", &MessageBox::OnClickConfirm)
        .Method("OnClickCancel", &MessageBox::OnClickCancel);
    // The flags of Show and the answers its handler gets: MessageBox.YES + MessageBox.NO shows both buttons.
    b.Class<MessageBox>("MessageBox")
        .StaticProperty("YES", [] { return static_cast<int>(YES); })
        .StaticProperty("NO", [] { return static_cast<int>(NO); })
        .StaticProperty("NONMODAL", [] { return static_cast<int>(NONMODAL); });
}

}  // namespace Quarzel
