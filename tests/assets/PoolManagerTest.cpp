// Object pools: a fixed number of parked clones, handed out last-parked first, never grown; generic pools
// of plain objects with their callbacks.
#include <gmock/gmock.h>

#include "assets/PoolManager.h"
#include "engine/bundle/Texture2D.h"
#include "engine/types/Template.h"
#include "tests/assets/AssetsTestKit.h"

namespace AssetsTest {
namespace {

using Engine::LogLevel;
using Quarzel::PoolManager;

// Exercises PoolManager on a live main object, once for named pools of cloned templates and once
// for pools keyed by element type. Each test creates a pool, moves objects through Get and
// Release, and then checks the stack of parked objects, the active flags and the captured log.
// Failed requests are expected to yield an empty value and a log line, so the log is part of what
// is verified. The fixture creates the manager and the template anew for each test, and the pools
// themselves are made in the test bodies.
class Pools : public AssetsFixture {
protected:
    // The base set-up has to run first, because it creates the runtime and the main object that
    // the manager is attached to.
    void SetUp() override {
        AssetsFixture::SetUp();
        pools = main->AddComponent<PoolManager>();
        // The child gives the tests something to look for below the root, so a clone that copied
        // only the top object would be noticed.
        fx = Engine::ObjectTemplate::Parse("fx", R"({"name": "fx", "children": [{"name": "spark"}]})");
    }
    Engine::Ref<PoolManager> pools;
    std::shared_ptr<Engine::ObjectTemplate> fx;
};

TEST_F(Pools, AFixedPoolHandsOutItsClonesThenNothing) {
    // Three clones are parked at once. The larger 10 adds none: the fourth Get below still comes
    // back empty.
    auto pool = pools->CreatePool("fx", 3, 10, Engine::Ref<Engine::Object>(fx));
    ASSERT_EQ(pool->availableObjStack.size(), 3u);
    auto root = pools->PoolRoot();
    EXPECT_EQ(root->gameObject()->name(), "ObjectPool");
    EXPECT_EQ(root->parent().Raw(), pools->transform().Raw());
    EXPECT_EQ(root->childCount(), 3);
    for (auto& parked : pool->availableObjStack) {
        EXPECT_FALSE(parked->activeSelf());
        EXPECT_EQ(parked->transform()->parent().Raw(), root.Raw());
        EXPECT_TRUE(parked->transform()->Find("spark")) << "a whole clone of the template";
    }

    std::vector<Engine::Ref<Engine::GameObject>> got;
    for (int i = 0; i < 3; ++i) got.push_back(pools->Get("fx"));
    for (auto& g : got) {
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->activeSelf());
    }
    EXPECT_NE(got[0].Raw(), got[1].Raw());
    EXPECT_NE(got[1].Raw(), got[2].Raw());
    EXPECT_FALSE(pools->Get("fx")) << "the pool does not grow past its size";
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "No object available & cannot grow pool: fx"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "No object available in pool. Consider setting fixedSize to false.: fx"));

    // Three Gets have emptied the stack, so this release makes exactly one object available, and
    // the next Get must return that same object.
    pools->Release("fx", got[1]);
    EXPECT_FALSE(got[1]->activeSelf());
    EXPECT_EQ(pools->Get("fx").Raw(), got[1].Raw()) << "the last parked comes out first";
}

TEST_F(Pools, WrongNamesAreReportedAndChangeNothing) {
    auto pool = pools->CreatePool("fx", 1, 1, Engine::Ref<Engine::Object>(fx));
    // Taking the only clone empties the stack, so the later check for an empty stack shows that
    // the refused return parked nothing.
    auto go = pools->Get("fx");
    EXPECT_FALSE(pools->Get("nope"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Invalid pool name specified: nope"));
    pools->Release("nope", go);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "No pool available with name: nope"));
    pool->ReturnObjectToPool("other", go);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Trying to add object to incorrect pool fx "));
    EXPECT_TRUE(go->activeSelf()) << "an object given to the wrong pool is left alone";
    EXPECT_TRUE(pool->availableObjStack.empty());
    EXPECT_FALSE(log.Contains("Util")) << "pool messages carry no time stamp prefix";
}

TEST_F(Pools, ASecondPoolOfTheSameNameReplacesTheFirst) {
    auto first = pools->CreatePool("fx", 2, 2, Engine::Ref<Engine::Object>(fx));
    auto other = Engine::ObjectTemplate::Parse("other", R"({"name": "other"})");
    // The sizes differ on purpose: the name now leads to one "other" clone, so a second Get is
    // empty even though the first pool still has two parked.
    auto second = pools->CreatePool("fx", 1, 1, Engine::Ref<Engine::Object>(other));
    EXPECT_EQ(pools->GetPool("fx"), second);
    EXPECT_EQ(pools->Get("fx")->name(), "other");
    EXPECT_FALSE(pools->Get("fx"));
    EXPECT_EQ(first->availableObjStack.size(), 2u) << "the first pool's clones stay parked";
    for (auto& parked : first->availableObjStack) EXPECT_FALSE(parked->activeSelf());
}

TEST_F(Pools, ADestroyedRootOrParkedObjectIsHandled) {
    auto pool = pools->CreatePool("fx", 2, 2, Engine::Ref<Engine::Object>(fx));
    // The back of the stack is the next object to be handed out, so Get has to pass over the
    // destroyed one to reach the live one. Of two clones one is left, and the following Get finds
    // nothing.
    Engine::Object::DestroyImmediate(pool->availableObjStack.back().Shared());
    auto go = pools->Get("fx");
    ASSERT_TRUE(go) << "a destroyed parked object is skipped";
    EXPECT_FALSE(pools->Get("fx"));

    Engine::Object::DestroyImmediate(pools->PoolRoot()->gameObject().Shared());
    pools->CreatePool("again", 1, 1, Engine::Ref<Engine::Object>(fx));
    EXPECT_TRUE(pools->PoolRoot()) << "a new root replaces a destroyed one";
    EXPECT_TRUE(pools->Get("again"));
}

struct Bullet {
    int id = 0;
};

TEST_F(Pools, GenericPoolsAreLastInFirstOutWithCallbacks) {
    using Tex = Engine::Ref<Engine::Texture2D>;
    std::vector<std::string> calls;
    // The first callback runs on Get and the second on Release, each with the element concerned.
    // Both write to one list, which therefore also records their order.
    auto pool = pools->CreatePool<Tex>([&](Tex t) { calls.push_back("get " + t->name()); },
                                       [&](Tex t) { calls.push_back("release " + t->name()); });
    Tex a(std::make_shared<Engine::Texture2D>(1, 1)), b(std::make_shared<Engine::Texture2D>(1, 1));
    a->SetName("A");
    b->SetName("B");
    pools->Release(a);
    pools->Release(b);
    EXPECT_EQ(pool->countInactive(), 2);
    EXPECT_EQ(pools->Get<Tex>().Raw(), b.Raw());
    EXPECT_EQ(pools->Get<Tex>().Raw(), a.Raw());
    EXPECT_THAT(calls, ::testing::ElementsAre("release A", "release B", "get B", "get A"));

    // Both textures were taken out again, so the pool starts empty here. The second release logs
    // an error but does not stop the push, leaving the same texture in the pool twice and the
    // count at 2.
    pools->Release(a);
    pools->Release(a);
    EXPECT_TRUE(log.Contains(LogLevel::Error,
                             "Internal error. Trying to destroy object that is already released to pool."));
    EXPECT_EQ(pool->countInactive(), 2) << "pushed all the same";
    // The name is that of the pointed-to type, without the Ref wrapper or the namespace.
    EXPECT_EQ(PoolManager::ElementName<Tex>(), "Texture2D");
    EXPECT_EQ(pools->GetPool<Tex>(), pool);
}

TEST_F(Pools, GenericPoolsWithoutElementsOrWithoutAPoolGiveTheEmptyValue) {
    EXPECT_EQ(pools->Get<std::shared_ptr<Bullet>>(), nullptr) << "no pool";
    EXPECT_FALSE(pools->GetPool<int>());
    pools->Release(std::make_shared<Bullet>());  // no pool: nothing happens

    // Both callbacks may be null; Get and Release then run without calling anything.
    auto pool = pools->CreatePool<std::shared_ptr<Bullet>>(nullptr, nullptr);
    EXPECT_EQ(PoolManager::ElementName<std::shared_ptr<Bullet>>(), "Bullet");
    EXPECT_EQ(pool->Get(), nullptr) << "an empty pool hands out the empty value";
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "ObjectPool.Get: the pool is empty"));
    auto bullet = std::make_shared<Bullet>();
    pools->Release(bullet);
    // Both bullets have id 0 but are separate allocations, so the duplicate check must go by
    // identity and not by content.
    pools->Release(std::make_shared<Bullet>());
    EXPECT_FALSE(log.Contains(LogLevel::Error, "Internal error")) << "different elements";

    // Two element types of one name do not mix: GetPool of the other type gives null.
    EXPECT_FALSE(pools->GetPool<Bullet*>());
}

}  // namespace
}  // namespace AssetsTest
