/*
 * Shows startup progress as a label, a percentage and a slider. PreloadMediator passes the body of
 * each progress or finish notification to the view's SetData, and CommitData reads it back from
 * mData as a shared PreloadViewData. Start loads the texts that CommitData uses to replace the
 * label.
 */
#include "ui/PreloadView.h"

#include <cmath>

#include "base/AppConst.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "ui/StartupLook.h"
#include "util/Util.h"

namespace Quarzel {

void PreloadView::Start() {
    mText = FindChild<Engine::UI::Text>("Loadtext");
    mSliderText = FindChild<Engine::UI::Text>("Slider/Text");
    mSilder = FindChild<Engine::UI::Slider>("Slider");
    mTexts = StartupLook::LoadTexts();
    BaseView::Start();
}

// 0.125 becomes 12.5 and so "13%". Nothing is clamped: 1.5 gives "150%".
std::string PreloadView::FormatPercent(float progress) {
    // Whole percent, halves away from zero, the sign placed after the number.
    return std::to_string(static_cast<long>(std::round(static_cast<double>(progress) * 100.0))) + "%";
}

void PreloadView::CommitData() {
    // The cast needs exactly this shared_ptr type; a plain PreloadViewData or a null pointer is
    // logged and the widgets keep their last values.
    const auto* data = std::any_cast<std::shared_ptr<PreloadViewData>>(&mData);
    if (!data || !*data) {
        Util::LogError("PreloadView: the progress report carries no PreloadViewData");
        return;
    }
    const PreloadViewData& d = **data;
    if (mSliderText) mSliderText->SetText(StartupLook::Replace(mTexts, d.label) + "...");
    if (mText) mText->SetText(FormatPercent(d.progress));
    if (mSilder) mSilder->SetValue(d.progress);
}

PreloadMediator::PreloadMediator(const Ref<BaseView>& view) : Mediator(NAME, view) {}

Ref<PreloadView> PreloadMediator::View() const {
    // Must name Ref<BaseView>, the type the constructor passes, before narrowing to PreloadView.
    const auto* view = ViewComponentAs<Ref<BaseView>>();
    return view ? view->As<PreloadView>() : Ref<PreloadView>();
}

std::vector<std::string> PreloadMediator::ListNotificationInterests() const {
    return {NotiConst::UPDATE_PROGRESS, NotiConst::UPDATE_FINISH};
}

void PreloadMediator::HandleNotification(const Engine::Mvc::INotification& notification) {
    const std::string& name = notification.GetName();
    // Keep these names in step with ListNotificationInterests.
    if (name != NotiConst::UPDATE_PROGRESS && name != NotiConst::UPDATE_FINISH) return;
    const auto* view = ViewComponentAs<Ref<BaseView>>();
    if (view && *view) (*view)->SetData(notification.GetBody());
}

void PreloadView::Bind(Engine::TypeRegistry& r) {
    r.Class<PreloadView>("PreloadView").Base("BaseView").Component();
}

}  // namespace Quarzel
