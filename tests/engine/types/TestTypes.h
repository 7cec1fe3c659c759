#pragma once
// Small component and asset types the type tests register, with a record of what Awake saw.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/core/CloneMap.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/types/TypeRegistry.h"

namespace Engine::Tests {

// A stand-in for a UI base class: registered, not addable on its own.
class Widget : public MonoBehaviour {
public:
    QZ_TYPE_NAME("Tests.Widget")
    Color tint = Color::white();
    Color GetTint() const { return tint; }
    void SetTint(Color c) { tint = c; }
};

// A behaviour with a member of each kind templates set.
class Gauge : public Widget {
public:
    QZ_COMPONENT(Gauge, "Tests.Gauge")
    float value = 0;
    int count = 0;
    bool flag = false;
    std::string label;
    Vector2 size;
    Vector3 offset;
    Quaternion turn;
    Rect area;
    Ref<GameObject> target;
    Ref<Transform> anchor;
    Ref<Gauge> peer;
    std::vector<Ref<GameObject>> items;
    Ref<Object> icon;

    // What Awake saw: fields and references must be in place by then. A clone starts with a blank record,
    // since it has not woken yet.
    struct AwakeRecord {
        int count = 0;
        float value = -1;
        bool hadTarget = false;
        float peerValue = -1;
        AwakeRecord() = default;
        AwakeRecord(const AwakeRecord&) {}
        AwakeRecord& operator=(const AwakeRecord&) { return *this; }
    } awake;

    void Awake() override {
        ++awake.count;
        awake.value = value;
        awake.hadTarget = static_cast<bool>(target);
        awake.peerValue = peer ? peer->value : -1;
    }
    void RemapReferences(const CloneMap& map) override { TypeRegistry::Global().RemapReferences(*this, map); }
    float Scaled(float by) const { return value * by; }
    void Add(int n) { count += n; }
};

// A plain asset type.
class Icon : public Object {
public:
    QZ_TYPE_NAME("Tests.Icon")
    using Object::Object;
};

// Every Gauge the registry's factory made, held the way an outside system (events, layout) would hold
// them: a failed build must leave each one destroyed, not merely unreferenced.
inline std::vector<std::shared_ptr<Gauge>>& MadeGauges() {
    static std::vector<std::shared_ptr<Gauge>> made;
    return made;
}

inline void RegisterTestTypes(TypeRegistry& r) {
    r.Class<Widget>("Tests.Widget")
        .Base("MonoBehaviour")
        .Property("tint", &Widget::GetTint, &Widget::SetTint);
    r.Class<Gauge>("Tests.Gauge")
        .Base<Widget>()
        .Component([] {
            auto g = std::make_shared<Gauge>();
            MadeGauges().push_back(g);
            return g;
        })
        .Field("value", &Gauge::value)
        .Field("count", &Gauge::count)
        .Field("flag", &Gauge::flag)
        .Field("label", &Gauge::label)
        .Field("size", &Gauge::size)
        .Field("offset", &Gauge::offset)
        .Field("turn", &Gauge::turn)
        .Field("area", &Gauge::area)
        .Field("target", &Gauge::target)
        .Field("anchor", &Gauge::anchor)
        .Field("peer", &Gauge::peer)
        .Field("items", &Gauge::items)
        .Field("icon", &Gauge::icon)
        .Property("awakeCount", [](Gauge& g) { return g.awake.count; })
        .Method("Scaled", &Gauge::Scaled)
        .Method("Add", &Gauge::Add);
    r.Class<Icon>("Tests.Icon").Base("Object").Constructor();
}

// The global registry with the test types, registered once per process.
inline TypeRegistry& TestRegistry() {
    static bool done = [] {
        RegisterTestTypes(TypeRegistry::Global());
        return true;
    }();
    (void)done;
    return TypeRegistry::Global();
}

// A runtime, a quiet log, the test types and a scratch folder per test.
class TypesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestRegistry();
        MadeGauges().clear();
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : test)
            if (ch == '/') ch = '_';
        dir =
            std::filesystem::temp_directory_path() / ("qz_types_" + test + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        MadeGauges().clear();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path Write(const std::string& name, const std::string& text) {
        auto path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int RootCount() { return static_cast<int>(rt.scenes().GetActiveScene().GetRootGameObjects().size()); }

    LogCapture log;
    Runtime rt;
    std::filesystem::path dir;
};

}  // namespace Engine::Tests
