/*
 * Checks how data reaches views: first the commit rule of BaseView, then the preload view fed by
 * notifications. Data set before a view has started is held until the first tick, which commits
 * the last value; after that each set commits at once. The preload tests send PreloadViewData
 * through AppFacade to PreloadMediator, which passes it to the view's label, percent text and
 * slider. The facade outlives each test's runtime, so it is reset around the test that registers a
 * mediator.
 */
#include <gtest/gtest.h>

#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "scripting/BaseView.h"
#include "ui/PreloadView.h"

using namespace Quarzel;
using Engine::GameObject;

namespace {

// Records each commit in order, so a test can see both how often the view committed and with which
// value.
class CountingView : public BaseView {
public:
    QZ_COMPONENT(CountingView, "CountingView")
    std::vector<int> commits;

protected:
    // The cast throws std::bad_any_cast if the data is not exactly an int, so the tests here set
    // ints only.
    void CommitData() override { commits.push_back(std::any_cast<int>(mData)); }
};

TEST(DataBinding, CommitsOnceAtStartThenOnEveryChange) {
    Engine::Runtime rt;
    auto view = GameObject::Create("v")->AddComponent<CountingView>();
    view->SetData(1);
    view->SetData(2);
    view->SetData(3);
    // Three sets, yet nothing has been committed: the view has not started before the first tick.
    EXPECT_TRUE(view->commits.empty());
    rt.Tick();
    EXPECT_EQ(view->commits, std::vector<int>{3}) << "data set before the start commits once, the last value";
    view->SetData(4);
    view->SetData(5);
    EXPECT_EQ(view->commits, (std::vector<int>{3, 4, 5})) << "after the start every set commits at once";
    view->Invalidate();
    // The fourth entry comes without new data: Invalidate commits the held value again.
    EXPECT_EQ(view->commits.size(), 4u) << "Invalidate alone commits too";
}

// The commit must come first, so that a start callback already finds the item filled.
TEST(DataBinding, ItemRendererCommitsBeforeStartCallbackAndFindChildFindsByPath) {
    Engine::Runtime rt;
    auto go = GameObject::Create("item");
    auto item = go->AddComponent<UIItemRenderer>();
    std::vector<std::string> calls;
    // The data arrives as the second callback argument. The list of calls is captured by reference
    // and gives the order.
    item->onCommit = [&](const std::vector<std::any>& a) { calls.push_back("commit:" + std::to_string(std::any_cast<int>(a[1]))); };
    item->onStart = [&](const std::vector<std::any>&) { calls.push_back("start"); };
    item->SetData(7);
    rt.Tick();
    EXPECT_EQ(calls, (std::vector<std::string>{"commit:7", "start"}));

    auto host = GameObject::CreateUI("host");
    auto view = host->AddComponent<LuaBaseView>();
    auto child = GameObject::CreateUI("Label");
    child->transform()->SetParent(host->transform());
    auto text = child->AddComponent<Engine::UI::Text>();
    EXPECT_EQ(view->FindChild<Engine::UI::Text>("Label"), text);
    EXPECT_FALSE(view->FindChild<Engine::UI::Text>("Missing"));
    EXPECT_FALSE(view->FindChild<Engine::UI::Slider>("Label")) << "an existing child without the component";
}

// Follows one notification from the facade through the mediator to the three widgets.
TEST(PreloadViewShows, LabelPercentAndSliderFromTheMediator) {
    Engine::Mvc::Facade::ResetForTests();
    Engine::Runtime rt;
    auto root = GameObject::CreateUI("PreloadView");
    auto view = root->AddComponent<PreloadView>();
    auto loadtext = GameObject::CreateUI("Loadtext");
    loadtext->transform()->SetParent(root->transform());
    // Two texts are involved: "Loadtext" below the root shows the percentage, and "Text" below the
    // slider shows the label. The view is given only its root, so names and nesting matter.
    auto percent = loadtext->AddComponent<Engine::UI::Text>();
    auto sliderObject = GameObject::CreateUI("Slider");
    sliderObject->transform()->SetParent(root->transform());
    auto slider = sliderObject->AddComponent<Engine::UI::Slider>();
    auto labelObject = GameObject::CreateUI("Text");
    labelObject->transform()->SetParent(sliderObject->transform());
    auto label = labelObject->AddComponent<Engine::UI::Text>();

    auto& facade = AppFacade::Instance();
    facade.RegisterMediator(std::make_shared<PreloadMediator>(view));
    auto data = std::make_shared<PreloadViewData>();
    data->label = "正在更新文件";
    data->progress = 0.456f;
    // Sent in the same frame as the view's creation: shown when the view starts.
    facade.SendNotification(NotiConst::UPDATE_PROGRESS, data);
    // The view has not started yet, so the notification has changed nothing on screen.
    EXPECT_EQ(label->text(), "");
    rt.Tick();
    EXPECT_EQ(label->text(), "正在更新文件...");
    // 0.456 is 45.6 percent, rounded to 46, while the slider keeps the exact value.
    EXPECT_EQ(percent->text(), "46%");
    EXPECT_FLOAT_EQ(slider->value(), 0.456f);

    // The same data object is changed and sent again. The view has started by now, so the new
    // values show without another tick.
    data->label = "done";
    data->progress = 1;
    facade.SendNotification(NotiConst::UPDATE_FINISH, data);
    EXPECT_EQ(label->text(), "done...");
    EXPECT_EQ(percent->text(), "100%");
    // A name the mediator does not handle only has to pass through without disturbing the test.
    facade.SendNotification("SomethingElse", data);
    auto mediator = std::dynamic_pointer_cast<PreloadMediator>(facade.RetrieveMediator(PreloadMediator::NAME));
    ASSERT_TRUE(mediator);
    EXPECT_EQ(mediator->View(), view);
    // The facade would otherwise keep a mediator whose view ends with this runtime.
    Engine::Mvc::Facade::ResetForTests();
}

// Rounds to the nearest whole percent: 0.994 is 99.4 and gives 99%, while 0.996 is 99.6 and
// already gives 100% before the work is done.
TEST(PreloadViewShows, PercentFormatting) {
    struct Case {
        float in;
        const char* out;
    } cases[] = {{0, "0%"}, {0.456f, "46%"}, {0.994f, "99%"}, {0.996f, "100%"}, {1, "100%"}};
    for (auto& c : cases) EXPECT_EQ(PreloadView::FormatPercent(c.in), c.out) << c.in;
}

}  // namespace
