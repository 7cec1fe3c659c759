#pragma once
// UTF-8 for text fields: code points in, code points out. Malformed bytes are dropped, never guessed at.
#include <string>
#include <string_view>
#include <vector>

namespace Engine::UI::Utf8 {

// The code points of s; ok is set false when malformed sequences were dropped.
std::u32string Decode(std::string_view s, bool* ok = nullptr);
std::string Encode(std::u32string_view cps);
void Append(std::string& out, char32_t cp);

}  // namespace Engine::UI::Utf8
