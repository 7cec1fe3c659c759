/*
 * Registers a one-object demo scene and a load message with the runtime's scene list. The first
 * lambda is only stored here, and the objects come into being when it runs for build index 0. From
 * then on the Spinner drives itself: Start sets off a routine and a repeating timer, Update turns
 * the object, and OnDestroy logs the timer's count.
 */
#include "cmd/DemoScene.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"

namespace Quarzel {
namespace {

using namespace Engine;

// Spins its object and reports once a second of game time.
class Spinner : public MonoBehaviour {
public:
    QZ_COMPONENT(Spinner, "Quarzel.Spinner")
    float degreesPerSecond = 90;

    void Start() override {
        Log::Info("Spinner started on '" + objectName() + "'");
        StartCoroutine(Report());
        // First after half a second, then every half second, so about two ticks fall between two
        // lines of Report.
        InvokeRepeating("tick", [this] { ++mTicks; }, 0.5f, 0.5f);
    }
    void Update() override {
        transform()->Rotate({0, 0, degreesPerSecond * Time::deltaTime()});
    }
    void OnDestroy() override { Log::Info("Spinner destroyed after " + std::to_string(mTicks) + " ticks"); }

private:
    Routine Report() {
        for (int second = 1;; ++second) {
            co_await WaitForSeconds{1.0f};
            auto e = transform()->localEulerAngles();
            Log::Info("t=" + std::to_string(second) + "s frame " + std::to_string(Time::frameCount()) +
                      ", rotation z " + std::to_string(static_cast<int>(e.z)) + " degrees");
        }
    }
    int mTicks = 0;
};

}  // namespace

void AddBuiltInScene(Runtime& runtime) {
    runtime.scenes().AddScene(0, "BuiltIn", [](Scene& scene) {
        auto root = GameObject::Create("UIRoot");
        auto spinner = GameObject::Create("Spinner");
        // Parented before the log line below, so that rootCount counts UIRoot alone.
        spinner->transform()->SetParent(root->transform(), false);
        spinner->AddComponent<Spinner>();
        Log::Info("Scene '" + scene.name() + "' built with " + std::to_string(scene.rootCount()) + " root object");
    });
    runtime.scenes().AddSceneLoaded([](Scene& scene, LoadSceneMode) {
        Log::Info("Scene '" + scene.name() + "' loaded (build index " + std::to_string(scene.buildIndex()) + ")");
    });
}

}  // namespace Quarzel
