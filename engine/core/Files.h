#pragma once
// File helpers every subsystem shares. Writes replace the target whole and atomically: a temporary file in
// the same folder is written, flushed and renamed over the target, so a crash never leaves a half file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Files {

// Text the host hands to the system as a C string (a path, a name, a key, an address) must hold no NUL
// byte: the system would read it cut at the first one. Throws Engine::Error "<what> contains a NUL byte".
void RequireNoNul(std::string_view text, std::string_view what);
inline bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Throws Engine::Error naming the path when the file cannot be written.
void WriteAtomic(const std::string& path, std::string_view bytes);
// The path of a file of the same folder named after path's file with suffix added ("a.ab" + ".partial"),
// always a name the file system takes: when the name and the suffix together pass kNameMax bytes, the name
// is cut (never inside a UTF-8 sequence) and a hash of the whole name stands for the rest ("~" and 16 hex
// digits). The same path and suffix always give the same result.
std::string SiblingPath(const std::string& path, std::string_view suffix);
constexpr size_t kNameMax = 255;
// The whole file, or nothing when it cannot be read (a path with a NUL byte cannot be).
std::optional<std::string> Read(const std::string& path);
bool Exists(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path);

}  // namespace Engine::Files
