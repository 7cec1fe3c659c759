// One frame of the runtime with 10,000 idle behaviours, against the reference: a plain loop calling the
// same virtual Update on the same objects held in a vector (goal: the frame costs at most 1.5x the loop).
// Also Instantiate of a 50-object hierarchy, against building the same hierarchy by hand, and the same
// count of objects instantiated from a JSON object template.
#include <benchmark/benchmark.h>

#include <functional>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"

using namespace Engine;

namespace {

class Idle : public MonoBehaviour {
public:
    QZ_COMPONENT(Idle, "Idle")
    int ticks = 0;
    void Update() override { ++ticks; }
};

constexpr int kBehaviours = 10000;

void BM_PlainVirtualLoop(benchmark::State& state) {
    Runtime rt;
    std::vector<MonoBehaviour*> list;
    std::vector<Ref<GameObject>> keep;
    for (int i = 0; i < kBehaviours; ++i) {
        keep.push_back(GameObject::Create("idle"));
        list.push_back(keep.back()->AddComponent<Idle>().Get());
    }
    for (auto _ : state) {
        for (MonoBehaviour* b : list) b->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_PlainVirtualLoop);

void BM_RuntimeFrame(benchmark::State& state) {
    Runtime rt;
    rt.SetClock(ClockMode::FixedStep, 1.0 / 60);
    std::vector<Ref<GameObject>> keep;
    for (int i = 0; i < kBehaviours; ++i) {
        keep.push_back(GameObject::Create("idle"));
        keep.back()->AddComponent<Idle>();
    }
    rt.RunFrames(3);  // Start and the first steps are behind us
    for (auto _ : state) {
        rt.Tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_RuntimeFrame);

Ref<GameObject> BuildTree(int objects) {
    auto root = GameObject::Create("root");
    root->AddComponent<Idle>();
    std::vector<Ref<GameObject>> all{root};
    for (int i = 1; i < objects; ++i) {
        auto go = GameObject::Create("n" + std::to_string(i));
        go->transform()->SetParent(all[(i - 1) / 3]->transform(), false);
        go->AddComponent<Idle>();
        all.push_back(go);
    }
    return root;
}

void BM_BuildByHand50(benchmark::State& state) {
    Runtime rt;
    for (auto _ : state) {
        auto root = BuildTree(50);
        Object::DestroyImmediate(root.Shared());
    }
}
BENCHMARK(BM_BuildByHand50);

void BM_Instantiate50(benchmark::State& state) {
    Runtime rt;
    auto original = BuildTree(50);
    for (auto _ : state) {
        auto copy = GameObject::Instantiate(original);
        Object::DestroyImmediate(copy.Shared());
    }
}
BENCHMARK(BM_Instantiate50);

// The same 50 objects as a JSON object template, built through the type registry.
std::shared_ptr<ObjectTemplate> Template50() {
    std::string children;
    std::function<std::string(int, int&)> node = [&](int depth, int& left) -> std::string {
        std::string kids;
        for (int i = 0; i < 3 && left > 0 && depth < 4; ++i) {
            --left;
            if (!kids.empty()) kids += ",";
            kids += node(depth + 1, left);
        }
        return R"({"name": "n", "components": [{"type": "Transform", "fields": {"localPosition": [1, 2, 0]}}], "children": [)" +
               kids + "]}";
    };
    int left = 49;
    return ObjectTemplate::Parse("Bench50", node(0, left));
}

void BM_TemplateInstantiate50(benchmark::State& state) {
    Runtime rt;
    TypeRegistry::Global();
    auto tpl = Template50();
    for (auto _ : state) {
        auto copy = tpl->Instantiate();
        Object::DestroyImmediate(copy.Shared());
    }
}
BENCHMARK(BM_TemplateInstantiate50);

}  // namespace

BENCHMARK_MAIN();
