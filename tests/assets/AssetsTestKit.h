#pragma once
// The asset manager on bundles written by the packer: the fixture game packed by the build, and small
// projects packed by the test itself when a case needs its own packing table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/mvc/Facade.h"

namespace AssetsTest {

namespace fs = std::filesystem;
using Quarzel::AppConst;
using Quarzel::AssetManager;

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class AssetsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = fs::temp_directory_path() / ("qz-assets-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        fs::create_directories(root / "data");
        Engine::Application::SetPersistentDataPath((root / "data").string());
        AppConst::AppVersion = "1.0.0";
        rt = std::make_unique<Engine::Runtime>();
        main = Engine::GameObject::Create("Main");
        UseShipped(fs::path(QZ_FIXTURE_GAME) / "shipped");
    }

    void TearDown() override {
        manager.Reset();
        main.Reset();
        rt.reset();
        Engine::Mvc::Facade::ResetForTests();
        fs::remove_all(root);
    }

    // Points the shipped folder at a packed project and prepares the cache folder as the update driver does
    // on a first start: the configuration files copied, nothing else.
    void UseShipped(const fs::path& shipped) {
        Engine::Application::SetStreamingAssetsPath(shipped.string());
        fs::remove_all(AppConst::CachePath());
        fs::create_directories(AppConst::CachePath());
        for (const char* f : {"index.ab", "assetconfig.ab", "luaconfig.ab", "version.txt"})
            fs::copy_file(shipped / "cache" / f, fs::path(AppConst::CachePath()) / f);
    }

    // A fresh manager on the main object, initialised.
    AssetManager& Manager() {
        manager = main->AddComponent<AssetManager>();
        manager->Initialize();
        return *manager;
    }

    // Packs a project made of a setting file, a packing table and the given assets with the quarzel
    // executable, and returns its shipped folder.
    fs::path Pack(const std::string& table, const std::map<std::string, std::string>& assets = {}) {
        const fs::path project = root / "project", out = root / "packed";
        fs::remove_all(project);
        WriteFile(project / "Setting.xml",
                  R"(<setting version="1.0.0" server="http://127.0.0.1:1/config/"/>)");
        WriteFile(project / "AssetConfig.txt", table);
        for (auto& [path, bytes] : assets) WriteFile(project / AppConst::AssetRoot / path, bytes);
        const std::string command = std::string("'") + QZ_QUARZEL + "' pack '" + project.string() +
                                    "' --out '" + out.string() + "' 2>'" + (root / "pack.log").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out / "shipped";
    }

    // The index of the first captured line containing text, or -1.
    long LineOf(const std::string& text) const {
        auto entries = log.Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].text.find(text) != std::string::npos) return long(i);
        return -1;
    }

    fs::path root;
    std::unique_ptr<Engine::Runtime> rt;
    Engine::Ref<Engine::GameObject> main;
    Engine::Ref<AssetManager> manager;
    Engine::LogCapture log;
};

}  // namespace AssetsTest
