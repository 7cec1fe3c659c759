#pragma once
// Textures uploaded to the renderer: once, and again when the texture's updateCount says Apply ran.
#include <memory>
#include <unordered_map>

struct SDL_Renderer;
struct SDL_Texture;

namespace Engine {

class Object;
class Texture2D;

class TextureCache {
public:
    explicit TextureCache(SDL_Renderer* renderer);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The renderer's copy of the texture, uploaded now when it is new or stale; null when it cannot be made
    // (logged once per texture).
    SDL_Texture* Get(const Texture2D& texture);
    // Drops the copies of textures that were destroyed or that no one holds any more.
    void Sweep();

    int size() const { return static_cast<int>(mEntries.size()); }
    // Uploads since the cache was made (a new texture, or one changed by Apply).
    long uploads() const { return mUploads; }

private:
    struct Entry {
        std::weak_ptr<const Object> owner;
        bool owned = false;  // held by a shared_ptr when first seen, so its expiry means it is gone
        SDL_Texture* texture = nullptr;
        int updateCount = -1;
        int width = 0, height = 0;
        bool failed = false;
    };
    bool Upload(const Texture2D& texture, Entry& entry);

    SDL_Renderer* mRenderer;
    std::unordered_map<int, Entry> mEntries;  // by instance id, which is never reused
    long mUploads = 0;
};

}  // namespace Engine
