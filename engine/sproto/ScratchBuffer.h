#pragma once

#include <cstddef>
#include <cstdint>

// A growable byte buffer that lives inside a Lua userdata, so a Lua error that unwinds an encoder frame
// leaves nothing to clean up: the collector frees the block through the userdata's __gc.
namespace Engine::Sproto {

struct ScratchBuffer {
    uint8_t* mData;
    size_t mSize;      // bytes in use
    size_t mCapacity;  // bytes allocated
};

// Makes room for `more` bytes past mSize; false only when memory runs out.
bool ScratchGrow(ScratchBuffer* buffer, size_t more);
inline bool ScratchReserve(ScratchBuffer* buffer, size_t more) {
    return more <= buffer->mCapacity - buffer->mSize || ScratchGrow(buffer, more);
}
// Frees the block; the buffer stays usable and empty.
void ScratchRelease(ScratchBuffer* buffer);

}  // namespace Engine::Sproto
