#pragma once
// The folders a game's scripts may touch through the file system: the game's own (its data folder and its
// cache, read and write; the shipped folder, read only). Scripts arrive over the network, so a path a
// script hands to the host (io.open, os.remove, Util.CreateFolder, a file:// request...) is checked here
// while a sandboxed Lua state is open (engine/lua/LuaSandbox.h turns the checks on); host code's own
// paths are not checked.
//
// A relative path is taken from the data folder. A path is inside a folder when, with "." and ".." worked
// out and every link that exists followed, it is the folder or below it: a link planted in the data
// folder that points elsewhere leads outside.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::ScriptFolders {

struct Folders {
    std::string base;                   // where relative paths start (the data folder)
    std::vector<std::string> writable;  // read and write
    std::vector<std::string> readable;  // read only (besides the writable ones)
};

// Turns the checks on with these folders for as long as active() answers true (the sandboxed state is
// open); Clear turns them off.
void Set(Folders folders, std::function<bool()> active);
void Clear();
bool Active();
const Folders& Current();

// The path to use for reading / writing: the script's path resolved, or the path unchanged while the
// checks are off. Throws Engine::Error "<what>: '<path>' is outside the game's folders" (or names a NUL
// byte in it).
std::string Readable(std::string_view path, std::string_view what);
std::string Writable(std::string_view path, std::string_view what);
// For removing or renaming: the entry itself, a link included, is what must be inside (its folder's
// links are followed, not the link it may be).
std::string WritableEntry(std::string_view path, std::string_view what);

}  // namespace Engine::ScriptFolders
