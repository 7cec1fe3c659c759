#pragma once
// Timed input as text: what `--input FILE` feeds to a run and `--record FILE` writes from a window
// (docs/input.md). One event a line, each at a frame number (the first frame is 1) or at "+N" frames after
// the anchor above it ("@main": the game's start; "@log \"text\"": a log line); coordinates are
// design-resolution pixels (origin top left, y down). Reading expands the short forms (tap, drag, key) into
// the plain events the window itself produces, so a file drives the game exactly as a hand would.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"
#include "engine/ui/Input.h"

namespace Engine {

struct InputEvent {
    enum class Kind { Press, Move, Release, KeyDown, KeyUp, Text, Anchor };
    // What an anchor waits for: the game's start (GameMark::Starting) or a log line holding `text`.
    enum class AnchorKind { None, Main, Log };
    // Block 0: frame counts from the run's start. Block k > 0: the events after the k-th anchor, frame
    // counting from the frame that anchor was seen in (an anchor itself has frame 0).
    long frame = 1;
    int block = 0;
    AnchorKind anchor = AnchorKind::None;
    Kind kind = Kind::Press;
    Vector2 position;  // design pixels, origin top left (pointer events)
    KeyCode key = KeyCode::None;
    std::string text;
    // The source line the event came from (0: made in code).
    int line = 0;
};

class InputScript {
public:
    // The events of a whole file: those at plain frame numbers first, sorted by frame (stable: the file's
    // order within a frame), then each anchor in the file's order followed by its events, sorted by their
    // offsets. Throws Engine::Error "SOURCE:LINE: what is wrong" at the first bad line.
    static std::vector<InputEvent> Parse(std::string_view text, const std::string& source);
    // Reads and parses a file; a file that cannot be read throws Engine::Error naming it.
    static std::vector<InputEvent> Load(const std::string& path);
    // One event (or anchor) as a line of the format, without the newline; an event of a block > 0 is
    // written "+N ..."; empty for a key that has no name.
    static std::string Format(const InputEvent& event);

    // The key names of the format ("Escape", "a", "7", ...); KeyCode::None for an unknown name.
    static KeyCode KeyFromName(std::string_view name);
    // The name of a key, empty when the format has none for it.
    static std::string NameOfKey(KeyCode key);
};

}  // namespace Engine
