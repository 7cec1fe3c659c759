/*
 * Forwards an item's start, commit and destruction to optional script callbacks, and finds
 * components on descendants by type name.
 */
#include "scripting/BaseView.h"

#include "engine/types/TypeRegistry.h"

namespace Quarzel {

Ref<Engine::Component> BaseView::FindChild(const std::string& subnode, const std::string& typeName) const {
    auto t = transform()->Find(subnode);
    if (!t) return nullptr;
    return Engine::TypeRegistry::Global().GetComponent(*t->gameObjectRaw(), typeName);
}

void UIItemRenderer::Start() {
    // Binding goes first, so data set before the start reaches onCommit ahead of onStart.
    StartBinding();
    if (onStart) onStart({gameObject()});
}

void UIItemRenderer::CommitData() {
    if (onCommit) onCommit({gameObject(), mData});
}

void UIItemRenderer::OnDestroy() {
    if (onDestroy) onDestroy({gameObject()});
}

}  // namespace Quarzel
