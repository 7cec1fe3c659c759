#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace Engine {

std::vector<Ref<GameObject>> Scene::GetRootGameObjects() const {
    std::vector<Ref<GameObject>> out;
    for (auto& r : mRoots)
        if (!r->IsDestroyed()) out.emplace_back(r);
    return out;
}

void Scene::AddRoot(const std::shared_ptr<GameObject>& go, int index) {
    go->mScene = this;
    if (index < 0 || index > static_cast<int>(mRoots.size()))
        mRoots.push_back(go);
    else
        mRoots.insert(mRoots.begin() + index, go);
}

void Scene::RemoveRoot(const GameObject* go) {
    auto it = std::find_if(mRoots.begin(), mRoots.end(), [go](auto& r) { return r.get() == go; });
    if (it != mRoots.end()) {
        (*it)->mScene = nullptr;
        mRoots.erase(it);
    }
}

SceneManager::SceneManager()
    : mActive(std::make_shared<Scene>("Untitled", -1)), mPersistent(std::make_shared<Scene>("DontDestroyOnLoad", -1)) {
    mActive->mLoaded = true;
    mPersistent->mLoaded = true;
}

void SceneManager::AddScene(int buildIndex, std::string name, Builder builder) {
    for (auto& e : mBuild)
        if (e.index == buildIndex) {
            e.name = std::move(name);
            e.builder = std::move(builder);
            return;
        }
    mBuild.push_back({buildIndex, std::move(name), std::move(builder)});
}

void SceneManager::LoadScene(int buildIndex) {
    for (auto& e : mBuild)
        if (e.index == buildIndex) {
            mPending = buildIndex;
            return;
        }
    Log::Error("Scene with build index " + std::to_string(buildIndex) +
               " couldn't be loaded because it has not been added to the build settings");
}

void SceneManager::LoadScene(const std::string& name) {
    for (auto& e : mBuild)
        if (e.name == name) {
            mPending = e.index;
            return;
        }
    Log::Error("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
}

Scene& SceneManager::GetActiveScene() { return *mActive; }

int SceneManager::AddSceneLoaded(std::function<void(Scene&, LoadSceneMode)> handler) {
    int id = mNextHandlerId++;
    mLoaded.emplace_back(id, std::move(handler));
    return id;
}

void SceneManager::RemoveSceneLoaded(int id) {
    std::erase_if(mLoaded, [id](auto& p) { return p.first == id; });
}

}  // namespace Engine
