/*
 * Gives tests a component that writes its lifecycle calls, prefixed with its tag, into one
 * process-wide list, so that the order of calls across several objects can be compared.
 */
#pragma once
// Behaviours that record their lifecycle calls into a shared journal.
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"

namespace EngineTest {

inline std::vector<std::string>& Journal() {
    static std::vector<std::string> j;
    return j;
}

class Recorder : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(Recorder, "Recorder")
    std::string tag = "r";
    int updates = 0;
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    // Counts each update but notes just the first, which keeps the journal short however many
    // frames run.
    void Update() override {
        if (updates++ == 0) Note("Update");
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void Note(const char* what) { Journal().push_back(tag + ":" + what); }
};

}  // namespace EngineTest
