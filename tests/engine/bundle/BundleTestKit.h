#pragma once
// Shared by the bundle tests: a scratch folder, a runtime (destroying assets needs one), and small assets
// made in code so each test shows what it packs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace Engine::Tests {

namespace fs = std::filesystem;

// A PNG of w x h whose lower-left pixel is red and every other pixel is (x, y, 7, 255).
inline std::string MakePng(int w, int h) {
    Texture2D t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.SetPixel32(x, y, {uint8_t(x), uint8_t(y), 7, 255});
    t.SetPixel32(0, 0, {255, 0, 0, 255});
    return t.EncodeToPNG();
}

// A mono 16-bit PCM WAV of frames samples at rate Hz.
inline std::string MakeWav(int frames, int rate = 8000) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    std::string data(size_t(frames) * 2, '\x01');
    std::string fmt = u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16);
    std::string body =
        "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(uint32_t(data.size())) + data;
    return "RIFF" + u32(uint32_t(body.size())) + body;
}

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class BundleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir = fs::temp_directory_path() / ("qz-bundle-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        rt = std::make_unique<Runtime>();
    }
    void TearDown() override {
        rt.reset();
        fs::remove_all(dir);
    }

    std::string Write(const std::string& name, const AssetBundleWriter& w) {
        std::string path = (dir / name).string();
        w.Write(path);
        return path;
    }
    std::string WriteRaw(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir;
    std::unique_ptr<Runtime> rt;
    LogCapture log;
};

}  // namespace Engine::Tests
