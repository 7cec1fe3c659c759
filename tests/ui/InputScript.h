#pragma once
// Replays a headless input file (the `--input` format: "FRAME tap X Y", press, move, release,
// "FRAME drag X1 Y1 X2 Y2 N", "FRAME key [down|up] NAME", "FRAME text \"...\"") on Engine::Input, in design pixels from the top
// left, each event sent just before the input phase of its frame. Until the executable reads these files,
// tests drive the same scenarios in-process through this.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Input.h"

namespace WidgetTest {

struct InputEvent {
    long frame;
    std::string kind;  // press, move, release, key down, key up, text
    float x = 0, y = 0;
    std::string key;  // the key's name, or the text
};

// The file's events in frame order; a line it cannot read fails the test that loads it.
inline std::vector<InputEvent> LoadInputFile(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::vector<InputEvent> events;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream s(line);
        long frame;
        std::string kind;
        if (!(s >> frame)) continue;
        s >> kind;
        if (kind == "tap" || kind == "press" || kind == "move" || kind == "release") {
            float x, y;
            s >> x >> y;
            if (kind == "tap") {
                events.push_back({frame, "press", x, y, {}});
                events.push_back({frame, "release", x, y, {}});
            } else {
                events.push_back({frame, kind, x, y, {}});
            }
        } else if (kind == "drag") {
            float x1, y1, x2, y2;
            int n;
            s >> x1 >> y1 >> x2 >> y2 >> n;
            events.push_back({frame, "press", x1, y1, {}});
            for (int i = 1; i <= n; ++i)
                events.push_back({frame + i, "move", x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n, {}});
            events.push_back({frame + n, "release", x2, y2, {}});
        } else if (kind == "key") {
            std::string a, b;
            s >> a;
            if (a == "down" || a == "up") {
                s >> b;
                events.push_back({frame, "key " + a, 0, 0, b});
            } else {
                events.push_back({frame, "key down", 0, 0, a});
                events.push_back({frame, "key up", 0, 0, a});
            }
        } else if (kind == "text") {
            std::string rest;
            std::getline(s >> std::ws, rest);
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
                ADD_FAILURE() << path << ":" << number << ": text needs a quoted string";
            else
                events.push_back({frame, "text", 0, 0, rest.substr(1, rest.size() - 2)});
            continue;
        } else {
            ADD_FAILURE() << path << ":" << number << ": unknown event '" << kind << "'";
        }
        if (s.fail()) ADD_FAILURE() << path << ":" << number << ": bad arguments";
    }
    return events;
}

// Runs frames until the runtime has run frame `until`, delivering the events of the frames it runs
// (those of frames already run are left out, so a replay can stop and go on).
inline void ReplayInput(Engine::Runtime& rt, const std::vector<InputEvent>& events, long until) {
    static const std::map<std::string, Engine::KeyCode> keys = {
        {"Escape", Engine::KeyCode::Escape}, {"Back", Engine::KeyCode::Escape},
        {"Left", Engine::KeyCode::LeftArrow}, {"Right", Engine::KeyCode::RightArrow},
        {"Up", Engine::KeyCode::UpArrow}, {"Down", Engine::KeyCode::DownArrow},
        {"Return", Engine::KeyCode::Return}, {"Space", Engine::KeyCode::Space}};
    size_t next = 0;
    while (next < events.size() && events[next].frame <= rt.time().frameCount) ++next;
    while (rt.time().frameCount < until) {
        const long frame = rt.time().frameCount + 1;
        for (; next < events.size() && events[next].frame <= frame; ++next) {
            const InputEvent& e = events[next];
            const Engine::Vector2 p(e.x, 1280 - e.y);
            if (e.kind == "press") Engine::Input::SendPointerDown(0, p);
            if (e.kind == "move") Engine::Input::SendPointerMove(0, p);
            if (e.kind == "release") Engine::Input::SendPointerUp(0, p);
            if (e.kind == "text") Engine::Input::SendText(e.key);
            if (e.kind == "key down" || e.kind == "key up") {
                auto k = keys.find(e.key);
                ASSERT_NE(k, keys.end()) << "key " << e.key;
                e.kind == "key down" ? Engine::Input::SendKeyDown(k->second) : Engine::Input::SendKeyUp(k->second);
            }
        }
        rt.Tick();
    }
}

}  // namespace WidgetTest
