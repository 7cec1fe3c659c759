/*
 * Times a drawing body and keeps its best seconds per frame in one map keyed by benchmark name,
 * which the ratio printer reads once the runs are over. Replay is one such body: it walks a
 * recorded list of operations and issues the matching SDL calls in order. Both names given to
 * PrintRatio must have gone through Timed first, since looking up a missing name inserts a zero.
 */
#pragma once
// Shared by the drawing benchmarks: replaying the SDL calls one frame of ours made (recorded with
// SceneRenderer::SetRecorder) on the same surface, which is SDL's own cost of the picture, and keeping the
// fastest repetition of each benchmark so that ratios can be printed at the end.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/render/SceneRenderer.h"

namespace Engine::BenchReplay {

// Seconds per frame, fastest repetition, by benchmark name.
inline std::map<std::string, double>& Best() {
    static std::map<std::string, double> best;
    return best;
}

template <class Body>
void Timed(benchmark::State& state, const char* name, Body body) {
    auto start = std::chrono::steady_clock::now();
    // The library may call a benchmark several times while it settles on an iteration count, and
    // each call competes for the minimum. 0.5 s over 1000 iterations is entered as 0.0005.
    for (auto _ : state) body();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double perFrame = seconds / double(state.iterations());
    auto it = Best().find(name);
    if (it == Best().end() || perFrame < it->second) Best()[name] = perFrame;
    state.SetItemsProcessed(state.iterations());
}

inline void Replay(SDL_Renderer* target, const std::vector<DrawOp>& ops) {
    std::vector<SDL_Vertex> verts;
    // An earlier replay may have ended with a clip set, and the target keeps it.
    SDL_RenderSetClipRect(target, nullptr);
    for (const DrawOp& op : ops) {
        switch (op.kind) {
            case DrawOp::Kind::Fill: {
                SDL_Rect dst{op.dst[0], op.dst[1], op.dst[2], op.dst[3]};
                // An opaque fill looks the same without blending.
                SDL_SetRenderDrawBlendMode(target,
                                           op.color[3] == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                SDL_SetRenderDrawColor(target, op.color[0], op.color[1], op.color[2], op.color[3]);
                SDL_RenderFillRect(target, &dst);
                break;
            }
            case DrawOp::Kind::Copy: {
                SDL_Rect src{op.src[0], op.src[1], op.src[2], op.src[3]},
                    dst{op.dst[0], op.dst[1], op.dst[2], op.dst[3]};
                // Colour and alpha modulation stay with the texture, so they are set before every
                // copy.
                SDL_SetTextureColorMod(op.texture, op.color[0], op.color[1], op.color[2]);
                SDL_SetTextureAlphaMod(op.texture, op.color[3]);
                if (op.flip)
                    SDL_RenderCopyEx(target, op.texture, &src, &dst, 0, nullptr, SDL_RendererFlip(op.flip));
                else
                    SDL_RenderCopy(target, op.texture, &src, &dst);
                break;
            }
            case DrawOp::Kind::Geometry: {
                verts.clear();
                for (auto& v : op.vertices)
                    verts.push_back(
                        {{v.x, v.y}, {v.color[0], v.color[1], v.color[2], v.color[3]}, {v.u, v.v}});
                SDL_RenderGeometry(target, op.texture, verts.data(), int(verts.size()), op.indices.data(),
                                   int(op.indices.size()));
                break;
            }
            case DrawOp::Kind::Clip: {
                SDL_Rect clip{op.src[0], op.src[1], op.src[2], op.src[3]};
                // A negative width marks "no clip"; a zero width still sets a rectangle.
                SDL_RenderSetClipRect(target, op.src[2] < 0 ? nullptr : &clip);
                break;
            }
        }
    }
    // SDL may batch draw calls, so the flush brings their work inside the timed frame.
    SDL_RenderFlush(target);
}

inline void PrintRatio(const char* label, const char* ours, const char* reference) {
    std::printf("%-34s %8.1f us / %8.1f us = %.2f\n", label, Best()[ours] * 1e6, Best()[reference] * 1e6,
                Best()[ours] / Best()[reference]);
}

}  // namespace Engine::BenchReplay
