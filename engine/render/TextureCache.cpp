/*
 * Keeps one SDL texture per Texture2D, keyed by instance id. Get compares the texture's
 * updateCount with the one stored at the last attempt and calls Upload on a mismatch; Upload flips
 * and repacks the pixels and records the new state in the Entry. Sweep frees entries whose owner
 * has gone. The cache must be destroyed before its renderer, because SDL_DestroyRenderer frees the
 * renderer's textures itself.
 */
#include "engine/render/TextureCache.h"

#include <SDL.h>

#include <vector>

#include "engine/bundle/Texture2D.h"
#include "engine/core/Log.h"

namespace Engine {

TextureCache::TextureCache(SDL_Renderer* renderer) : mRenderer(renderer) {}

TextureCache::~TextureCache() {
    for (auto& [id, e] : mEntries)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

// The cache keeps ownership of the result: a later Get that finds a new size, or a Sweep, can
// destroy it.
SDL_Texture* TextureCache::Get(const Texture2D& texture) {
    auto [it, isNew] = mEntries.try_emplace(texture.GetInstanceID());
    Entry& e = it->second;
    // A texture that no shared_ptr holds has an expired owner from the start; owned stays false so
    // that Sweep does not take it for a dead one.
    if (isNew) {
        e.owner = texture.weak_from_this();
        e.owned = !e.owner.expired();
    }
    // A failed upload is not retried or logged again until updateCount changes. This test comes
    // first because a failed SDL_UpdateTexture leaves e.texture set.
    if (e.failed && e.updateCount == texture.updateCount()) return nullptr;
    if (!e.texture || e.updateCount != texture.updateCount()) {
        if (!Upload(texture, e)) {
            e.failed = true;
            e.updateCount = texture.updateCount();
            return nullptr;
        }
    }
    return e.texture;
}

bool TextureCache::Upload(const Texture2D& texture, Entry& e) {
    const int w = texture.width(), h = texture.height();
    // An SDL texture cannot be resized, so a new size needs a new one.
    if (e.texture && (e.width != w || e.height != h)) {
        SDL_DestroyTexture(e.texture);
        e.texture = nullptr;
    }
    if (!e.texture) {
        // The renderer's own pixel format, so drawing copies rows without converting them.
        e.texture = SDL_CreateTexture(mRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!e.texture) {
            Log::Error("Render: cannot upload the texture '" + texture.name() + "' (" + std::to_string(w) +
                       "x" + std::to_string(h) + "): " + SDL_GetError() + "; it is drawn empty");
            return false;
        }
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        e.width = w;
        e.height = h;
    }
    SDL_SetTextureScaleMode(
        e.texture, texture.filterMode == FilterMode::Point ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    // The texture stores its bottom row first; the renderer wants the top row first.
    const std::vector<uint8_t>& src = texture.pixelData();
    std::vector<uint32_t> rows(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // With h = 4, output row 0 reads source row 3. pixelData must hold w * h * 4 bytes in R,
        // G, B, A order.
        const uint8_t* p = src.data() + size_t(h - 1 - y) * size_t(w) * 4;
        uint32_t* q = rows.data() + size_t(y) * size_t(w);
        // The bytes 11 22 33 44 (hex) become 0x44112233.
        for (int x = 0; x < w; ++x, p += 4)
            q[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
    }
    if (SDL_UpdateTexture(e.texture, nullptr, rows.data(), w * 4) != 0) {
        Log::Error("Render: cannot upload the texture '" + texture.name() + "': " + SDL_GetError() +
                   "; it is drawn empty");
        return false;
    }
    e.updateCount = texture.updateCount();
    e.failed = false;
    ++mUploads;
    return true;
}

void TextureCache::Sweep() {
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        Entry& e = it->second;
        auto owner = e.owner.lock();
        // A destroyed object counts as gone even while a shared_ptr still holds it.
        bool gone = e.owned && (!owner || owner->IsDestroyed());
        if (gone) {
            if (e.texture) SDL_DestroyTexture(e.texture);
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace Engine
