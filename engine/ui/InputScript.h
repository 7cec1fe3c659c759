#pragma once
// Timed input as text: what `--input FILE` feeds to a run and `--record FILE` writes from a window
// (docs/input.md). One event a line, each at a frame number (the first frame is 1); coordinates are
// design-resolution pixels (origin top left, y down). Reading expands the short forms (tap, drag, key) into
// the plain events the window itself produces, so a file drives the game exactly as a hand would.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"
#include "engine/ui/Input.h"

namespace Engine {

struct InputEvent {
    enum class Kind { Press, Move, Release, KeyDown, KeyUp, Text };
    long frame = 1;
    Kind kind = Kind::Press;
    Vector2 position;  // design pixels, origin top left (pointer events)
    KeyCode key = KeyCode::None;
    std::string text;
    // The source line the event came from (0: made in code).
    int line = 0;
};

class InputScript {
public:
    // The events of a whole file, sorted by frame (stable: the file's order within a frame). Throws
    // Engine::Error "SOURCE:LINE: what is wrong" at the first bad line.
    static std::vector<InputEvent> Parse(std::string_view text, const std::string& source);
    // Reads and parses a file; a file that cannot be read throws Engine::Error naming it.
    static std::vector<InputEvent> Load(const std::string& path);
    // One event as a line of the format, without the newline; empty for a key that has no name.
    static std::string Format(const InputEvent& event);

    // The key names of the format ("Escape", "a", "7", ...); KeyCode::None for an unknown name.
    static KeyCode KeyFromName(std::string_view name);
    // The name of a key, empty when the format has none for it.
    static std::string NameOfKey(KeyCode key);
};

}  // namespace Engine
