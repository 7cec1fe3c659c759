/*
 * Runs tweens made by the DO shortcuts on live game objects, with a Runtime's frame loop advancing
 * them instead of direct calls to the manager. The fixture attaches tweening to a runtime with a
 * fixed step, so a number of frames stands for a known tween time. The tests start tweens, run
 * frames and read the components back, also after the object has been destroyed.
 */
#include <gtest/gtest.h>

#include "TweenFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"

namespace Engine::Tweening {
namespace {

class Shortcuts : public TweenTest {
protected:
    void SetUp() override {
        TweenTest::SetUp();
        // A fixed 0.1 s per frame keeps the expected values independent of real time.
        rt.SetClock(ClockMode::FixedStep, 0.1);
        AttachTo(rt);
    }
    void TearDown() override {
        // The flag is static and would outlast `rt`. Tests that call Step directly expect a new
        // tween to move on the very next update.
        TweenManager::SetFirstStepNextFrame(false);
        TweenTest::TearDown();
    }
    Runtime rt;
};

TEST_F(Shortcuts, FadesAndMovesAreSteppedByTheFrameLoop) {
    auto go = GameObject::CreateUI("panel");
    auto group = go->AddComponent<UI::CanvasGroup>();
    auto image = go->AddComponent<UI::Image>();
    image->SetColor({0.2f, 0.4f, 0.6f, 1});
    group->SetAlpha(0);
    DOFade(group, 1, 1)->SetEase(Ease::Linear);
    DOFade(Ref<UI::Graphic>(image), 0, 1)->SetEase(Ease::Linear);
    DOAnchorPos(go->transform().As<RectTransform>(), {100, 0}, 1)->SetEase(Ease::Linear);
    DOScale(go->transform(), {2, 2, 2}, 1)->SetEase(Ease::Linear);
    rt.RunFrames(6);  // made before the first frame: stepped from the second on
    EXPECT_NEAR(group->alpha(), 0.5f, 1e-4);
    EXPECT_NEAR(image->color().a, 0.5f, 1e-4);
    EXPECT_NEAR(image->color().g, 0.4f, 1e-6) << "the colour is kept while alpha fades";
    EXPECT_NEAR(go->transform().As<RectTransform>()->anchoredPosition().x, 50, 1e-3);
    // Twelve frames make eleven steps, 1.1 s in all, which is past the end of each tween.
    rt.RunFrames(6);
    EXPECT_FLOAT_EQ(group->alpha(), 1);
    EXPECT_FLOAT_EQ(image->color().a, 0);
    EXPECT_EQ(go->transform()->localScale(), Vector3(2, 2, 2));
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 0);
}

TEST_F(Shortcuts, TweenOfADestroyedObjectStopsWithoutWriting) {
    auto go = GameObject::Create("mover");
    auto move = DOLocalMove(go->transform(), {10, 0, 0}, 1);
    int completions = 0;
    move->OnComplete([&] { ++completions; });
    rt.RunFrames(2);
    Object::Destroy(go.Shared());
    // Two more seconds, longer than the whole tween, so a completion would have shown by now.
    rt.RunFrames(20);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 0);
    // Starting a tween on a destroyed object is an error at once, unlike losing the object later,
    // which ends the tween quietly.
    EXPECT_THROW(DOMove(go->transform(), {}, 1), Error);
}

TEST_F(Shortcuts, RotationShakeReturnsToTheStart) {
    auto go = GameObject::Create("shaker");
    go->transform()->SetLocalEulerAngles({0, 0, 30});
    DOShakeRotation(go->transform(), 0.5f, 20, 100, 20, true);
    // One step, 0.1 s into the 0.5 s shake; the ten frames after it go well past the end.
    rt.RunFrames(2);
    EXPECT_NE(go->transform()->localEulerAngles(), Vector3(0, 0, 30));
    rt.RunFrames(10);
    auto e = go->transform()->localEulerAngles();
    EXPECT_NEAR(e.z, 30, 1e-3);
}

}  // namespace
}  // namespace Engine::Tweening
