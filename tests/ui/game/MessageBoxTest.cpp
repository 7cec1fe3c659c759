/*
 * Opens message boxes on a real layer manager and checks their buttons, results, fade and
 * stacking. The fixture builds a canvas, starts the facade and initialises the layer manager
 * before a test calls Show(). The tests then press buttons directly and tick the runtime, since a
 * closed box disappears only with the next frame.
 */
#include <vector>

#include "base/AppFacade.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Text.h"
#include "tests/ui/game/PiecesFixture.h"
#include "ui/LayerManager.h"
#include "ui/MessageBox.h"

using namespace Engine;
using Quarzel::MessageBox;

namespace PiecesTest {
namespace {

class MessageBoxTest : public Pieces {
protected:
    void SetUp() override {
        Pieces::SetUp();
        Mvc::Facade::ResetForTests();
        auto root = GameObject::CreateUI("UIRoot");
        root->AddComponent<UI::Canvas>();
        Quarzel::AppFacade::Instance().Startup(GameObject::Create("Main"));
        Quarzel::AppFacade::Instance().AddManager<Quarzel::LayerManager>()->Initialize();
        uiRoot = Quarzel::AppFacade::Instance().GetManager<Quarzel::LayerManager>()->UIRoot();
    }
    void TearDown() override {
        Pieces::TearDown();
        Mvc::Facade::ResetForTests();
    }
    Ref<UI::Button> ButtonAt(const Ref<MessageBox>& box, const char* path) {
        auto t = box->transform()->Find(path);
        return t ? t->gameObjectRaw()->GetComponent<UI::Button>() : nullptr;
    }
    Ref<Transform> uiRoot;
};

TEST_F(MessageBoxTest, FlagsChooseTheButtonsAndTheCloseButtonIsAlwaysThere) {
    struct Case {
        // Bit 1 shows YES and bit 2 shows NO, so 3 shows both. 32768 has neither bit set and gives
        // the same buttons as 0.
        uint32_t flag;
        bool yes, no;
    } cases[] = {{3, true, true}, {0, false, false}, {32768, false, false}, {1, true, false}, {2, false, true}};
    for (auto& c : cases) {
        auto box = MessageBox::Show("Quit?", c.flag);
        ASSERT_TRUE(box);
        runtime->Tick();
        EXPECT_EQ(box->mContent->text(), "Quit?");
        EXPECT_EQ(box->mButtonYES->gameObject()->activeSelf(), c.yes) << c.flag;
        EXPECT_EQ(box->mButtonNO->gameObject()->activeSelf(), c.no) << c.flag;
        auto close = ButtonAt(box, "Close");
        ASSERT_TRUE(close);
        EXPECT_TRUE(close->gameObject()->activeInHierarchy());
        close->Press();
        runtime->Tick();
        // The reference turns false once its object is destroyed, so this checks that the box is
        // really gone.
        EXPECT_FALSE(box) << "closed without a handler, silently";
    }
}

TEST_F(MessageBoxTest, TheHandlerHearsWhichButtonClosedTheDialog) {
    std::vector<int> results;
    auto handler = [&](int r) { results.push_back(r); };
    for (const char* path : {"Buttons/YES", "Buttons/NO", "Close"}) {
        auto box = MessageBox::Show("Sure?", MessageBox::YES | MessageBox::NO, handler);
        runtime->Tick();
        ButtonAt(box, path)->Press();
        ButtonAt(box, path)->Press();  // a second press before the object goes reports nothing
        runtime->Tick();
        EXPECT_FALSE(box);
    }
    // Six presses give three results: 1 for YES, 2 for NO, and 2 again for Close, which reports
    // the same as NO.
    EXPECT_EQ(results, (std::vector<int>{1, 2, 2}));
}

TEST_F(MessageBoxTest, FadesInAndTheLatestIsOnTop) {
    auto first = MessageBox::Show("one", 3);
    auto second = MessageBox::Show("two", 3);
    auto group = second->GetComponent<UI::CanvasGroup>();
    EXPECT_FLOAT_EQ(group->alpha(), 0);
    // RunTo() counts from the runtime's start, not from the call: 0.15 s is nine steps of 1/60 and
    // 0.4 s is 24, so the second call adds only 15. The loose bounds accept any easing that is
    // still under way at 0.15 s.
    RunTo(0.15);
    EXPECT_GT(group->alpha(), 0.1f);
    EXPECT_LT(group->alpha(), 0.99f);
    RunTo(0.4);
    EXPECT_FLOAT_EQ(group->alpha(), 1);
    // The last sibling is drawn last, hence on top of the others.
    EXPECT_EQ(uiRoot->GetChild(uiRoot->childCount() - 1), second->transform());
}

}  // namespace
}  // namespace PiecesTest
