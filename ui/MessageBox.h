#pragma once
// The host's ready-made confirm dialog: a text, up to two buttons (YES, NO) and a close button, faded in
// over the UI root, telling its handler which button closed it (1 for YES; 2 for NO and for Close). Several
// may be open at once, the latest on top. The template is the built-in resource "MessageBox".
#include <cstdint>
#include <functional>
#include <string>

#include "scripting/BaseView.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
namespace UI {
class Text;
class Button;
}  // namespace UI
}  // namespace Engine

namespace Quarzel {

class MessageBox : public BaseView {
public:
    QZ_COMPONENT(MessageBox, "MessageBox")
    static constexpr uint32_t YES = 1;
    static constexpr uint32_t NO = 2;
    // Declared for callers; the dialog does not test it.
    static constexpr uint32_t NONMODAL = 0x8000;

    struct MessageData {
        std::string msg;
        uint32_t flag = 0;
        std::function<void(int32_t)> handler;
    };

    MessageBox() = default;
    MessageBox(const MessageBox& o) : BaseView(o) {}

    // Opens a dialog under the layer manager's UI root. Null (logged) when there is no UI root or no
    // template.
    static Ref<MessageBox> Show(const std::string& msg, uint32_t flag, std::function<void(int32_t)> onclose = nullptr);

    void Start() override;
    void OnClickConfirm();
    void OnClickCancel();

    Ref<Engine::UI::Text> mContent;
    Ref<Engine::UI::Button> mButtonYES;
    Ref<Engine::UI::Button> mButtonNO;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

protected:
    void CommitData() override;

private:
    void Close(int32_t result);
    bool mClosed = false;
};

}  // namespace Quarzel
