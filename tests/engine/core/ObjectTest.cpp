/*
 * Checks what a Ref handle promises before and after its object is destroyed, and how components,
 * hierarchies, clones and lookups behave around it. A handle does not dangle: after destruction it
 * tests false and throws on access, while Raw() still reaches the object it holds.
 * DestroyImmediate acts inside the call, whereas Destroy needs a Tick. Linker serves the clone
 * test, with one reference into the copied hierarchy and one out of it.
 */
#include <gtest/gtest.h>

#include "TestBehaviours.h"
#include "engine/core/CloneMap.h"

using namespace Engine;

namespace {

class Objects : public ::testing::Test {
protected:
    Runtime rt;
};

// A component with a value field and references in and out of its hierarchy.
class Linker : public MonoBehaviour {
public:
    QZ_COMPONENT(Linker, "Linker")
    int value = 0;
    Ref<GameObject> target;
    Ref<Transform> targetTransform;
    // Stays -1 until Awake runs; afterwards it tells whether the fields had been copied by then.
    int awakeSawValue = -1;
    void Awake() override { awakeSawValue = value; }
    // A clone starts with the original's references. Those whose target was copied too are
    // repointed here, the others stay as they are. A Ref field left out of this method would go on
    // pointing into the original hierarchy.
    void RemapReferences(const CloneMap& map) override {
        map.Remap(target);
        map.Remap(targetTransform);
    }
};

TEST_F(Objects, DestroyedHandleTestsFalseAndAccessThrowsNamedError) {
    auto go = GameObject::Create("a");
    // Component handles die with their object, so this one is tested alongside the two handles to
    // the object itself.
    auto t = go->transform();
    Ref<GameObject> copy = go;
    Object::DestroyImmediate(go.Shared());
    EXPECT_FALSE(go);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(t);
    EXPECT_TRUE(go == nullptr);
    EXPECT_TRUE(go.Get() == nullptr);
    // Written out instead of EXPECT_THROW because the message, which names the type, is checked as
    // well. FAIL catches the case where nothing is thrown.
    try {
        copy->SetActive(true);
        FAIL() << "expected an error";
    } catch (const DestroyedObjectError& e) {
        EXPECT_STREQ(e.what(), "the GameObject has been destroyed");
    }
    EXPECT_THROW(t->position(), DestroyedObjectError);
    // A handle that was never set also throws instead of dereferencing null.
    Ref<GameObject> empty;
    EXPECT_THROW(empty->name(), Error);
}

TEST_F(Objects, DestroyedParentLeavesChildHandlesSafe) {
    auto parent = GameObject::Create("p");
    auto child = GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    auto ct = child->transform();
    Object::DestroyImmediate(parent.Shared());
    // From here nothing in the test keeps the parent alive, so the child's raw back pointers must
    // have been cleared, or the two checks on Raw() would read links to freed memory.
    parent.Reset();  // the last holder of the parent goes
    EXPECT_FALSE(child);
    EXPECT_FALSE(ct);
    EXPECT_EQ(ct.Raw()->parentRaw(), nullptr);
    EXPECT_EQ(ct.Raw()->gameObjectRaw(), nullptr);
}

TEST_F(Objects, ComponentsAddedFoundAndDestroyed) {
    auto go = GameObject::Create("a");
    auto r = go->AddComponent<EngineTest::Recorder>();
    EXPECT_EQ(go->GetComponent<EngineTest::Recorder>(), r);
    EXPECT_EQ(r->gameObject(), go);
    EXPECT_EQ(go->GetComponentByName("Recorder"), Ref<Component>(r));
    // The object has had a Transform since creation, and a second one is refused.
    EXPECT_THROW(go->AddComponent<Transform>(), Error);
    Object::Destroy(r.Shared());
    // Destroying a component removes it at the end of the frame and leaves its object alive.
    rt.Tick();
    EXPECT_FALSE(r);
    EXPECT_FALSE(go->GetComponent<EngineTest::Recorder>());
    EXPECT_TRUE(go);
}

TEST_F(Objects, RectTransformReplacesTransformKeepingHierarchy) {
    auto parent = GameObject::Create("p");
    auto child = GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    auto old = parent->transform();
    // Adding a RectTransform swaps out the existing Transform rather than adding beside it. The
    // old handle dies, and the child has to be linked to the new one.
    auto rect = parent->AddComponent<RectTransform>();
    EXPECT_FALSE(old);
    EXPECT_EQ(parent->transform(), Ref<Transform>(rect));
    EXPECT_EQ(child->transform()->parent(), Ref<Transform>(rect));
}

TEST_F(Objects, InstantiateClonesHierarchyFieldsAndRepointsInnerReferences) {
    auto outside = GameObject::Create("outside");
    auto root = GameObject::Create("root");
    auto child = GameObject::Create("child");
    child->transform()->SetParent(root->transform());
    child->transform()->SetLocalPosition({1, 2, 3});
    auto link = root->AddComponent<Linker>();
    link->value = 7;
    link->target = child;
    link->targetTransform = outside->transform();
    // Set last so the clone can be checked for carrying over the inactive flag.
    child->SetActive(false);

    auto clone = GameObject::Instantiate(root);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->name(), "root(Clone)");
    auto cl = clone->GetComponent<Linker>();
    ASSERT_TRUE(cl);
    EXPECT_NE(cl, link);
    EXPECT_EQ(cl->value, 7);
    EXPECT_EQ(cl->awakeSawValue, 7) << "Awake runs after fields are copied";
    auto cchild = clone->transform()->Find("child");
    ASSERT_TRUE(cchild);
    EXPECT_NE(cchild->gameObject(), child);
    EXPECT_EQ(cl->target, cchild->gameObject()) << "inner reference points at the copy";
    EXPECT_EQ(cl->targetTransform, outside->transform()) << "outer reference is kept";
    EXPECT_FALSE(cchild->gameObject()->activeSelf());
    EXPECT_EQ(cchild->localPosition(), Vector3(1, 2, 3));
    // The copy was not attached to the original, and its child did not end up there either.
    EXPECT_EQ(root->transform()->childCount(), 1);

    auto under = GameObject::Instantiate(root, outside->transform());
    EXPECT_EQ(under->transform()->parent(), outside->transform());

    Object::DestroyImmediate(root.Shared());
    // The handle still exists, so the call is made with a destroyed source and has to refuse it.
    EXPECT_THROW(GameObject::Instantiate(root), DestroyedObjectError);
}

TEST_F(Objects, FindByNameAndPath) {
    auto ui = GameObject::Create("UIRoot");
    auto normal = GameObject::Create("Normal");
    normal->transform()->SetParent(ui->transform());
    // A bare name matches at any depth; a name with slashes is followed from parent to child.
    EXPECT_EQ(GameObject::Find("Normal"), normal);
    EXPECT_EQ(GameObject::Find("UIRoot/Normal"), normal);
    EXPECT_FALSE(GameObject::Find("UIRoot/Missing"));
    normal->SetActive(false);
    EXPECT_FALSE(GameObject::Find("Normal")) << "only active objects are found";
}

}  // namespace
