/*
 * Checks a disk that scales its children by depth, lets only the front child's ball box run and
 * turns in steps of 120 degrees. The fixture builds three children at different depths, each with
 * its own canvas, label and box, and hands them to the disk. One test runs a frame and reads what
 * the disk made of the depths; the other asks for turns and reads the angle once they have played
 * out.
 */
#include <vector>

#include "engine/ui/Canvas.h"
#include "tests/ui/game/PiecesFixture.h"
#include "ui/game/Disk.h"

using namespace Engine;
using Quarzel::Disk;
using Quarzel::RigidBodyBallRoot;

namespace PiecesTest {
namespace {

class DiskTest : public Pieces {
protected:
    void SetUp() override {
        Pieces::SetUp();
        auto world = GameObject::Create("world");
        auto f = Child(world, "f"), b = Child(world, "b");
        f->SetPosition({0, 0, 0});
        b->SetPosition({0, 0, 10});
        // The children's canvases are nested in the screen's canvas, as on a real screen.
        auto screen = GameObject::CreateUI("screen");
        screen->AddComponent<UI::Canvas>();
        auto diskGo = GameObject::CreateUI("disk");
        diskGo->transform()->SetParent(screen->transform(), false);
        disk = diskGo->AddComponent<Disk>();
        disk->f = f;
        disk->b = b;
        // The same index in childs, childController and labels has to mean the same child, as the
        // tests look all three up by one number.
        for (float z : {5.f, 12.f, -2.f}) {
            auto go = Child(diskGo, "child")->gameObject();
            go->AddComponent<UI::Canvas>();  // makes the transform a rect transform
            // Taken after the canvas is added, so this is already the rect transform.
            auto c = go->transform();
            c->SetPosition({0, 0, z});
            labels.push_back(Child(c->gameObject(), "Text"));
            auto box = c->gameObject()->AddComponent<RigidBodyBallRoot>();
            auto ball = Child(c->gameObject(), "ball")->gameObject()->AddComponent<Rigidbody2D>();
            box->balls = {ball};
            box->boxs = Child(c->gameObject(), "boxs")->gameObject();
            disk->childs.push_back(c);
            disk->childController.push_back(box);
        }
    }
    Ref<Disk> disk;
    std::vector<Ref<Transform>> labels;
};

TEST_F(DiskTest, ChildrenScaleByDepthAndOnlyTheFrontOneRuns) {
    runtime->Tick();
    // With t = z / 10, the scale is 1 - 0.4t and the label's is 1 + 0.6t: z 5 gives 0.8 and 1.3.
    // Depth 12 is held at t = 1 and gives 0.6 and 1.6, but -2 is not held at 0 and gives 1.08 and
    // 0.88.
    struct Expect {
        float scale, label;
    } expect[] = {{0.8f, 1.3f}, {0.6f, 1.6f}, {1.08f, 0.88f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(disk->childs[i]->localScale().x, expect[i].scale, 1e-5) << i;
        EXPECT_NEAR(labels[i]->localScale().y, expect[i].label, 1e-5) << i;
    }
    EXPECT_EQ(disk->frontIndex(), 2);
    for (int i = 0; i < 3; ++i) {
        const bool front = i == 2;
        auto canvas = disk->childs[i]->GetComponent<UI::Canvas>();
        EXPECT_TRUE(canvas->overrideSorting());
        EXPECT_EQ(canvas->sortingOrder(), front ? 3 : 1);
        EXPECT_EQ(disk->childController[i]->balls[0]->bodyType(),
                  front ? RigidbodyType2D::Dynamic : RigidbodyType2D::Static);
        EXPECT_EQ(disk->childController[i]->boxs->activeSelf(), front);
    }
    // Equal depths: the first of them is the front.
    disk->childs[0]->SetPosition({0, 0, -2});
    // Child 0 now ties with child 2, so the front moves from 2 to 0.
    runtime->Tick();
    EXPECT_EQ(disk->frontIndex(), 0);
}

TEST_F(DiskTest, TurnsAddUpAndTheChildrenStayUpright) {
    // Each call returns the target angle before any frame has run, so the second turn adds to the
    // first one's target and not to the angle reached so far.
    EXPECT_EQ(disk->Left(), 120);
    EXPECT_EQ(disk->Left(), 240);
    RunTo(0.7);
    EXPECT_NEAR(disk->current(), 240, 1e-3);
    Vector3 e = disk->transform()->localEulerAngles();
    EXPECT_NEAR(e.x, 50, 1e-3);
    EXPECT_NEAR(e.z, 240, 1e-3);
    for (auto& c : disk->childs) {
        Vector3 w = c->eulerAngles();
        // Folding makes a full turn count as 0 and leaves no negative angle that could cancel
        // another in the sum.
        EXPECT_NEAR(std::fmod(w.x + 360, 360) + std::fmod(w.y + 360, 360) + std::fmod(w.z + 360, 360), 0, 1e-2);
    }
    // The total is not wrapped: three steps from 240 end at -120, not back at 240.
    EXPECT_EQ(disk->Right(), 120);
    EXPECT_EQ(disk->Right(), 0);
    EXPECT_EQ(disk->Right(), -120);
}

}  // namespace
}  // namespace PiecesTest
