#pragma once
// View base classes with data binding: setting Data marks the view changed; the change is committed through
// CommitData once the view has started (at its start for data set before, at once afterwards).
#include <any>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/types/Value.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

using Engine::Ref;

// The binding shared by BaseView and UIBaseBehaviour.
class DataBinding {
public:
    virtual ~DataBinding() = default;
    const std::any& Data() const { return mData; }
    void SetData(std::any data) {
        mData = std::move(data);
        Invalidate();
    }
    // Marks the data changed; commits at once when started.
    void Invalidate() {
        mInvalidate = true;
        if (mIsStart) OnValidate();
    }

protected:
    virtual void CommitData() {}
    virtual void OnValidate() {
        if (mInvalidate) {
            mInvalidate = false;
            CommitData();
        }
    }
    void StartBinding() {
        mIsStart = true;
        OnValidate();
    }

    std::any mData;
    bool mIsStart = false;
    bool mInvalidate = false;
};

class BaseView : public Engine::MonoBehaviour, public DataBinding {
public:
    QZ_TYPE_NAME("BaseView")
    BaseView() = default;
    BaseView(const BaseView& o) : MonoBehaviour(o) { mData = o.mData; }

    void Start() override { StartBinding(); }

    // The component named typeName (or a base of it) on the descendant at subnode, or null.
    Ref<Engine::Component> FindChild(const std::string& subnode, const std::string& typeName) const;
    template <class T>
    Ref<T> FindChild(const std::string& subnode) const {
        auto t = transform()->Find(subnode);
        return t ? t->gameObjectRaw()->GetComponent<T>() : Ref<T>();
    }

    static void Bind(Engine::TypeRegistry& r);
};

class LuaBaseView : public BaseView {
public:
    QZ_COMPONENT(LuaBaseView, "LuaBaseView")

    static void Bind(Engine::TypeRegistry& r);
};

class UIBaseBehaviour : public Engine::MonoBehaviour, public DataBinding {
public:
    QZ_COMPONENT(UIBaseBehaviour, "UIBaseBehaviour")
    UIBaseBehaviour() = default;
    UIBaseBehaviour(const UIBaseBehaviour& o) : MonoBehaviour(o) { mData = o.mData; }
    void Start() override { StartBinding(); }

    static void Bind(Engine::TypeRegistry& r);
};

// A script function handed to the host; live while it holds a function. The scripting host gives these
// their Lua side.
using ScriptCallback = std::function<void(const std::vector<std::any>&)>;

// An item of a list layout that forwards its lifecycle and commits to script functions.
class UIItemRenderer : public UIBaseBehaviour {
public:
    QZ_COMPONENT(UIItemRenderer, "UIItemRenderer")
    ScriptCallback eventHandler;
    ScriptCallback onStart;
    ScriptCallback onCommit;
    ScriptCallback onDestroy;

    void Start() override;
    void OnDestroy() override;

    static void Bind(Engine::TypeRegistry& r);

protected:
    void CommitData() override;
};

}  // namespace Quarzel

namespace GameFramework {

// A behaviour with shortcuts onto its own transform, read and written through on every access.
class GFMonoBehaviour : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(GFMonoBehaviour, "GameFramework.GFMonoBehaviour")
    Engine::Ref<Engine::Transform> parent() const { return transform()->parent(); }
    Engine::Vector3 position() const { return transform()->position(); }
    void SetPosition(Engine::Vector3 v) { transform()->SetPosition(v); }
    Engine::Vector3 eulerAngles() const { return transform()->eulerAngles(); }
    void SetEulerAngles(Engine::Vector3 v) { transform()->SetEulerAngles(v); }
    Engine::Vector3 localPosition() const { return transform()->localPosition(); }
    void SetLocalPosition(Engine::Vector3 v) { transform()->SetLocalPosition(v); }
    Engine::Vector3 localEulerAngles() const { return transform()->localEulerAngles(); }
    void SetLocalEulerAngles(Engine::Vector3 v) { transform()->SetLocalEulerAngles(v); }
    Engine::Vector3 localScale() const { return transform()->localScale(); }
    void SetLocalScale(Engine::Vector3 v) { transform()->SetLocalScale(v); }
    Engine::Quaternion rotation() const { return transform()->rotation(); }
    void SetRotation(Engine::Quaternion q) { transform()->SetRotation(q); }
    Engine::Quaternion localRotation() const { return transform()->localRotation(); }
    void SetLocalRotation(Engine::Quaternion q) { transform()->SetLocalRotation(q); }
    Engine::Vector3 lossyScale() const { return transform()->lossyScale(); }

    static void Bind(Engine::TypeRegistry& r);
};

}  // namespace GameFramework
