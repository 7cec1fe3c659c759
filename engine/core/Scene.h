#pragma once
// Scenes and the scene manager: build index, load replacing the current scene, objects that survive
// loads, and the scene-loaded event.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace Engine {

class GameObject;

class Scene {
public:
    Scene(std::string name, int buildIndex) : mName(std::move(name)), mBuildIndex(buildIndex) {}
    const std::string& name() const { return mName; }
    int buildIndex() const { return mBuildIndex; }
    bool isLoaded() const { return mLoaded; }
    std::vector<Ref<GameObject>> GetRootGameObjects() const;
    int rootCount() const { return static_cast<int>(mRoots.size() - mHoles); }
    // The roots in order (destroyed ones included until they leave).
    const std::vector<std::shared_ptr<GameObject>>& roots() const {
        Compact();
        return mRoots;
    }

    // Used by the object model: a root joins or leaves this scene. Joining at the end and leaving are
    // constant time (each root knows its slot; a leaving root leaves a hole that a later pass closes);
    // joining at a given index moves the roots after it.
    void AddRoot(const std::shared_ptr<GameObject>& go, int index = -1);
    void RemoveRoot(const GameObject* go);
    // The root's position among the roots, or -1; moving it to a position (clamped).
    int RootIndex(const GameObject* go) const;
    void MoveRoot(const GameObject* go, int index);

private:
    friend class Runtime;
    friend class GameObject;
    friend class Transform;
    friend class SceneManager;

    std::string mName;
    int mBuildIndex;
    bool mLoaded = false;
    void Compact() const;
    void ClearRoots();
    // Slots of roots that left are null until Compact closes them.
    mutable std::vector<std::shared_ptr<GameObject>> mRoots;
    mutable size_t mHoles = 0;
};

enum class LoadSceneMode { Single, Additive };

class SceneManager {
public:
    using Builder = std::function<void(Scene&)>;

    // Registers a scene under a build index; the builder creates its objects when it loads.
    void AddScene(int buildIndex, std::string name, Builder builder);
    int sceneCountInBuildSettings() const { return static_cast<int>(mBuild.size()); }

    // Queues a load; it happens at the start of the next frame, replacing the current scene.
    void LoadScene(int buildIndex);
    void LoadScene(const std::string& name);

    Scene& GetActiveScene();
    Scene& PersistentScene() { return *mPersistent; }
    bool HasPendingLoad() const { return mPending >= 0; }

    // Raised once per completed load, after Awake and OnEnable of the new scene's objects.
    int AddSceneLoaded(std::function<void(Scene&, LoadSceneMode)> handler);
    void RemoveSceneLoaded(int id);

    SceneManager();

private:
    friend class Runtime;
    struct Entry {
        int index;
        std::string name;
        Builder builder;
    };
    std::vector<Entry> mBuild;
    std::shared_ptr<Scene> mActive;
    std::shared_ptr<Scene> mPersistent;
    int mPending = -1;
    std::vector<std::pair<int, std::function<void(Scene&, LoadSceneMode)>>> mLoaded;
    int mNextHandlerId = 1;
};

}  // namespace Engine
