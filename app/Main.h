#pragma once
// The entry behaviour of the first scene: reads "Setting.xml" and starts the application facade. On a
// reloaded first scene (a restart) it finds the main object already set and destroys its own object.
#include <string>

#include "engine/core/MonoBehaviour.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class Main : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(Main, "Main")
    void Start() override;

    // Takes every "setting" element's attributes, the last element winning. Throws Engine::Error naming
    // the file on malformed XML.
    static void ReadSetting(const std::string& bytes, const std::string& path);

    static void Bind(Engine::TypeRegistry& r);

private:
    Engine::Routine LoadSetting();
    void Startup();
};

// Registers the first scene (build index 0): the "Main" entry object and "UIRoot" with its canvas, a
// canvas scaler for a 720 x 1280 portrait reference, and its rect transform; and, unless one is already
// current, an "EventSystem" kept across scene loads.
void AddFirstScene(Engine::Runtime& runtime);

}  // namespace Quarzel
