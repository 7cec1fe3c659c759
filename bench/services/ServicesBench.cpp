// The framework services, as ratios to references measured in the same run:
//   BM_EchoSocketClient   one echo round trip through the socket client (framed, its own thread, events
//                         polled by the caller as the frame loop does), against
//   BM_EchoBlockingLoop   the same round trip on a plain blocking socket: write the frame, read the frame.
//                         Both talk to the same loopback echo server; 100,000 round trips each.
//   BM_ListScrollFrame    one frame (layout and drawing at 720x1280, headless) of a 10,000-row list layout
//                         scrolling 37 px a frame, against
//   BM_ListStillFrame     the same frame with the list standing still.
//   BM_AddTimerEvents/N   N AddTimerEvent calls with distinct names on an empty timer service, 10,000 and
//                         100,000: each add finds its name in a map, no walk of the list (which took 18 s
//                         of CPU for 100,000). Measured: 1.3 ms and 66 ms of CPU, the cost of an add
//                         growing from 0.13 to 0.66 us as 100,000 events outgrow the caches.
#include <SDL.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/HostTypes.h"
#include "bench/render/SdlReplay.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/net/SocketClient.h"
#include "engine/render/Player.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "tools/serve/EchoServer.h"
#include "services/TimerManager.h"
#include "ui/UILayout.h"

namespace {

using namespace Engine;
using namespace Engine::BenchReplay;

// Both echo benchmarks get this as their fixed iteration count, so one iteration is one round
// trip.
constexpr int kRoundTrips = 100000;
// The length has to fit the single low byte that the blocking loop writes into its frame header.
const std::string kPayload(32, 'm');

// Points at the server on main's stack. It is set before the benchmarks run, and the server is
// stopped only after they finish.
Quarzel::Tools::EchoServer* gEcho = nullptr;

void BM_EchoSocketClient(benchmark::State& state) {
    SocketClient client;
    client.SetReplyWait(0);  // no frame loop here to wait for the reply
    client.Connect("127.0.0.1", gEcho->port());
    std::vector<SocketEvent> events;
    // Waiting for the first event keeps setting up the connection out of the measured round trips.
    while (events.empty()) {
        client.Poll(events);
        std::this_thread::yield();
    }
    // The name given to Timed must match the one main later passes to PrintRatio.
    Timed(state, "BM_EchoSocketClient", [&] {
        // The previous reply is dropped first. Otherwise the wait below would end at once on the
        // old event and the trip would not be measured.
        events.clear();
        client.Send(kPayload);
        while (events.empty()) client.Poll(events);
        if (events[0].data.size() != kPayload.size()) state.SkipWithError("wrong echo");
    });
}

void BM_EchoBlockingLoop(benchmark::State& state) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port and address go into the structure in network byte order, hence htons here and htonl
    // above.
    addr.sin_port = htons(static_cast<uint16_t>(gEcho->port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    // Nagle's algorithm is turned off so that a small frame goes out at once instead of waiting
    // for earlier data to be acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A frame is a two-byte length, high byte first, followed by the payload. For 32 bytes the
    // header is 0, 32 and the frame is 34 bytes long. The high byte is fixed at 0, so a payload of
    // 256 bytes or more would need a different header.
    std::string frame = std::string{0, static_cast<char>(kPayload.size())} + kPayload;
    // The receive buffer is sized once for a whole frame and reused, so the loop allocates nothing
    // for it.
    std::string in(frame.size(), '\0');
    Timed(state, "BM_EchoBlockingLoop", [&] {
        ::send(fd, frame.data(), frame.size(), 0);
        // The length first, then the payload it announces: what a framed reader does.
        size_t got = 0;
        while (got < 2) got += static_cast<size_t>(::recv(fd, in.data() + got, 2 - got, 0));
        // The casts to uint8_t matter where char is signed: a length byte above 127 would
        // otherwise turn negative. Header bytes 0 and 32 give (0 << 8) | 32 = 32.
        const size_t n = (static_cast<uint8_t>(in[0]) << 8) | static_cast<uint8_t>(in[1]);
        // Counting restarts for the payload, which is stored behind the two header bytes. The loop
        // is needed because recv on a stream may return fewer bytes than asked for.
        got = 0;
        while (got < n) got += static_cast<size_t>(::recv(fd, in.data() + 2 + got, n - got, 0));
    });
    ::close(fd);
}

// Holds what the two list benchmarks share. The scroll position y lives here, so it carries over
// from one measured frame to the next and across repetitions.
struct ListScene {
    std::unique_ptr<Player> player;
    std::unique_ptr<Runtime> runtime;
    Ref<UI::ScrollRect> scroll;
    Ref<Quarzel::UILayout> layout;
    float y = 0;
};
ListScene* gList = nullptr;

// Builds the canvas, the list with its scroll area, one row template and the layout that uses it.
// Returns false, with the reason on stderr, when the player can't be opened. In that case runtime,
// scroll and layout stay unset, so the caller must not run the list benchmarks.
bool BuildList(ListScene& s) {
    Quarzel::RegisterHostTypes();
    PlayerOptions o;
    o.display.headless = true;
    o.display.width = 720;
    o.display.height = 1280;
    std::string error;
    s.player = Player::Open(o, error);
    if (!s.player) {
        std::fprintf(stderr, "bench_services: %s\n", error.c_str());
        return false;
    }
    s.runtime = std::make_unique<Runtime>();
    // With a fixed step of 1/60 second, each tick advances by the same amount however long the
    // frame really took, so the work does not depend on the machine's speed.
    s.runtime->SetClock(ClockMode::FixedStep, 1.0 / 60);
    s.player->AttachTo(*s.runtime);
    auto canvas = GameObject::CreateUI("Canvas");
    canvas->AddComponent<UI::Canvas>();
    auto list = GameObject::CreateUI("List");
    list->transform()->SetParent(canvas->transform(), false);
    auto rt = list->transform().As<RectTransform>();
    // Anchors in opposite corners with a zero size delta make the list fill its parent.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    s.scroll = list->AddComponent<UI::ScrollRect>();
    s.scroll->SetHorizontal(false);
    auto content = GameObject::CreateUI("Content");
    content->transform()->SetParent(list->transform(), false);
    s.scroll->SetContent(content->transform().As<RectTransform>());
    // This row is only the template handed to ItemRenderer. It is completed with its caption first
    // and then made inactive, so that it does not appear as a row of its own.
    auto row = GameObject::CreateUI("Row");
    row->transform().As<RectTransform>()->SetSizeDelta({700, 96});
    row->AddComponent<UI::Image>()->SetColor(Color(0.2f, 0.24f, 0.4f, 1));
    auto caption = GameObject::CreateUI("Caption");
    caption->transform()->SetParent(row->transform(), false);
    caption->transform().As<RectTransform>()->SetSizeDelta({600, 80});
    caption->AddComponent<UI::Text>()->SetFontSize(32);
    row->SetActive(false);
    s.layout = list->AddComponent<Quarzel::UILayout>();
    s.layout->ItemRenderer = row;
    s.layout->padding = 8;
    // Fills a row for a data index. The child is looked up by name, so the string must match the
    // template's "Caption" object. Indexes start at 0 and captions at 1: index 41 shows "Row 42".
    s.layout->updateHandler = [](const Ref<GameObject>& go, int index) {
        auto t = go->transform()->Find("Caption");
        t->gameObjectRaw()->GetComponent<UI::Text>()->SetText("Row " + std::to_string(index + 1));
    };
    s.layout->SetDataCount(10000);
    // The first frames after the list is filled run here, outside both measurements.
    s.runtime->RunFrames(3);
    return true;
}

void BM_ListScrollFrame(benchmark::State& state) {
    Timed(state, "BM_ListScrollFrame", [] {
        // A row takes 96 px plus 8 px of padding, so 10,000 rows span 1,040,000 px. Less the 1,280
        // px view, the limit is 1,038,720. At 37 px a frame, y passes it on frame 28,074
        // (1,038,738) and returns to the top. These whole numbers are small enough for a float to
        // hold exactly.
        gList->y += 37;
        if (gList->y > 10000 * 104.0f - 1280) gList->y = 0;
        gList->scroll->content()->SetAnchoredPosition({0, gList->y});
        gList->runtime->Tick();
    });
}

// Runs the same Tick without touching the content position, so the difference from the scrolling
// case is the cost of moving.
void BM_ListStillFrame(benchmark::State& state) {
    Timed(state, "BM_ListStillFrame", [] { gList->runtime->Tick(); });
}

void BM_AddTimerEvents(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("event" + std::to_string(i));
    for (auto _ : state) {
        state.PauseTiming();
        auto go = GameObject::Create("Timers");
        auto timer = go->AddComponent<Quarzel::TimerManager>();
        state.ResumeTiming();
        for (const auto& name : names) timer->AddTimerEvent(name, 1.0f, [](int) {});
        state.PauseTiming();
        Object::DestroyImmediate(go.Shared());
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Log::SetConsoleEnabled(false);
    Quarzel::Tools::EchoServer echo;
    echo.Start();
    gEcho = &echo;
    ListScene list;
    gList = &list;
    if (!BuildList(list)) return 1;
    for (auto* b : {benchmark::RegisterBenchmark("BM_EchoBlockingLoop", BM_EchoBlockingLoop),
                    benchmark::RegisterBenchmark("BM_EchoSocketClient", BM_EchoSocketClient)})
        b->Iterations(kRoundTrips)->Repetitions(3)->Unit(benchmark::kMicrosecond);
    for (auto* b : {benchmark::RegisterBenchmark("BM_ListStillFrame", BM_ListStillFrame),
                    benchmark::RegisterBenchmark("BM_ListScrollFrame", BM_ListScrollFrame)})
        b->Repetitions(3)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_AddTimerEvents", BM_AddTimerEvents)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nfastest of 3 runs (ours / reference):\n");
    PrintRatio("echo round trip, socket client", "BM_EchoSocketClient", "BM_EchoBlockingLoop");
    PrintRatio("10,000-row list frame, scrolling", "BM_ListScrollFrame", "BM_ListStillFrame");
    std::printf("list items made for 10,000 rows: %d\n", list.layout->ItemCount());
    list.player->Detach();
    list.runtime.reset();
    list.player.reset();
    echo.Stop();
    return 0;
}
