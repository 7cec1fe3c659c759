/*
 * Checks loading assets by name from a resource folder: caching, unloading, loaders per type and
 * the choice of the default folder. A test writes files below its own directory, loads them by
 * relative name without extension and compares raw pointers to tell a cached asset from a new one.
 * Absent files and refused names give null and a warning, while a file that exists but cannot be
 * parsed throws. The folder, the cache and the loaders are reached through static functions, so
 * the fixture has to set the folder before a test and reset it afterwards.
 */
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "tests/engine/types/TestTypes.h"

namespace Engine::Tests {
namespace {

using ::testing::HasSubstr;

// Base setup runs before the folder is set and base teardown after it is reset, so Resources does
// not keep pointing at this test's directory once the fixture is torn down.
class ResourcesFixture : public TypesFixture {
protected:
    void SetUp() override {
        TypesFixture::SetUp();
        Resources::SetFolder(dir);
    }
    void TearDown() override {
        Resources::SetFolder("");
        TypesFixture::TearDown();
    }
};

TEST_F(ResourcesFixture, TemplatesLoadFromTheFolderOnceAndInstantiate) {
    Write("Box.json", R"({"name": "Box", "children": [{"name": "Lid"}]})");
    Write("UI/Dialog.json", R"({"name": "Dialog", "rect": true})");

    auto box = Resources::Load<ObjectTemplate>("Box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->name(), "Box");
    // The template remembers the full path it was read from; its errors can then name the file.
    EXPECT_EQ(box->source(), (dir / "Box.json").string());
    EXPECT_EQ(Resources::Load<ObjectTemplate>("Box").Raw(), box.Raw()) << "cached";
    EXPECT_EQ(Resources::Load("Box").Raw(), box.Raw()) << "an untyped load finds the cached asset";
    auto dialog = Resources::Load<ObjectTemplate>("UI/Dialog");
    ASSERT_TRUE(dialog);

    auto made = box->Instantiate();
    EXPECT_EQ(made->name(), "Box");
    EXPECT_TRUE(made->transform()->Find("Lid"));
}

TEST_F(ResourcesFixture, MissingOrUnsafeNamesGiveNullAndAWarning) {
    // The folder is a level down, so a name climbing out of it would find a real file.
    Resources::SetFolder(dir / "res");
    Write("res/Box.json", R"({"name": "Box"})");
    Write("outside.json", R"({"name": "Outside"})");
    // "./Box" is refused although res/Box.json exists, so the spelling of the name decides, not
    // where it would lead. "UI/../../outside" covers a climb hidden behind a subfolder. The last
    // row has a valid name and an existing file and fails only for want of a loader.
    struct Case {
        const char* name;
        const char* type;
        std::string warning;
    } cases[] = {
        {"Nope", "ObjectTemplate", (dir / "res" / "Nope.json").string()},
        {"../outside", "ObjectTemplate", "refusing the name '../outside'"},
        {"UI/../../outside", "ObjectTemplate", "refusing"},
        {"./Box", "ObjectTemplate", "refusing"},
        {"/etc/hostname", "ObjectTemplate", "refusing"},
        {"C:Box", "ObjectTemplate", "refusing"},
        {"", "ObjectTemplate", "refusing"},
        {"Box", "Tests.Sprite", "no loader for type 'Tests.Sprite'"},
    };
    for (auto& c : cases) {
        // Several rows expect the same word, "refusing", so a warning left from the previous row
        // would let the next one pass without logging anything.
        log.Clear();
        EXPECT_FALSE(Resources::Load(c.name, c.type)) << c.name;
        EXPECT_TRUE(log.Contains(LogLevel::Warning, c.warning))
            << c.name << ": expected a warning with " << c.warning;
    }

    // Present but malformed is bad input, not absence.
    auto bad = Write("res/Bad.json", R"({"name": )");
    try {
        Resources::Load<ObjectTemplate>("Bad");
        ADD_FAILURE() << "a malformed resource must throw";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(bad.string() + ": bad JSON"));
    }
}

TEST_F(ResourcesFixture, UnloadingDropsOnlyWhatNoOneHoldsAndReloadsFresh) {
    Write("Box.json", R"({"name": "Box"})");
    Write("Crate.json", R"({"name": "Crate"})");
    // The reference to Box is kept and the one to Crate is dropped at once, which leaves Crate
    // held by the cache alone. That is why the count falls from 2 to 1 below and Box keeps its
    // identity.
    auto held = Resources::Load<ObjectTemplate>("Box");
    Resources::Load<ObjectTemplate>("Crate");
    EXPECT_EQ(Resources::cachedCount(), 2);

    Resources::UnloadUnusedAssets();
    EXPECT_EQ(Resources::cachedCount(), 1);
    EXPECT_EQ(Resources::Load<ObjectTemplate>("Box").Raw(), held.Raw());

    // An unloaded asset is destroyed for its holders, and the next load reads the file again.
    Write("Box.json", R"({"name": "BigBox"})");
    // Unlike UnloadUnusedAssets, this drops the asset even though it is still held, and the
    // holder's reference turns false. The name "BigBox" at the end proves that the file was read
    // again, since the cached document still said "Box".
    Resources::UnloadAsset(held);
    EXPECT_FALSE(held);
    auto again = Resources::Load<ObjectTemplate>("Box");
    ASSERT_TRUE(again);
    EXPECT_NE(again.Raw(), held.Raw());
    EXPECT_EQ(again->document()["name"], "BigBox");
}

TEST_F(ResourcesFixture, LoaderTableServesOtherTypesAndTheDefaultAssetResolver) {
    // The loader builds its result from both of its arguments, so "star@.icon" shows that it
    // receives the requested name without extension and the path of the file that was found. It
    // never opens the file, so an empty one will do.
    Resources::RegisterLoader(
        "Tests.Icon", {".icon"}, [](const std::filesystem::path& file, std::string_view name) {
            return std::make_shared<Icon>(std::string(name) + "@" + file.extension().string());
        });
    Write("star.icon", "");
    auto icon = Resources::Load<Icon>("star");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->name(), "star@.icon");
    EXPECT_FALSE(Resources::Load<Icon>("moon"));

    // Without a resolver of their own, templates find assets among the built-in resources.
    auto tpl = ObjectTemplate::Parse(
        "Badge", R"({"components": [{"type": "Tests.Gauge", "fields": {"icon": {"asset": "star"}}}]})");
    // No options are passed, so the "asset" entry goes to Resources, and the field must receive
    // the very icon loaded above.
    auto badge = tpl->Instantiate();
    EXPECT_TRUE(badge->GetComponent<Gauge>()->icon == icon);
}

TEST(ResourcesFolder, EnvironmentOverridesAndTheBuildTreeFindsTheSourceFolder) {
    const char* saved = std::getenv("QZ_RESOURCES");
    // The text is copied because setenv and unsetenv may invalidate the pointer from getenv.
    // Afterwards that pointer only tells whether the variable existed: if it did the old value is
    // put back, otherwise the variable stays unset.
    std::string keep = saved ? saved : "";
    ::setenv("QZ_RESOURCES", "/opt/game/res", 1);
    EXPECT_EQ(Resources::DefaultFolder(), std::filesystem::path("/opt/game/res"));
    ::unsetenv("QZ_RESOURCES");
    // These tests run from the CMake build tree, so the source tree's folder is the default.
    EXPECT_EQ(Resources::DefaultFolder(), std::filesystem::path(QZ_TEST_SOURCE_DIR) / "resources");
    if (saved) ::setenv("QZ_RESOURCES", keep.c_str(), 1);
}

}  // namespace
}  // namespace Engine::Tests
