#pragma once

#include <cstddef>
#include <cstdint>

// Zero packing of encoded messages: 8-byte words sent as a presence mask and their nonzero bytes, or, for
// stretches of dense words, copied verbatim in runs of up to 256 words. Pure byte work, no Lua.
namespace Engine::Sproto {

// Most bytes Pack writes for `size` input bytes.
size_t PackBound(size_t size);
// Packs `size` bytes of `src` (a last partial word counts as zero-padded) into `dst`, which must hold
// PackBound(size) bytes; returns the packed length.
size_t Pack(const uint8_t* src, size_t size, uint8_t* dst);
// Length `src` unpacks to, or -1 when the stream is cut short or a mask asks for bytes that are not there.
int64_t UnpackedSize(const uint8_t* src, size_t size);
// Unpacks a stream UnpackedSize accepted into `dst`, which holds that many bytes.
void Unpack(const uint8_t* src, size_t size, uint8_t* dst);

}  // namespace Engine::Sproto
