#pragma once
// The game's own look at start-up. The splash and the preload view are shown before any bundle is
// there, so a game that wants its own ships them in the shipped data folder's "startup/" (the packer
// copies the project's Startup/ folder there):
//
//   startup/SplashView.json     used in place of the built-in SplashView template
//   startup/PreloadView.json    used in place of the built-in PreloadView template
//   startup/<name>.png          a picture a start-up template names ({"asset": "art/logo"}), used in place
//                               of the built-in picture of the same name, by the built-in templates too
//   startup/PreloadTexts.json   {"built-in text": "the game's text", ...} for the preload view's labels
//
// Anything missing or unusable falls back to the built-in resources (an unusable file is logged).
#include <map>
#include <memory>
#include <string>

#include "engine/core/Object.h"

namespace Engine {
class GameObject;
class Transform;
}  // namespace Engine

namespace Quarzel::StartupLook {

// <shipped data folder>/startup
std::string Folder();

// A copy of the start-up view `name` ("SplashView", "PreloadView") under parent: the game's own template
// when it ships one that instantiates, else the built-in one; null (logged) when neither is there.
Engine::Ref<Engine::GameObject> Instantiate(const std::string& name, const Engine::Ref<Engine::Transform>& parent);

// The game's replacements of the preload view's texts, read from startup/PreloadTexts.json (empty when
// the game ships none; a file that does not parse is logged and ignored).
std::map<std::string, std::string> LoadTexts();

// The text shown for a built-in one: the game's replacement of the whole text, else of its longest
// replaced beginning (the rest kept: "更新文件失败: a.ab" with "更新文件失败" replaced), else the text itself.
std::string Replace(const std::map<std::string, std::string>& texts, const std::string& builtIn);

}  // namespace Quarzel::StartupLook
