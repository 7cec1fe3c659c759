#pragma once
// The preload view: a label, a percentage and a slider showing the resource update's progress, and the
// mediator that turns "UpdateProgress" and "UpdateFinish" into data for it.
#include <map>
#include <memory>
#include <string>

#include "base/PreloadViewData.h"
#include "engine/mvc/Mediator.h"
#include "scripting/BaseView.h"

namespace Engine::UI {
class Text;
class Slider;
}  // namespace Engine::UI

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class PreloadView : public BaseView {
public:
    QZ_COMPONENT(PreloadView, "PreloadView")
    PreloadView() = default;
    PreloadView(const PreloadView& o) : BaseView(o) {}

    void Start() override;
    // "label..." on the slider's text (the label as the game replaced it, StartupLook.h), the percentage on "Loadtext", the progress on the slider.
    static std::string FormatPercent(float progress);

    Ref<Engine::UI::Text> mText;
    Ref<Engine::UI::Text> mSliderText;
    Ref<Engine::UI::Slider> mSilder;
    // The game's replacements of the built-in texts, read when the view starts.
    std::map<std::string, std::string> mTexts;

    static void Bind(Engine::TypeRegistry& r);

protected:
    void CommitData() override;
};

class PreloadMediator : public Engine::Mvc::Mediator {
public:
    static constexpr const char* NAME = "PreloadMediator";
    explicit PreloadMediator(const Ref<BaseView>& view);

    // The view as a PreloadView; null when it is another kind of view.
    Ref<PreloadView> View() const;
    std::vector<std::string> ListNotificationInterests() const override;
    void HandleNotification(const Engine::Mvc::INotification& notification) override;
};

}  // namespace Quarzel
