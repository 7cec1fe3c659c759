#pragma once
// The input of the frame, and the queue the window (or a test) feeds: pointers, keys and text.
//
// Everything sent is queued and delivered at the input phase of the next frame, in the order it was sent:
// key state changes first become visible to GetKey/GetKeyDown there, pointer and text events go to the
// current event system. Pointer ids: -1 is the mouse (it keeps hovering after a release), 0 and up are
// touches (a lifted finger hovers nothing). Main thread only; other threads go through Runtime::Post.
#include <string>

#include "engine/math/Math.h"

namespace Engine {

// Key codes with the numbering game developers know: ASCII for printable keys, 273 and up for the rest.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A = 97,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Delete = 127,
    KeypadEnter = 271,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Insert = 277,
    Home = 278,
    End = 279,
    PageUp = 280,
    PageDown = 281,
    F1 = 282,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
    RightAlt = 307,
    LeftAlt = 308,
    Mouse0 = 323,
    Mouse1 = 324,
    Mouse2 = 325,
};

enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

class Input {
public:
    // The queue. Positions are in screen pixels, origin at the lower left.
    static void SendPointerDown(int pointerId, Vector2 screenPosition,
                                PointerButton button = PointerButton::Left);
    static void SendPointerMove(int pointerId, Vector2 screenPosition);
    static void SendPointerUp(int pointerId, Vector2 screenPosition);
    static void SendKeyDown(KeyCode key);
    static void SendKeyUp(KeyCode key);
    // Text typed or committed by the platform's text input, for the focused input field.
    static void SendText(std::string utf8);

    // Key state of this frame. A key pressed and released within one frame reads down and up, not held.
    // Escape that a focused input field took (to end editing) does not read as the back key.
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool anyKey();
    static bool anyKeyDown();

    // Mouse buttons; a touch counts as the left button.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // The last position of the mouse or of the touch that moved last.
    static Vector3 mousePosition();
    // Touches (pointer ids 0 and up) currently down.
    static int touchCount();

    // Drops the queue and all state; a new runtime starts with this done.
    static void Reset();
};

}  // namespace Engine
