/*
 * Buffers input events as they are sent and replays them once per frame from a runtime hook,
 * updating the polled key and pointer state and forwarding events to the current event system. One
 * static state object is shared by the senders, the delivery step and the getters. Senders only
 * append to the queue, so the getters change no earlier than the next delivery. The first event
 * sent while a runtime exists installs the hook.
 */
#include "engine/ui/Input.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"

namespace Engine {
namespace {

// One record serves all kinds; fields a kind does not use keep neutral values. The Send functions
// fill it by position, so the field order must match their initialisers.
struct QueuedEvent {
    enum Kind { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Text } kind;
    int pointerId = 0;
    Vector2 position;
    PointerButton button = PointerButton::Left;
    KeyCode key = KeyCode::None;
    std::string text;
};

struct PointerState {
    bool down = false;
    PointerButton button = PointerButton::Left;
};

struct InputState {
    std::vector<QueuedEvent> queue;
    // A key enters swallowed when its press was withheld from the game, and stays there until its
    // release, which is then withheld too.
    std::set<KeyCode> held, downThisFrame, upThisFrame, swallowed;
    std::map<int, PointerState> pointers;
    std::set<int> buttonsDown, buttonsUp;  // mouse buttons pressed / released this frame
    Vector3 mousePosition;
    bool hooked = false;
};

InputState& S() {
    static InputState s;
    return s;
}

// Lives inside the runtime's input hook: when the runtime goes, so does the hook, and the next runtime
// installs a fresh one and starts from clean state.
struct HookLifetime {
    ~HookLifetime() { S() = InputState{}; }
};

void Deliver();

void EnsureHook() {
    auto& s = S();
    if (s.hooked) return;
    auto* rt = Runtime::TryCurrent();
    // Without a runtime the event still waits in the queue, and the next event sent tries again to
    // install the hook.
    if (!rt) return;
    s.hooked = true;
    // Shared ownership lets the callback be copied without ending the lifetime early: the state is
    // cleared once, when the last copy goes.
    auto lifetime = std::make_shared<HookLifetime>();
    rt->AddHook(FramePhase::Input, [lifetime] { Deliver(); });
}

void Queue(QueuedEvent e) {
    EnsureHook();
    S().queue.push_back(std::move(e));
}

int MouseButtonOf(int pointerId, PointerButton button) {
    // Negative ids are the mouse and keep their button; touches map to 0, the left button.
    return pointerId < 0 ? static_cast<int>(button) : 0;
}

void Deliver() {
    auto& s = S();
    // Cleared before the empty-queue return, so that presses and releases last exactly one
    // delivery even when no new events follow.
    s.downThisFrame.clear();
    s.upThisFrame.clear();
    s.buttonsDown.clear();
    s.buttonsUp.clear();
    if (s.queue.empty()) return;
    std::vector<QueuedEvent> events;
    // Taking the whole batch out means events sent by a handler wait for the next frame, and
    // cannot invalidate the loop below.
    events.swap(s.queue);

    bool laidOut = false;
    for (auto& e : events) {
        // An event may disable the event system (a scene change, a script): re-read it every time.
        auto* es = EventSystems::EventSystem::current();
        // A handler may destroy the event system while it dispatches; keep it in memory until it is done.
        std::shared_ptr<Object> keep = es ? es->shared_from_this() : nullptr;
        bool pointer = e.kind == QueuedEvent::PointerDown || e.kind == QueuedEvent::PointerMove ||
                       e.kind == QueuedEvent::PointerUp;
        if (pointer) {
            s.mousePosition = Vector3(e.position.x, e.position.y, 0);
            // Layout is forced at most once per batch, before the first pointer event that has an
            // event system to receive it.
            if (es && !laidOut) {
                // Raycasts must see this frame's layout, including objects created since the last frame.
                UI::Canvas::ForceUpdateCanvases();
                laidOut = true;
            }
        }
        switch (e.kind) {
            case QueuedEvent::PointerDown: {
                auto& p = s.pointers[e.pointerId];
                p.down = true;
                p.button = e.button;
                s.buttonsDown.insert(MouseButtonOf(e.pointerId, e.button));
                if (es) es->ProcessPointerDown(e.pointerId, e.position, e.button);
                break;
            }
            case QueuedEvent::PointerMove:
                if (es) es->ProcessPointerMove(e.pointerId, e.position);
                break;
            case QueuedEvent::PointerUp: {
                auto it = s.pointers.find(e.pointerId);
                // A release without a recorded press sets no button state, though the event system
                // is still told. The button comes from the press, because SendPointerUp queues
                // Left whatever was held.
                if (it != s.pointers.end() && it->second.down) {
                    s.buttonsUp.insert(MouseButtonOf(e.pointerId, it->second.button));
                    s.pointers.erase(it);
                }
                if (es) es->ProcessPointerUp(e.pointerId, e.position);
                break;
            }
            case QueuedEvent::KeyDown:
                // Only Escape is withheld when the event system takes a key; other taken keys
                // still update the polled state below.
                if (es && es->ProcessKey(e.key)) {
                    // Taken by the focused input field; Escape then does not also act as the back key.
                    if (e.key == KeyCode::Escape) {
                        s.swallowed.insert(e.key);
                        break;
                    }
                }
                // A repeated key-down while the key is held does not count as a new press.
                if (!s.held.count(e.key)) s.downThisFrame.insert(e.key);
                s.held.insert(e.key);
                break;
            case QueuedEvent::KeyUp:
                // The release of a withheld Escape ends here, so the game does not see a key-up
                // without its key-down.
                if (s.swallowed.erase(e.key)) break;
                // A press and release in one batch leave the key in both per-frame sets but not in
                // held.
                if (s.held.erase(e.key)) s.upThisFrame.insert(e.key);
                break;
            case QueuedEvent::Text:
                if (es) es->ProcessText(e.text);
                break;
        }
    }
}

}  // namespace

void Input::SendPointerDown(int pointerId, Vector2 p, PointerButton button) {
    Queue({QueuedEvent::PointerDown, pointerId, p, button, KeyCode::None, {}});
}
void Input::SendPointerMove(int pointerId, Vector2 p) {
    Queue({QueuedEvent::PointerMove, pointerId, p, PointerButton::Left, KeyCode::None, {}});
}
void Input::SendPointerUp(int pointerId, Vector2 p) {
    Queue({QueuedEvent::PointerUp, pointerId, p, PointerButton::Left, KeyCode::None, {}});
}
void Input::SendKeyDown(KeyCode key) {
    Queue({QueuedEvent::KeyDown, 0, {}, PointerButton::Left, key, {}});
}
void Input::SendKeyUp(KeyCode key) {
    Queue({QueuedEvent::KeyUp, 0, {}, PointerButton::Left, key, {}});
}
void Input::SendText(std::string utf8) {
    if (utf8.empty()) return;
    Queue({QueuedEvent::Text, 0, {}, PointerButton::Left, KeyCode::None, std::move(utf8)});
}

bool Input::GetKey(KeyCode key) {
    return S().held.count(key) > 0;
}
bool Input::GetKeyDown(KeyCode key) {
    return S().downThisFrame.count(key) > 0;
}
bool Input::GetKeyUp(KeyCode key) {
    return S().upThisFrame.count(key) > 0;
}
bool Input::anyKey() {
    // Pointer entries are erased on release, so a non-empty map means a button or touch is down.
    return !S().held.empty() || !S().pointers.empty();
}
bool Input::anyKeyDown() {
    return !S().downThisFrame.empty() || !S().buttonsDown.empty();
}

bool Input::GetMouseButton(int button) {
    for (auto& [id, p] : S().pointers)
        if (p.down && MouseButtonOf(id, p.button) == button) return true;
    return false;
}
bool Input::GetMouseButtonDown(int button) {
    return S().buttonsDown.count(button) > 0;
}
bool Input::GetMouseButtonUp(int button) {
    return S().buttonsUp.count(button) > 0;
}
Vector3 Input::mousePosition() {
    return S().mousePosition;
}

int Input::touchCount() {
    int n = 0;
    for (auto& [id, p] : S().pointers)
        if (id >= 0 && p.down) ++n;
    return n;
}

void Input::Reset() {
    // The hook outlives a reset. If the flag were lost, the next event would install a second hook
    // and delivery would run twice a frame, with the second run wiping the per-frame sets.
    bool hooked = S().hooked;
    S() = InputState{};
    S().hooked = hooked;
}

}  // namespace Engine
