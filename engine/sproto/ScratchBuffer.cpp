/*
 * Grows and frees the malloc-family block behind a ScratchBuffer, keeping its bytes in use across
 * growth.
 */
#include "engine/sproto/ScratchBuffer.h"

#include <cstdlib>

namespace Engine::Sproto {

namespace {
constexpr size_t FIRST_CAPACITY = 4096;
}

bool ScratchGrow(ScratchBuffer* buffer, size_t more) {
    const size_t need = buffer->mSize + more;
    if (need <= buffer->mCapacity) return true;
    // Grows by half each step: from 4096, a need of 7000 passes 6144 and stops at 9216.
    size_t capacity = buffer->mCapacity ? buffer->mCapacity : FIRST_CAPACITY;
    while (capacity < need) capacity += capacity / 2;
    void* data = std::realloc(buffer->mData, capacity);
    // The old block survives a failed realloc, so the buffer is left unchanged.
    if (!data) return false;
    buffer->mData = static_cast<uint8_t*>(data);
    buffer->mCapacity = capacity;
    return true;
}

void ScratchRelease(ScratchBuffer* buffer) {
    std::free(buffer->mData);
    buffer->mData = nullptr;
    buffer->mSize = 0;
    buffer->mCapacity = 0;
}

}  // namespace Engine::Sproto
