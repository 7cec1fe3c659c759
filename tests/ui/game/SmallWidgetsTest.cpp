/*
 * Covers three small widgets on the fixed-step runtime: a text that follows a named key, an image
 * helper that records its sprite's name, and an effect that sends clones from one point to
 * another. The first two are driven by direct calls. The effect is only ticked, and its clones are
 * watched from outside as children of the end point.
 */
#include <map>
#include <vector>

#include "engine/bundle/Sprite.h"
#include "engine/ui/Image.h"
#include "tests/ui/game/PiecesFixture.h"
#include "ui/game/QZImageRecovery.h"
#include "ui/game/QZShowFlyingEccect001.h"
#include "ui/game/QZText.h"
#include "ui/game/QZTextListener.h"

using namespace Engine;
using namespace QZ_Game;

namespace PiecesTest {
namespace {

TEST_F(Pieces, TextListenerAnswersItsOwnKeyOnly) {
    auto go = GameObject::CreateUI("gold");
    auto text = go->AddComponent<QZText>();
    text->SetText("0");
    auto listener = go->AddComponent<QZTextListener>();
    listener->OnListening = "gold";
    runtime->Tick();
    listener->OnListeneting("gold", "120");
    EXPECT_EQ(text->text(), "120");
    // Keys are compared exactly, so a different case is a different key and the text keeps its
    // last value.
    listener->OnListeneting("Gold", "999");
    listener->OnListeneting("gems", "5");
    EXPECT_EQ(text->text(), "120");
    EXPECT_EQ(text->savedText, "");
}

TEST_F(Pieces, ImageRecoveryRemembersTheSpriteName) {
    auto go = GameObject::CreateUI("icon");
    auto image = go->AddComponent<UI::Image>();
    auto recovery = go->AddComponent<QZImageRecovery>();
    recovery->Refresh();
    EXPECT_EQ(recovery->spriteNameOf(), "");
    auto sprite = std::make_shared<Object>("gem_blue");
    image->SetSprite(Ref<Object>(sprite));
    recovery->Refresh();
    EXPECT_EQ(recovery->spriteNameOf(), "gem_blue");
}

TEST_F(Pieces, FlyingClonesCrossOnceAndVanishOnArrival) {
    auto world = GameObject::Create("world");
    auto point = [&](const char* n, Vector3 at) {
        auto t = Child(world, n);
        t->SetPosition(at);
        return t;
    };
    auto model = GameObject::Create("spark");
    model->SetActive(false);  // the template itself stays put
    auto fx = GameObject::Create("fx")->AddComponent<QZShowFlyingEccect001>();
    fx->models = {model};
    fx->start = point("start", {-300, 0, 0});
    fx->end = point("end", {300, 0, 0});
    fx->top = point("top", {0, 100, 0});
    fx->bottom = point("bottom", {0, -50, 0});
    // Every clone, by its object: the frame it was first seen and the last one it was alive.
    struct Seen {
        long first, last;
        Vector3 lastPos;
        Ref<GameObject> go;
    };
    std::map<int, Seen> seen;
    for (int frame = 0; frame < 180; ++frame) {
        runtime->Tick();
        for (auto& c : fx->end->children()) {
            // try_emplace inserts only at the first sighting, so the first frame is kept while the
            // last frame and position are overwritten on every later one.
            auto& s = seen.try_emplace(c->GetInstanceID(), Seen{runtime->time().frameCount, 0, {}, Ref<GameObject>(c)}).first->second;
            s.last = runtime->time().frameCount;
            s.lastPos = c->transform()->position();
            EXPECT_GE(s.lastPos.y, -50 - 1e-3);
            EXPECT_LE(s.lastPos.y, 100 + 1e-3);
        }
    }
    // About 20 a second for 3 s, less the first 0.1 s.
    EXPECT_GE(seen.size(), 55u);
    EXPECT_LE(seen.size(), 61u);
    int finished = 0;
    for (auto& [id, s] : seen) {
        if (s.go) continue;  // still flying when the run ended
        ++finished;
        // Both end frames count: first seen at 10 and last at 21 is 12 frames, or 0.2 s. The
        // bounds allow one frame of rounding either way.
        const double life = (s.last - s.first + 1) / 60.0;
        EXPECT_GE(life, 0.2 - 1.0 / 60);
        EXPECT_LE(life, 0.8 + 1.0 / 60);
        EXPECT_NEAR(s.lastPos.x, 300, 25);  // gone on arrival at the end point
    }
    // At about 20 clones a second and at most 0.8 s of flight, some 16 can still be in the air
    // when the run ends.
    EXPECT_GE(finished, 45);
}

}  // namespace
}  // namespace PiecesTest
