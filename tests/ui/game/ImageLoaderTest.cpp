// UIImageLoader on bundles written by the packer: a picture whose bundle comes only through the patch
// channel shows the placeholder of the same name from "patch.ab" until the patch event for its bundle.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Application.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RawImage.h"
#include "tests/ui/game/PiecesFixture.h"
#include "tools/Packer.h"
#include "ui/game/UIImageLoader.h"
#include "update/GameManager.h"

namespace PiecesTest {
namespace {

namespace fs = std::filesystem;
using namespace Quarzel;

// A one-colour PNG through the engine's own encoder.
std::string Png(Engine::Color32 c) {
    auto t = std::make_shared<Engine::Texture2D>(2, 2);
    // Every pixel gets the same colour, so one read at (0, 0) in Shown() is enough to identify the
    // picture.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) t->SetPixel32(x, y, c);
    return t->EncodeToPNG();
}

// Parent folders are made first because an ofstream does not create them. The stream is a
// temporary that closes at the end of its statement, so the bytes are on disk before the packer
// reads them.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Each test gets a small packed project of its own and the asset and game managers that serve it.
// A test makes a loader with NewLoader(), sets a source, reads the visible colour through Shown(),
// and lets a missing bundle arrive through Deliver().
class ImageLoader : public Pieces {
protected:
    void SetUp() override {
        Pieces::SetUp();
        Engine::Mvc::Facade::ResetForTests();
        // The process id and the test name keep runs side by side out of each other's folders;
        // remove_all clears what an earlier run with the same id may have left.
        root = fs::temp_directory_path() / ("qz-imageloader-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        const fs::path project = root / "project";
        Write(project / "Setting.xml", R"(<setting version="1.0.0" server="http://127.0.0.1:1/config/"/>)");
        Write(project / "AssetConfig.txt", "UI|3\n");
        Write(project / "Lua/main.lua", "function main() end\n");
        // Both icon bundles travel through the patch channel only; their placeholders are in patch.ab.
        Write(project / "PatchBundles.txt", "ui_icons.ab\nui_gems.ab\n");
        // The red values all differ (250, 220 and 255 for the real pictures, 128 and 100 for the
        // placeholders), so the tests can tell from red alone which picture is shown.
        Write(project / AppConst::AssetRoot / "UI/Icons/gold.png", Png({250, 200, 40, 255}));
        Write(project / AppConst::AssetRoot / "UI/Gems/ruby.png", Png({220, 30, 60, 255}));
        Write(project / AppConst::AssetRoot / "UI/Common/frame.png", Png({255, 255, 255, 255}));
        Write(project / "Patch/gold.png", Png({128, 128, 128, 255}));
        Write(project / "Patch/ruby.png", Png({100, 100, 100, 255}));
        Tools::PackOptions pack;
        pack.project = project;
        pack.out = root / "packed";
        Tools::Pack(pack);
        shipped = root / "packed" / "shipped";
        Engine::Application::SetStreamingAssetsPath(shipped.string());
        Engine::Application::SetPersistentDataPath((root / "data").string());
        AppConst::AppVersion = "1.0.0";
        fs::create_directories(AppConst::CachePath());
        // Only these four files are copied into the cache folder here. The two icon bundles get
        // there through Deliver(), which is what makes them missing at first.
        for (const char* f : {"index.ab", "assetconfig.ab", "luaconfig.ab", "version.txt"})
            fs::copy_file(shipped / "cache" / f, fs::path(AppConst::CachePath()) / f);

        // The managers on a main object that stays inactive: the game manager's update never starts, its
        // patch channel is opened by hand.
        Engine::GameObject::CreateUI("UIRoot")->AddComponent<Engine::UI::Canvas>();  // for the splash Startup sends
        auto main = Engine::GameObject::Create("Main");
        main->SetActive(false);
        AppFacade::Instance().Startup(main);
        assets = AppFacade::Instance().AddManager<AssetManager>();
        assets->Initialize();
        game = AppFacade::Instance().AddManager<GameManager>();
        // Creates the empty event map. Subscriptions() dereferences it without a check, so it has
        // to exist before the first test body runs.
        game->mPatchEvents.emplace();
    }
    void TearDown() override {
        Pieces::TearDown();
        Engine::Mvc::Facade::ResetForTests();
        fs::remove_all(root);
    }
    // The patch channel stores the bundle in the cache folder and raises its event.
    void Deliver(const std::string& bundle) {
        // The order matters: the file is in place and the path config names it before the event is
        // raised, because the loader fetches the real picture during the event itself. The tests
        // check the colour right after this call, with no frame in between.
        fs::copy_file(root / "packed" / "server" / "android" / bundle, fs::path(AppConst::CachePath()) / bundle,
                      fs::copy_options::overwrite_existing);
        AssetManager::PathConfig paths;
        paths[bundle] = true;
        assets->InitPathConfig(paths);
        game->InvokePatchEvent(bundle);
    }
    // Overwrites `image`, so Shown() reports on the loader made last. The new loader has not had
    // its first frame yet; a test that wants SetSource() to load at once ticks first.
    Ref<UIImageLoader> NewLoader() {
        auto go = Engine::GameObject::CreateUI("icon");
        image = go->AddComponent<Engine::UI::RawImage>();
        return go->AddComponent<UIImageLoader>();
    }
    // Without a texture the result is all zeros, and a red of 0 matches none of the packed
    // pictures.
    Engine::Color32 Shown() const {
        auto t = image->texture().As<Engine::Texture2D>();
        return t ? t->GetPixel32(0, 0) : Engine::Color32{0, 0, 0, 0};
    }
    // A bundle without an entry counts as 0, the same as one whose list of handlers is empty.
    size_t Subscriptions(const std::string& bundle) const {
        auto it = game->mPatchEvents->find(bundle);
        return it == game->mPatchEvents->end() ? 0 : it->second.size();
    }

    fs::path root, shipped;
    Ref<AssetManager> assets;
    Ref<GameManager> game;
    Ref<Engine::UI::RawImage> image;
};

TEST_F(ImageLoader, LoadsAtTheFirstFrameOrAtOnceAfterIt) {
    auto loader = NewLoader();
    loader->SetSource("UI/Common/frame.png");
    // The source was set before the loader's first frame, so nothing is shown until the tick
    // below.
    EXPECT_FALSE(image->texture());
    runtime->Tick();
    EXPECT_EQ(Shown().r, 255);
    EXPECT_FALSE(loader->subscribed());
}

TEST_F(ImageLoader, APatchPlaceholderIsSwappedForTheRealPictureWhenItsBundleArrives) {
    // The bundle name follows from the folder, UI/Icons giving ui_icons.ab. The subscription
    // checks below look it up by this literal, so a changed naming rule stops the test here.
    ASSERT_EQ(assets->GetAssetBundleName("UI/Icons/gold.png"), "ui_icons.ab");
    auto loader = NewLoader();
    runtime->Tick();
    loader->SetSource("UI/Icons/gold.png");
    EXPECT_EQ(Shown().r, 128) << "the placeholder of the same file name from patch.ab";
    EXPECT_EQ(Subscriptions("ui_icons.ab"), 1u);
    Deliver("ui_icons.ab");
    EXPECT_EQ(Shown().r, 250) << "the real picture";
    // The handler is gone once the picture has been swapped, so a later event for this bundle
    // would not reach the loader.
    EXPECT_EQ(Subscriptions("ui_icons.ab"), 0u);
    EXPECT_FALSE(loader->subscribed());
}

TEST_F(ImageLoader, ASecondMissingSourceMovesTheSubscriptionAndDestructionDropsIt) {
    auto loader = NewLoader();
    runtime->Tick();
    loader->SetSource("UI/Icons/gold.png");
    loader->SetSource("UI/Gems/ruby.png");
    EXPECT_EQ(Shown().r, 100);
    // One loader waits for one bundle at a time: the second SetSource() drops gold's subscription
    // before ruby's is counted.
    EXPECT_EQ(Subscriptions("ui_icons.ab"), 0u);
    EXPECT_EQ(Subscriptions("ui_gems.ab"), 1u);
    Deliver("ui_icons.ab");
    // With a leftover subscription the red would now be gold's 250 instead of the ruby
    // placeholder's 100.
    EXPECT_EQ(Shown().r, 100) << "the first bundle's event no longer concerns this loader";

    Engine::Object::Destroy(loader->gameObject().Shared());
    // The frame lets the destruction take effect; the subscription count is checked after it.
    runtime->Tick();
    EXPECT_EQ(Subscriptions("ui_gems.ab"), 0u);
    Deliver("ui_gems.ab");  // touches nothing destroyed
}

}  // namespace
}  // namespace PiecesTest
