/*
 * Keeps a scene's root objects in order and records which scene loads next. Each root caches its
 * own slot in the list, so a leaving root can be nulled in place and counted as a hole. Code that
 * needs true positions goes through Compact first, which is why it is const and works on mutable
 * members. The manager's LoadScene calls only store a pending build index, and the builders wait
 * in the build table.
 */
#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace Engine {

std::vector<Ref<GameObject>> Scene::GetRootGameObjects() const {
    std::vector<Ref<GameObject>> out;
    // The roots() call closes the holes first, so no entry is null here.
    for (auto& r : roots())
        if (!r->IsDestroyed()) out.emplace_back(r);
    return out;
}

void Scene::Compact() const {
    if (mHoles == 0) return;
    size_t out = 0;
    for (size_t i = 0; i < mRoots.size(); ++i) {
        if (!mRoots[i]) continue;
        // Example: [A, null, C] gives C slot 1, moves it down from 2, and the list shrinks to two
        // entries.
        mRoots[i]->mRootSlot = out;
        if (out != i) mRoots[out] = std::move(mRoots[i]);
        ++out;
    }
    mRoots.resize(out);
    mHoles = 0;
}

void Scene::ClearRoots() {
    mRoots.clear();
    mHoles = 0;
}

void Scene::AddRoot(const std::shared_ptr<GameObject>& go, int index) {
    go->mScene = this;
    // The limit is the count without holes, but the slot is the raw list size. With three slots
    // and one hole, index 2 appends at slot 3, and the next Compact turns that into 2.
    if (index < 0 || index >= rootCount()) {
        go->mRootSlot = mRoots.size();
        mRoots.push_back(go);
        return;
    }
    Compact();
    mRoots.insert(mRoots.begin() + index, go);
    for (size_t i = static_cast<size_t>(index); i < mRoots.size(); ++i) mRoots[i]->mRootSlot = i;
}

void Scene::RemoveRoot(const GameObject* go) {
    size_t slot = go->mRootSlot;
    // The cached slot is checked against the pointer before use; a mismatch falls back to a
    // search, and a root of another scene is ignored.
    if (slot >= mRoots.size() || mRoots[slot].get() != go) {
        auto it = std::find_if(mRoots.begin(), mRoots.end(), [go](auto& r) { return r.get() == go; });
        if (it == mRoots.end()) return;
        slot = static_cast<size_t>(it - mRoots.begin());
    }
    // The scene link is cleared first because the reset may release the last owner, after which go
    // must not be touched.
    mRoots[slot]->mScene = nullptr;
    mRoots[slot].reset();
    if (slot + 1 == mRoots.size()) {
        mRoots.pop_back();
    } else {
        ++mHoles;
    }
    // Closing the holes once they are half the list keeps removal constant time on average.
    if (mHoles > 64 && mHoles * 2 > mRoots.size()) Compact();
}

int Scene::RootIndex(const GameObject* go) const {
    // Once the holes are closed, a slot equals a position.
    Compact();
    const size_t slot = go->mRootSlot;
    if (go->mScene != this || slot >= mRoots.size() || mRoots[slot].get() != go) return -1;
    return static_cast<int>(slot);
}

void Scene::MoveRoot(const GameObject* go, int index) {
    const int from = RootIndex(go);
    if (from < 0) return;
    auto keep = std::move(mRoots[from]);
    mRoots.erase(mRoots.begin() + from);
    // The index counts in the list without the moved root: moving A in [A, B, C] to 2 gives [B, C,
    // A].
    index = std::clamp(index, 0, static_cast<int>(mRoots.size()));
    mRoots.insert(mRoots.begin() + index, std::move(keep));
    // Slots before the smaller of the two positions have not changed.
    for (int i = std::min(from, index); i < static_cast<int>(mRoots.size()); ++i) mRoots[i]->mRootSlot = i;
}

SceneManager::SceneManager()
    : mActive(std::make_shared<Scene>("Untitled", -1)), mPersistent(std::make_shared<Scene>("DontDestroyOnLoad", -1)) {
    mActive->mLoaded = true;
    mPersistent->mLoaded = true;
}

void SceneManager::AddScene(int buildIndex, std::string name, Builder builder) {
    // Registering an index again replaces its entry, so each index occurs once in the table.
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
            // A second call before the load replaces the first; an unknown index leaves an earlier
            // request standing.
            mPending = buildIndex;
            return;
        }
    Log::Error("Scene with build index " + std::to_string(buildIndex) +
               " couldn't be loaded because it has not been added to the build settings");
}

void SceneManager::LoadScene(const std::string& name) {
    // Names need not be unique, and the earliest registered match wins.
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
