#pragma once
// What the demo tests share: running the executable, reading its screenshots, and the places on the
// 720x1280 screen where the demo's pieces are drawn (from the top left, as a picture viewer shows them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/bundle/Texture2D.h"

namespace DemoTest {

namespace fs = std::filesystem;

// Runs a shell command with its standard error in the output; status is the exit code (-1: not run).
inline std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    status = -1;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int raw = pclose(p);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

inline std::string Quarzel() {
    return std::string(QZ_BINARY_DIR) + "/quarzel";
}

// A fresh folder for one test, removed when the test is over.
class TempFolder {
public:
    TempFolder() {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests have "/" in their names ("Outcomes/Purchase", "Walk/success"): one folder
        // directly in the temporary folder, so removing it removes everything the test made.
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        path = fs::temp_directory_path() / ("qz-demo-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(path, ec);
    }
    fs::path path;
};

struct Rgb {
    int r, g, b;
};

// A screenshot, read back with the engine's own decoder.
class Shot {
public:
    explicit Shot(const fs::path& file) : mFile(file.string()) {
        if (fs::exists(file)) mPicture = Engine::Texture2D::FromPngFile(file);
    }
    bool ok() const { return mPicture != nullptr; }
    int width() const { return mPicture ? mPicture->width() : 0; }
    int height() const { return mPicture ? mPicture->height() : 0; }
    // x, y from the top left.
    Rgb At(int x, int y) const {
        auto c = mPicture->GetPixel32(x, mPicture->height() - 1 - y);
        return {c.r, c.g, c.b};
    }
    // How many pixels of the row span [x0, x1) at y are within tolerance of colour.
    int CountNear(int x0, int x1, int y, Rgb colour, int tolerance) const {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += Near(At(x, y), colour, tolerance);
        return n;
    }
    // How many pixels of the box are brighter than the threshold in every channel (text on a dark ground).
    int CountBright(int x0, int y0, int x1, int y1, int threshold) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Rgb c = At(x, y);
                n += c.r > threshold && c.g > threshold && c.b > threshold;
            }
        return n;
    }
    static bool Near(Rgb a, Rgb b, int tolerance) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    }
    const std::string& file() const { return mFile; }

private:
    std::string mFile;
    std::shared_ptr<Engine::Texture2D> mPicture;
};

// A probe: a named place, the colour expected there and how far each channel may be off.
struct Probe {
    const char* what;
    int x, y;
    Rgb colour;
    int tolerance;
};

inline void ExpectProbes(const Shot& shot, const std::vector<Probe>& probes) {
    ASSERT_TRUE(shot.ok()) << "no screenshot at " << shot.file();
    ASSERT_EQ(shot.width(), 720);
    ASSERT_EQ(shot.height(), 1280);
    for (const Probe& p : probes) {
        Rgb got = shot.At(p.x, p.y);
        EXPECT_TRUE(Shot::Near(got, p.colour, p.tolerance))
            << p.what << " at (" << p.x << ", " << p.y << ") in " << shot.file() << ": got " << got.r << ","
            << got.g << "," << got.b << ", expected " << p.colour.r << "," << p.colour.g << "," << p.colour.b
            << " +-" << p.tolerance;
    }
}

}  // namespace DemoTest
