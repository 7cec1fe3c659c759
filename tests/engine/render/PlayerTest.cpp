// The player around the renderer: a window's mouse, touch, keys and text reaching the event system (on
// SDL's dummy video driver), the clipboard, closing, a missing display, screenshots of chosen frames, and
// either of player and runtime going first.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/core/Files.h"
#include "engine/core/GameMarks.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Input.h"
#include "engine/ui/InputField.h"
#include "engine/ui/InputScript.h"
#include "engine/ui/Text.h"
#include "tests/engine/render/RenderFixture.h"

namespace Engine::Testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for a scope, putting the old value back afterwards.
class ScopedEnv {
public:
    // A null value removes the variable for the scope, so a test can run as if it had never been
    // set.
    ScopedEnv(const char* name, const char* value) : mName(name) {
        // The old value is copied into a string before the variable changes, because the pointer
        // from getenv may no longer hold it after setenv or unsetenv.
        if (const char* old = std::getenv(name)) mOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (mOld)
            setenv(mName.c_str(), mOld->c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName;
    // Empty means the variable was not set at all, which differs from being set to an empty
    // string. The destructor relies on this to choose between setenv and unsetenv.
    std::optional<std::string> mOld;
};

// One list shared by the recorders of all tests in the process. It outlives each runtime, so
// whoever reads it must clear it first, as the window fixture and the tap test do.
std::vector<std::string>& Presses() {
    static std::vector<std::string> p;
    return p;
}

// Appends to the shared list in the order the event system calls it, so a full press reads "down",
// "click" and a press that ends elsewhere leaves "down" alone.
class PressRecorder : public MonoBehaviour,
                      public EventSystems::IPointerDownHandler,
                      public EventSystems::IPointerClickHandler {
public:
    QZ_COMPONENT(PressRecorder, "PressRecorder")
    void OnPointerDown(EventSystems::PointerEventData&) override { Presses().push_back("down"); }
    void OnPointerClick(EventSystems::PointerEventData&) override { Presses().push_back("click"); }
};

TEST(WindowMapping, WindowPixelsBecomeScreenPositionsFromTheLowerLeft) {
    // The first two members are sizes, the last two positions. The window pixel counts from the
    // top left, the expected position from the lower left.
    struct Case {
        const char* what;
        Vector2 window, screen, pixel, expected;
    };
    // A pixel stands for its centre. At half size, (60, 180) gives x = 60.5 x 2 = 121 and y = 480
    // - 180.5 x 2 = 119. A 640 wide window over a 320 wide screen has bars of (640 - 320) / 2 =
    // 160, so pixel 160 is the screen's first column, 0.5. In the tall window the bars are 200
    // high, so 199.5 plus the half pixel lands exactly on the top edge, 480.
    const Case cases[] = {
        {"same size", {320, 480}, {320, 480}, {10, 20}, {10.5f, 459.5f}},
        {"half size", {160, 240}, {320, 480}, {60, 180}, {121, 119}},
        {"wider window, bars at the sides", {640, 480}, {320, 480}, {160, 0}, {0.5f, 479.5f}},
        {"taller window, bars above and below", {320, 880}, {320, 480}, {0, 199.5f}, {0.5f, 480}},
    };
    for (const Case& c : cases) {
        Vector2 got = Display::MapWindowToScreen(c.pixel, c.window, c.screen);
        EXPECT_NEAR(got.x, c.expected.x, 0.01f) << c.what;
        EXPECT_NEAR(got.y, c.expected.y, 0.01f) << c.what;
    }
}

TEST(WindowMapping, SizesParseAsWidthByHeight) {
    int w = 0, h = 0;
    EXPECT_TRUE(Display::ParseSize("720x1280", w, h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 1280);
    // Missing numbers, zero, negatives, trailing text and letters inside a number are all refused,
    // and so is 9000x100, which is well formed but too wide.
    for (const char* bad :
         {"", "720", "720x", "x1280", "0x100", "100x-5", "720x1280x3", "9000x100", "12ax40"})
        EXPECT_FALSE(Display::ParseSize(bad, w, h)) << bad;
}

// Opens a real player on the dummy driver with a button and a text field, then lets tests put SDL
// events in the queue. An event waits there until the next Tick, so each test decides which events
// share a frame.
class WindowTest : public ::testing::Test {
protected:
    // A constructor cannot use the fatal ASSERT macros, so a failed Open is recorded and the rest
    // skipped. Each test therefore begins with its own ASSERT_TRUE(player) before touching the
    // player or the field.
    WindowTest() {
        Presses().clear();
        PlayerOptions o;
        o.display.width = 320;
        o.display.height = 480;
        o.display.windowWidth = 160;  // the window shows the screen at half size
        o.display.windowHeight = 240;
        std::string error;
        player = Player::Open(o, error);
        EXPECT_TRUE(player) << error;
        if (!player) return;
        player->AttachTo(rt);
        auto canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<UI::Canvas>();
        canvas->AddComponent<UI::GraphicRaycaster>();
        GameObject::Create("EventSystem")->AddComponent<EventSystems::EventSystem>();
        auto button = RenderTest::MakeImage(canvas, "Button", {100, 100, 50, 50}, Color::white());
        button->gameObject()->AddComponent<PressRecorder>();
        // Covers screen x 100 to 250 and y 300 to 340, clear of the button, so a press hits one or
        // the other.
        auto fieldImage = RenderTest::MakeImage(canvas, "Field", {100, 300, 150, 40}, Color::white());
        field = fieldImage->gameObject()->AddComponent<UI::InputField>();
        field->SetTextComponent(RenderTest::MakeRect(fieldImage->gameObject(), "Text", {0, 0, 150, 40})
                                    ->AddComponent<UI::Text>());
        // Runs one frame over the new scene before a test sends input, so frame counts in the
        // tests do not start at zero.
        rt.Tick();
    }
    // The screen size is global and would carry over to later tests. The player goes first, then
    // the size is set back.
    ~WindowTest() override {
        player.reset();
        Screen::SetSize(720, 1280);
    }

    // SDL copies the event into its queue, so the callers may pass a local one.
    static void Push(SDL_Event e) { SDL_PushEvent(&e); }
    // Positions are window pixels counted from the top left, not screen positions.
    static void Mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
    // SDL gives touch positions as fractions of the window from 0 to 1, so callers divide a pixel
    // by the window's size. The finger id is the same each time, which lets an up event end the
    // touch that a down event began.
    static void Finger(Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = 77;
        e.tfinger.x = x;
        e.tfinger.y = y;
        Push(e);
    }
    static void Key(Uint32 type, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        Push(e);
    }

    // Must stay the first member. Members are built in this order and destroyed in reverse, so the
    // dummy driver is chosen before the constructor opens the player and the old value returns
    // only after the player is gone.
    ScopedEnv driver{"SDL_VIDEODRIVER", "dummy"};
    LogCapture log;
    Runtime rt;
    std::unique_ptr<Player> player;
    Ref<UI::InputField> field;
};

TEST_F(WindowTest, MouseAndTouchReachTheEventSystemAtScreenPositions) {
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->display().headless());
    // Screen (125, 125), inside the button, is window pixel (62, 177) at half size.
    Mouse(SDL_MOUSEBUTTONDOWN, 62, 177);
    // Press and release get a frame each here. Pixel (62, 177) maps to x = 62.5 x 2 = 125 and y =
    // 480 - 177.5 x 2 = 125.
    rt.Tick();
    Mouse(SDL_MOUSEBUTTONUP, 62, 177);
    rt.Tick();
    EXPECT_EQ(Presses(), (std::vector<std::string>{"down", "click"}));

    Presses().clear();
    Mouse(SDL_MOUSEBUTTONDOWN, 10, 10);  // nowhere near the button
    rt.Tick();
    EXPECT_TRUE(Presses().empty());
    // No Tick follows at once: this release is handled in the same frame as the finger below,
    // ahead of it in the queue, so the mouse button is not left held during the touch.
    Mouse(SDL_MOUSEBUTTONUP, 10, 10);

    Finger(SDL_FINGERDOWN, 62.0f / 160, 177.0f / 240);
    rt.Tick();
    EXPECT_EQ(Input::touchCount(), 1);
    Finger(SDL_FINGERUP, 62.0f / 160, 177.0f / 240);
    rt.Tick();
    EXPECT_EQ(Presses(), (std::vector<std::string>{"down", "click"})) << "a touch presses like the mouse";
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(WindowTest, EscapeIsTheBackKeyTextReachesTheFocusedFieldAndClosingQuits) {
    ASSERT_TRUE(player);
    Key(SDL_KEYDOWN, SDLK_ESCAPE);
    rt.Tick();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    Key(SDL_KEYUP, SDLK_ESCAPE);
    rt.Tick();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));

    // Screen (150, 320) is in the field: window (75, 80).
    Mouse(SDL_MOUSEBUTTONDOWN, 75, 80);
    // Press and release are handled in one frame here, and that must be enough to focus the field.
    Mouse(SDL_MOUSEBUTTONUP, 75, 80);
    rt.Tick();
    // Fatal, because the typed text goes to whichever field has the focus and the checks after it
    // would mean nothing.
    ASSERT_TRUE(field->isFocused());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // SDL holds the text as UTF-8 in a small fixed array inside the event. The accented letter
    // takes two bytes, so this is six bytes and the terminator.
    std::strcpy(text.text.text, "héllo");
    Push(text);
    rt.Tick();
    EXPECT_EQ(field->text(), "héllo");

    EXPECT_FALSE(rt.quitRequested());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    rt.Tick();
    EXPECT_TRUE(rt.quitRequested()) << "closing the window quits";
}

TEST_F(WindowTest, RecordingWritesTheWindowsInputInTheInputFileFormat) {
    ASSERT_TRUE(player);
    // The fixture's player does not record, so it is replaced. The scene lives in the runtime and
    // stays for the new player.
    player.reset();
    const std::string file = (fs::path(QZ_BINARY_DIR) / "player-recording.txt").string();
    // Removes the file of an earlier run, which could otherwise be read back as if this run had
    // written it.
    fs::remove(file);
    PlayerOptions o;
    o.display.width = 320;
    o.display.height = 480;
    o.display.windowWidth = 160;
    o.display.windowHeight = 240;
    o.record = file;
    o.designWidth = 320;  // design pixels are screen pixels, counted from the top
    std::string error;
    player = Player::Open(o, error);
    ASSERT_TRUE(player) << error;
    player->AttachTo(rt);
    // The runtime has already run a frame in the fixture, so the expected frames are counted from
    // here: the hover falls in start + 1, the press in start + 2.
    const long start = rt.time().frameCount;
    Mouse(SDL_MOUSEMOTION, 10, 10);  // hovering is not recorded
    rt.Tick();
    Mouse(SDL_MOUSEBUTTONDOWN, 62, 177);  // screen (125, 125): design (125, 355)
    rt.Tick();
    // Pixel 72 becomes screen x = 72.5 x 2 = 145, still inside the button's 100 to 150, so the
    // release after it counts as a click.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 72;
    motion.motion.y = 177;
    Push(motion);
    rt.Tick();
    // The release, both key events and the text share one frame. The recording must give them the
    // same frame number and keep their order.
    Mouse(SDL_MOUSEBUTTONUP, 72, 177);
    Key(SDL_KEYDOWN, SDLK_ESCAPE);
    Key(SDL_KEYUP, SDLK_ESCAPE);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // Quotes around a non-ASCII letter check that the recorder escapes quotes and leaves UTF-8
    // intact.
    std::strcpy(text.text.text, "\"é\"");
    Push(text);
    rt.Tick();
    EXPECT_EQ(Presses(), (std::vector<std::string>{"down", "click"}))
        << "recording leaves the input to the game";
    // The player is closed before the file is read, so that whatever it writes on closing is
    // there.
    player.reset();

    auto written = Files::Read(file);
    ASSERT_TRUE(written);
    auto events = InputScript::Parse(*written, file);
    std::string got;
    // Each event is parsed and formatted again, so the comparison also proves that the recording
    // is valid input for a replay.
    for (auto& e : events) got += InputScript::Format(e) + "\n";
    auto f = [&](long n) { return std::to_string(start + n); };
    EXPECT_EQ(got, f(2) + " press 125 355\n" + f(3) + " move 145 355\n" + f(4) + " release 145 355\n" + f(4) +
                       " key down Escape\n" + f(4) + " key up Escape\n" + f(4) + " text \"\\\"é\\\"\"\n");
}

// From the game's start on, a recording counts frames from it, so it replays the same wherever the start
// falls (a fresh data folder, a reused one, a reload).
TEST_F(WindowTest, ARecordingCountsFromTheGamesStart) {
    ASSERT_TRUE(player);
    player.reset();
    const std::string file = (fs::path(QZ_BINARY_DIR) / "player-recording-anchored.txt").string();
    fs::remove(file);
    PlayerOptions o;
    o.display.width = 320;
    o.display.height = 480;
    o.display.windowWidth = 160;
    o.display.windowHeight = 240;
    o.record = file;
    o.designWidth = 320;
    std::string error;
    player = Player::Open(o, error);
    ASSERT_TRUE(player) << error;
    player->AttachTo(rt);
    Key(SDL_KEYDOWN, SDLK_a);
    rt.Tick();
    // The frame in which the first key was recorded. The start is raised between frames, while
    // this is still the current one, so two empty frames and the next Tick put the second key at
    // +3.
    const long before = rt.time().frameCount;
    GameMarks::Raise(GameMark::Starting);
    rt.RunFrames(2);
    Key(SDL_KEYDOWN, SDLK_b);
    rt.Tick();
    player.reset();
    auto written = Files::Read(file);
    ASSERT_TRUE(written);
    // Compares the raw text, since the anchor line and the relative number are what matter here.
    // Searching for the passage leaves open what comes before it.
    EXPECT_NE(written->find(std::to_string(before) + " key down a\n@main\n+3 key down b\n"),
              std::string::npos)
        << *written;
}

TEST(ScriptedInput, EventsReachTheEventSystemAtTheirFrameAtDesignPositions) {
    LogCapture log;
    Runtime rt;
    Presses().clear();
    PlayerOptions o;
    o.display.headless = true;
    o.display.width = 320;
    o.display.height = 480;
    o.designWidth = 160;  // one design pixel is two screen pixels
    // The button spans screen (100..150, 100..150): design x 50..75, y from the top 165..190.
    o.input = InputScript::Parse("3 tap 62 177\n4 drag 62 177 10 10 2\n99 key a\n", "in.txt");
    std::string error;
    auto player = Player::Open(o, error);
    ASSERT_TRUE(player) << error;
    player->AttachTo(rt);
    auto canvas = GameObject::CreateUI("Canvas");
    canvas->AddComponent<UI::Canvas>();
    canvas->AddComponent<UI::GraphicRaycaster>();
    GameObject::Create("EventSystem")->AddComponent<EventSystems::EventSystem>();
    auto button = RenderTest::MakeImage(canvas, "Button", {100, 100, 50, 50}, Color::white());
    button->gameObject()->AddComponent<PressRecorder>();
    // Runs frames 1 and 2. The tap is due in frame 3, so nothing may arrive yet.
    rt.RunFrames(2);
    EXPECT_TRUE(Presses().empty());
    rt.Tick();
    EXPECT_EQ(Presses(), (std::vector<std::string>{"down", "click"})) << "a tap is a click in its frame";
    rt.Tick();
    // Frame 4 presses, frames 5 and 6 carry the two moves of the drag and frame 7 releases. The
    // checks below follow that order.
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    rt.RunFrames(2);  // moved off the button at 5 and 6
    EXPECT_TRUE(Input::GetMouseButton(0));
    rt.Tick();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    // Design (10, 10) counts from the top at two screen pixels each: x = 10 x 2 = 20, y = 480 - 10
    // x 2 = 460.
    EXPECT_NEAR(Input::mousePosition().x, 20, 0.01f);
    EXPECT_NEAR(Input::mousePosition().y, 460, 0.01f);
    EXPECT_EQ(Presses(), (std::vector<std::string>{"down", "click", "down"}))
        << "a press dragged off the button is no click";
    player->Detach();
    // The one key line that is left counts as two events, the key going down and coming up.
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "2 scripted events were not delivered: the run ended before "
                             "frame 99 (line 3)"));
    // Input state is static and outlives the runtime, so it is cleared for the next test.
    Input::Reset();
}

// Anchored blocks count from their anchor's frame: the game's start (GameMark::Starting) or a log line of
// the main thread; one block at a time, in the file's order. While the game restarts nothing is sent, and
// what fell due meanwhile comes as much later as the restart took.
TEST(ScriptedInput, AnchoredEventsWaitForTheGamesStartOrALogLineAndHoldWhileTheGameRestarts) {
    LogCapture log;
    Runtime rt;
    PlayerOptions o;
    o.display.headless = true;
    o.display.width = 320;
    o.display.height = 480;
    // Lets the run end by itself, which the frame count returned by Run checks below.
    o.quitAfterInput = 2;
    o.input = InputScript::Parse(
        "5 key p\n12 key q\n@main\n+2 key a\n@log \"the boss appears\"\n+1 key b\n@main\n+3 key c\n",
        "in.txt");
    std::string error;
    auto player = Player::Open(o, error);
    ASSERT_TRUE(player) << error;
    player->AttachTo(rt);
    std::map<char, long> seen;
    // Plays the game's part: notes the frame in which each key is seen down, and raises the marks
    // and log lines from inside chosen frames, so that an anchor's frame is the frame of the hook.
    rt.AddHook(FramePhase::AfterUpdate, [&] {
        const long frame = rt.time().frameCount;
        for (char k : std::string("pqabc"))
            if (Input::GetKeyDown(InputScript::KeyFromName(std::string(1, k)))) seen[k] = frame;
        if (frame == 4) GameMarks::Raise(GameMark::Starting);
        if (frame == 5) Log::Info("the boss appears too soon");  // the block of @main is still going
        if (frame == 8) Log::Info("now the boss appears");
        if (frame == 10) GameMarks::Raise(GameMark::Restarting);
        if (frame == 14) GameMarks::Raise(GameMark::Starting);
    });
    // The 40 is an upper bound that the run must not need.
    const long frames = rt.Run(40);
    // Key a is 4 + 2 = 6. The line logged in frame 8 contains the anchor's text, so b is 8 + 1 =
    // 9. The restart lasts from 10 to 14, so q, due at 12, moves by 4 to 16. The second start at
    // 14 puts c at 14 + 3 = 17.
    EXPECT_EQ(seen, (std::map<char, long>{{'p', 5}, {'a', 6}, {'b', 9}, {'q', 16}, {'c', 17}}));
    EXPECT_EQ(frames, 19) << "the run ends 2 frames after the last event";
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Input: the game restarted (frames 10 to 14)"));
    player->Detach();
    EXPECT_FALSE(log.Contains(LogLevel::Warning, "not delivered"));
    Input::Reset();
}

TEST(ScriptedInput, AnAnchorNeverSeenIsNamedWhenTheRunEnds) {
    LogCapture log;
    Runtime rt;
    PlayerOptions o;
    o.display.headless = true;
    o.input = InputScript::Parse("@log \"level 2\"\n+1 tap 1 1\n", "in.txt");
    std::string error;
    auto player = Player::Open(o, error);
    ASSERT_TRUE(player) << error;
    player->AttachTo(rt);
    rt.RunFrames(3);
    player->Detach();
    // The tap counts as a press and a release. With the anchor unseen its events have no frame
    // number, so the warning names the anchor and its line instead.
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "2 scripted events were not delivered: the run ended before its "
                             "anchor @log \"level 2\" (line 1) was seen"));
}

TEST_F(WindowTest, TheClipboardIsTheWindowsWhileItIsOpen) {
    ASSERT_TRUE(player);
    Clipboard::Set("copied in the game");
    // SDL hands over a copy that the caller must release with SDL_free.
    char* desktop = SDL_GetClipboardText();
    EXPECT_STREQ(desktop, "copied in the game");
    SDL_free(desktop);
    SDL_SetClipboardText("copied on the desktop");
    EXPECT_EQ(Clipboard::Get(), "copied on the desktop");
    // From here on the clipboard must work without SDL's window, so the set and get below go
    // through the engine's own storage.
    player.reset();
    Clipboard::Set("after");
    EXPECT_EQ(Clipboard::Get(), "after") << "the engine's own clipboard once the window is gone";
}

TEST(Display, NoDisplayForAWindowIsAClearErrorWithAHint) {
    // A named driver that cannot work; no desktop session at all; a display nobody answers on, where SDL
    // itself would fall back to its invisible off-screen driver.
    struct Case {
        // A null driver or display means the variable is unset, not empty.
        const char* driver;
        const char* display;
        const char* says;
    };
    for (const Case& c : {Case{"x11", nullptr, "no display"}, Case{nullptr, nullptr, "DISPLAY"},
                          Case{nullptr, ":97", "no display"}}) {
        ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
        ScopedEnv display("DISPLAY", c.display);
        // Unset in each case, since on a Wayland desktop SDL could otherwise open a window there
        // and the expected error would not come.
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        PlayerOptions o;
        std::string error;
        EXPECT_FALSE(Player::Open(o, error))
            << (c.driver ? c.driver : "-") << " " << (c.display ? c.display : "-");
        EXPECT_NE(error.find("--headless"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }

    // The loop's variables were put back at the end of each round, so DISPLAY has to be unset
    // again for the headless case.
    ScopedEnv display("DISPLAY", nullptr);
    PlayerOptions o;
    std::string error;
    std::unique_ptr<Player> player;

    o.display.headless = true;
    player = Player::Open(o, error);
    EXPECT_TRUE(player) << "headless needs no display";
}

class ScreenshotTest : public ::testing::Test {
protected:
    ScreenshotTest() {
        // One folder per test: ctest runs the tests of this file side by side.
        dir = fs::path(QZ_BINARY_DIR) / "render-shots" /
              ("player-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Run returns everything in the folder, so files left by an earlier run would show up in
        // the results.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Runs frames with a headless player of these options, over a screen with a red square at (10, 10).
    std::vector<std::string> Run(PlayerOptions o, int frames) {
        // These three settings override the caller's, so tests choose only the screenshot options.
        o.display.headless = true;
        o.display.width = 64;
        o.display.height = 48;
        std::string error;
        auto player = Player::Open(o, error);
        EXPECT_TRUE(player) << error;
        // ASSERT macros need a function that returns void, so the failure is recorded above and an
        // empty list returned.
        if (!player) return {};
        player->AttachTo(rt);
        auto canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<UI::Canvas>();
        RenderTest::MakeImage(canvas, "Red", {10, 10, 8, 8}, Color::red());
        rt.RunFrames(frames);
        // The player goes before the folder is listed, because which frame was the last is known
        // only once the run is over. The canvas is destroyed after it, so that a second Run on the
        // same runtime starts with no old square.
        player.reset();
        Object::DestroyImmediate(canvas.Shared());
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // The order of a directory listing is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

    LogCapture log;
    Runtime rt;
    fs::path dir;
};

TEST_F(ScreenshotTest, ChosenFramesEveryNthFrameOrTheLastOneAreWritten) {
    PlayerOptions every;
    every.screenshot = (dir / "shot.png").string();
    // The runtime is new, so frames 1 to 5 run and 2 and 4 are written, each with its number added
    // to the file name.
    every.screenshotEvery = 2;
    EXPECT_EQ(Run(every, 5), (std::vector<std::string>{"shot-000002.png", "shot-000004.png"}));

    fs::remove_all(dir);
    fs::create_directories(dir);
    PlayerOptions chosen;
    chosen.screenshot = (dir / "third.png").string();
    // Frame numbers go on across players of one runtime. Five frames have run, so the third frame
    // of this run is number 8.
    chosen.screenshotFrame = 3 + rt.time().frameCount;
    EXPECT_EQ(Run(chosen, 5), (std::vector<std::string>{"third.png"}));

    // With neither an interval nor a frame given, the last frame is the one written. The folder is
    // not emptied first, so third.png is still in the list.
    PlayerOptions last;
    last.screenshot = (dir / "last.png").string();
    EXPECT_EQ(Run(last, 2), (std::vector<std::string>{"last.png", "third.png"}));

    auto png = Texture2D::FromPngFile(dir / "last.png");
    EXPECT_EQ(png->width(), 64);
    // The square spans 10 to 18 both ways, so (12, 12) is inside it and (30, 30) is background.
    EXPECT_EQ(png->GetPixel32(12, 12), (Color32{255, 0, 0, 255})) << "the red square, lower-left origin";
    EXPECT_EQ(png->GetPixel32(30, 30), (Color32{0, 0, 0, 255}));
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
            << "no temporary file stays behind";
}

TEST_F(ScreenshotTest, AnUnwritablePathIsLoggedAndTheRunGoesOn) {
    // A regular file stands where the path needs a folder, so writing fails whatever rights the
    // user has.
    Files::WriteAtomic((dir / "file").string(), "not a folder");
    PlayerOptions o;
    o.screenshot = (dir / "file" / "shot.png").string();
    o.screenshotEvery = 1;
    Run(o, 3);
    EXPECT_EQ(rt.time().frameCount, 3) << "every frame ran";
    EXPECT_EQ(log.Count(LogLevel::Error, "cannot write"), 3)
        << "one line for each frame that was not written";
}

TEST_F(ScreenshotTest, TheErrorScreenCoversTheGameUntilClearedAndCountsLaterErrors) {
    LogCapture quiet;
    PlayerOptions o;
    o.display.headless = true;
    o.display.width = 360;
    o.display.height = 640;
    std::string error;
    auto player = Player::Open(o, error);
    ASSERT_TRUE(player) << error;
    player->AttachTo(rt);
    auto canvas = GameObject::CreateUI("Canvas");
    canvas->AddComponent<UI::Canvas>();
    RenderTest::MakeImage(canvas, "Game", {0, 0, 360, 640}, Color::green());
    rt.Tick();
    // Reads the same pixel three times in this test: green now, the error screen's background
    // while it is shown, and green again after Clear.
    EXPECT_TRUE(Near(player->display().ReadPixel(180, 100), Rgb(0, 255, 0)));

    // Three failures with different details: the first keeps the screen and the other two only
    // raise the counter.
    ErrorScreen::Show("Startup stopped", "main.lua:2: 菜单坏了\nstack traceback:\n\tmain.lua:2: in main");
    ErrorScreen::Show("Script error", "a second one");
    ErrorScreen::Show("Script error", "a third one");
    rt.Tick();
    auto shown = ErrorScreen::Current();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Startup stopped") << "the first failure stays";
    EXPECT_EQ(shown->more, 2);
    EXPECT_TRUE(Near(player->display().ReadPixel(180, 100), Rgb(28, 14, 18))) << "the game is covered";
    int text = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 360; ++x) {
            Color32 c = player->display().ReadPixel(x, y);
            // Adds one for each pixel that is bright in all three channels. Neither the dark
            // background nor the green game can match, so what is counted is the writing.
            text += c.r > 180 && c.g > 180 && c.b > 180;
        }
    EXPECT_GT(text, 300) << "the details are written";

    ErrorScreen::Clear();
    EXPECT_FALSE(ErrorScreen::shown());
    // One failure told by two observers (the game's sink, then the start-up's) is one failure, named by the
    // later one.
    ErrorScreen::Show("Script error", "main.lua:5: boom");
    // The details equal those already shown, so the title is replaced and the counter stays at 0,
    // unlike the different failures above.
    ErrorScreen::Show("Script error during start-up", "main.lua:5: boom");
    ASSERT_TRUE(ErrorScreen::Current());
    EXPECT_EQ(ErrorScreen::Current()->title, "Script error during start-up");
    EXPECT_EQ(ErrorScreen::Current()->more, 0);
    ErrorScreen::Clear();
    rt.Tick();
    EXPECT_TRUE(Near(player->display().ReadPixel(180, 100), Rgb(0, 255, 0))) << "the game again";
    ErrorScreen::Show("Script error", "shown by one player");
    // Opening alone clears the error screen: the new player is never attached, and the first one
    // is still open.
    auto next = Player::Open(o, error);
    EXPECT_FALSE(ErrorScreen::shown()) << "a new player starts clear";
    player.reset();
    Object::DestroyImmediate(canvas.Shared());
}

TEST(PlayerLifetime, EitherThePlayerOrTheRuntimeMayGoFirst) {
    LogCapture log;
    PlayerOptions o;
    o.display.headless = true;
    o.display.width = 32;
    o.display.height = 32;
    std::string error;
    auto player = Player::Open(o, error);
    ASSERT_TRUE(player) << error;
    {
        // Destroyed at the end of this block with the player still attached, which is the runtime
        // going first.
        Runtime rt;
        player->AttachTo(rt);
        rt.RunFrames(2);
    }
    player->Detach();  // the runtime and its hooks are gone: nothing to unhook
    Runtime rt;
    // The same player must work with a second runtime after losing the first.
    player->AttachTo(rt);
    rt.Tick();
    // The opposite order: the player goes while its runtime lives. A hook left behind would call
    // into a destroyed player in the frames below.
    player.reset();
    rt.RunFrames(2);  // the hooks went with the player
    // One frame with the player and two without it. The new runtime counts from zero, whatever the
    // first one had run.
    EXPECT_EQ(rt.time().frameCount, 3);
}

}  // namespace
}  // namespace Engine::Testing
