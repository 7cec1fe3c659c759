// The demo driven through the executable by input files (tests/demo/input/), as a game's own CI would
// drive its game: `quarzel demo --headless --fixed-step --input FILE`, the result checked in the
// screenshots and in what main.lua logs. The menu is up by frame 420 on the fixed-step clock (see
// ScreenshotTest); every file acts from frame 525 on.
#include <gtest/gtest.h>

#include "engine/core/Files.h"
#include "tests/demo/DemoKit.h"

namespace DemoTest {
namespace {

fs::path InputFile(const char* name) {
    return fs::path(QZ_SOURCE_DIR) / "tests/demo/input" / name;
}

// One headless run of the demo fed an input file, a screenshot every 50 frames.
struct Driven {
    Driven(const char* input, long frames) {
        log = RunCommand(Quarzel() + " demo --headless --fixed-step --frames " + std::to_string(frames) +
                             " --data " + temp.path.string() + " --input " + InputFile(input).string() +
                             " --screenshot " + (temp.path / "shot.png").string() + " --screenshot-every 50",
                         status);
    }
    Shot At(long frame) const { return Shot(temp.path / ("shot-000" + std::to_string(frame) + ".png")); }
    bool Logged(const std::string& line) const { return log.find(line) != std::string::npos; }

    TempFolder temp;
    int status = -1;
    std::string log;
};

// The label's pixels, row by row, for comparing what two screenshots show there.
std::vector<int> Pixels(const Shot& s, int x0, int y0, int x1, int y1) {
    std::vector<int> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Rgb c = s.At(x, y);
            out.push_back(c.r << 16 | c.g << 8 | c.b);
        }
    return out;
}

const Rgb kGoldBanner{236, 176, 40};

TEST(DemoInputFiles, TwoTapsCountOnTheLabelAndTheBannerIsNoButton) {
    Driven run("tap.txt", 560);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.find("[error]"), std::string::npos) << run.log;
    EXPECT_TRUE(run.Logged("#525] ") && run.Logged("Demo taps: 1")) << run.log;
    EXPECT_TRUE(run.Logged("Demo taps: 2")) << run.log;
    EXPECT_FALSE(run.Logged("Demo taps: 3")) << "the banner counted as a tap\n" << run.log;
    EXPECT_EQ(run.log.find("scripted events were not delivered"), std::string::npos) << run.log;

    Shot before = run.At(500), after = run.At(550);
    ASSERT_TRUE(before.ok() && after.ok()) << run.log;
    // "Taps: " stays; the digit after it changes.
    EXPECT_EQ(Pixels(before, 280, 310, 400, 370), Pixels(after, 280, 310, 400, 370));
    EXPECT_NE(Pixels(before, 400, 310, 440, 370), Pixels(after, 400, 310, 440, 370));
    EXPECT_GT(after.CountBright(400, 310, 440, 370, 200), 60) << "a digit is drawn";
}

TEST(DemoInputFiles, InfoOpensThePopupOverTheMenuCloseAndTheBackKeyCloseIt) {
    Driven run("popup.txt", 700);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.find("[error]"), std::string::npos) << run.log;
    EXPECT_FALSE(run.Logged("Demo taps:")) << "the dim ground let a tap through to the menu\n" << run.log;
    const Rgb dimBanner{94, 70, 16};
    const Rgb panel{28, 36, 72};
    for (long frame : {550, 650})
        ExpectProbes(run.At(frame), {{"banner under the dim ground", 60, 60, dimBanner, 20},
                                     {"popup panel", 120, 640, panel, 20},
                                     {"popup's Close button", 300, 700, {84, 146, 235}, 30}});
    for (long frame : {600, 700})
        ExpectProbes(run.At(frame), {{"banner", 60, 60, kGoldBanner, 30},
                                     {"Tap button, where the panel was", 200, 440, {84, 146, 235}, 10}});
    // Close at 575, Escape at 675.
    EXPECT_NE(run.log.find("#575] "), std::string::npos);
    EXPECT_NE(run.log.find("#675] "), std::string::npos);
    EXPECT_NE(run.log.find("Demo popup closed"), run.log.rfind("Demo popup closed")) << "closed twice";
}

TEST(DemoInputFiles, DraggingTheSliderMovesItsKnobAndTheGem) {
    Driven run("slider.txt", 600);
    ASSERT_EQ(run.status, 0) << run.log;
    // The knob is tinted darker while it is held.
    const Rgb knob{250, 250, 250}, held{195, 195, 195}, fill{255, 194, 64}, track{20, 26, 51},
        gem{60, 110, 230};
    ExpectProbes(run.At(500), {{"knob at the middle", 360, 588, knob, 10}, {"track", 500, 590, track, 10}});
    ExpectProbes(run.At(550), {{"knob dragged right, held", 560, 588, held, 10},
                               {"fill up to the knob", 500, 590, fill, 10},
                               {"the gem followed", 540, 680, gem, 60},
                               {"no gem in the middle", 360, 680, {30, 30, 60}, 40}});
    ExpectProbes(run.At(600), {{"knob dragged to the start, held", 100, 588, held, 10},
                               {"track past the knob", 300, 590, track, 10},
                               {"the gem followed", 110, 680, gem, 60}});
}

TEST(DemoInputFiles, DraggingTheListScrollsItWithTheFinger) {
    Driven run("list.txt", 550);
    ASSERT_EQ(run.status, 0) << run.log;
    const Rgb gap{24, 30, 60};
    // Rows are 80 pixels apart from y 925; the gems cycle red, green, blue, purple. The list follows the
    // finger from where the drag began, past the first move (200 / 9 pixels): 177.8 pixels up.
    ExpectProbes(run.At(500), {{"first row's red gem", 110, 925, {220, 50, 60}, 20},
                               {"between the first two rows", 110, 965, gap, 20}});
    ExpectProbes(run.At(550), {{"fourth row's purple gem, moved up", 110, 987, {160, 70, 200}, 50},
                               {"fifth row's red gem, moved up", 110, 1067, {220, 50, 60}, 20},
                               {"between them", 110, 1027, gap, 20}});
}

TEST(DemoInputFiles, ABadLineStopsTheRunBeforeItStartsNamingTheLine) {
    TempFolder temp;
    const std::string file = (temp.path / "bad.txt").string();
    Engine::Files::WriteAtomic(file, "# a tap, then a typo\n525 tap 190 460\n530 tapp 190 460\n");
    int status = 0;
    std::string log = RunCommand(Quarzel() + " demo --headless --fixed-step --frames 10 --data " +
                                     temp.path.string() + " --input " + file,
                                 status);
    EXPECT_NE(status, 0) << log;
    EXPECT_NE(log.find(file + ":3: unknown event 'tapp'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Start Game"), std::string::npos) << "the game started\n" << log;

    log = RunCommand(Quarzel() + " demo --headless --frames 10 --data " + temp.path.string() + " --input " +
                         (temp.path / "none.txt").string(),
                     status);
    EXPECT_NE(status, 0) << log;
    EXPECT_NE(log.find("none.txt' cannot be read"), std::string::npos) << log;
}

}  // namespace
}  // namespace DemoTest
