#pragma once
// Host memory that a script's arguments size (a path finder's grid read from a map text, a padded string)
// is bounded as the scripts' own memory is: a 14-byte map text must not make the host allocate gigabytes.
// One such allocation may take at most ScriptSizedLimit() bytes: the scripts' memory cap when the game sets
// one (Setting.xml scriptmemory), else kDefaultScriptSized.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Engine::HostLimits {

inline constexpr size_t kDefaultScriptSized = size_t{256} << 20;

// The scripts' memory cap (0: none); the host sets it with the Lua state's.
void SetScriptMemoryCap(size_t bytes);
size_t ScriptSizedLimit();
// Throws Engine::Error "<what> needs N MiB, more than the M MiB a script may have the host allocate".
void RequireScriptSized(uint64_t bytes, std::string_view what);

}  // namespace Engine::HostLimits
