// Figures of the pieces, each beside its reference (compare the two lines of a pair):
// - AStar::FindPath on a 1000 x 1000 open grid and on a 999 x 999 maze, corner to corner, against a plain
//   breadth-first search over a byte array of the same grid (BM_Bfs*);
// - AesTool::Encrypt / Decrypt of 1 MiB against OpenSSL's EVP loop on the same bytes (BM_Evp*);
// - 200 balls stirred by a RigidBodyBallRoot for 600 frames of the frame loop, against the same 200 circles
//   stepped in a bare Box2D world for the same 500 physics steps (BM_Box2D*).
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <openssl/evp.h>

#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "app/HostTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Physics2D.h"
#include "ui/game/RigidBodyBallRoot.h"
#include "util/AStar.h"
#include "util/AesTool.h"

using namespace Quarzel;

namespace {

// --- grids ---

struct Grid {
    // Side length; cell (x, y) lives at index x * n + y in the array below, so x picks the row.
    int n;
    std::vector<uint8_t> open;  // row-major, 1 = walkable
};

Grid OpenGrid(int n) { return {n, std::vector<uint8_t>(static_cast<size_t>(n) * n, 1)}; }

// A perfect maze (randomised depth-first carving with a fixed seed) on an odd-sized grid.
Grid Maze(int n) {
    // Every cell starts as wall. Rooms sit on even coordinates and carving starts at (0, 0), so n
    // must be odd for the far corner to be a room: with 999 it is (998, 998).
    Grid g{n, std::vector<uint8_t>(static_cast<size_t>(n) * n, 0)};
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> stack{{0, 0}};
    g.open[0] = 1;
    const int dx[4] = {-2, 2, 0, 0}, dy[4] = {0, 0, -2, 2};
    while (!stack.empty()) {
        // The pair is copied, not referenced, because the push_back below may reallocate the
        // stack.
        auto [x, y] = stack.back();
        int order[4] = {0, 1, 2, 3};
        std::shuffle(order, order + 4, rng);
        bool moved = false;
        for (int k : order) {
            int nx = x + dx[k], ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= n || ny >= n || g.open[static_cast<size_t>(nx) * n + ny]) continue;
            g.open[static_cast<size_t>(nx) * n + ny] = 1;
            // Halving the step gives the wall between the two rooms: from (4, 6) with dx 2 the new
            // room is (6, 6) and the cell opened between is (5, 6).
            g.open[static_cast<size_t>(x + dx[k] / 2) * n + (y + dy[k] / 2)] = 1;
            stack.push_back({nx, ny});
            moved = true;
            break;
        }
        // A room stays on the stack until none of its neighbours is uncarved, which lets the
        // carving resume from it after a dead end. Each room is pushed once, so the loop ends with
        // every room joined by exactly one route.
        if (!moved) stack.pop_back();
    }
    return g;
}

// The text is a "n,n" header line, then one line for each x with its cells separated by commas. A
// row takes n digits, n - 1 commas and a newline, so 2 * n characters; for n = 3 that is 4 + 18 =
// 22 in all, and the reserve is exact.
std::string MapText(const Grid& g) {
    std::string s = std::to_string(g.n) + "," + std::to_string(g.n) + "\n";
    s.reserve(s.size() + static_cast<size_t>(g.n) * g.n * 2);
    for (int x = 0; x < g.n; ++x) {
        for (int y = 0; y < g.n; ++y) {
            if (y) s += ',';
            s += g.open[static_cast<size_t>(x) * g.n + y] ? '1' : '0';
        }
        s += '\n';
    }
    return s;
}

// The reference: breadth-first search from (0, 0) to (n-1, n-1) with parent links, path rebuilt.
size_t Bfs(const Grid& g) {
    const int n = g.n;
    // Doubles as the visited mark: -1 means not reached. The start is made its own parent so that
    // it is not queued again.
    std::vector<int> parent(static_cast<size_t>(n) * n, -1);
    std::vector<int> queue;
    queue.reserve(parent.size());
    queue.push_back(0);
    parent[0] = 0;
    const int target = n * n - 1;
    // Nothing is removed from the queue; head moves along it instead. A cell is queued at most
    // once, so the space reserved above is enough.
    for (size_t head = 0; head < queue.size(); ++head) {
        int c = queue[head];
        if (c == target) break;
        int x = c / n, y = c % n;
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= n || ny[k] >= n) continue;
            int i = nx[k] * n + ny[k];
            if (!g.open[static_cast<size_t>(i)] || parent[static_cast<size_t>(i)] >= 0) continue;
            parent[static_cast<size_t>(i)] = c;
            queue.push_back(i);
        }
    }
    size_t len = 1;
    // Walks the links back from the target and counts cells, both ends included: 1999 on the open
    // 1000 x 1000 grid. An unreached target has parent -1, which stops the walk at once and leaves
    // 1.
    for (int c = target; c != 0 && parent[static_cast<size_t>(c)] >= 0; c = parent[static_cast<size_t>(c)]) ++len;
    return len;
}

// Building the text and the map stays outside the timed loop; the search and the release of its
// path are inside. The "path" counter carries the same name as in BfsOn so that the lengths can be
// set side by side.
void FindPathOn(benchmark::State& state, const Grid& g) {
    AStar map(MapText(g));
    auto start = std::make_shared<AStarPoint>(0, 0);
    auto end = std::make_shared<AStarPoint>(g.n - 1, g.n - 1);
    size_t len = 0;
    for (auto _ : state) {
        auto path = map.FindPath(start, end);
        len = path.size();
        benchmark::DoNotOptimize(len);
    }
    state.counters["path"] = static_cast<double>(len);
}

void BfsOn(benchmark::State& state, const Grid& g) {
    size_t len = 0;
    for (auto _ : state) {
        // Bfs allocates its parent and queue arrays on each call, so that cost is part of the
        // reference figure.
        len = Bfs(g);
        benchmark::DoNotOptimize(len);
    }
    state.counters["path"] = static_cast<double>(len);
}

const Grid& OpenK() {
    // Built on the first call and then shared by both benchmarks of the pair. The call is
    // evaluated as an argument, before the timed loop starts.
    static Grid g = OpenGrid(1000);
    return g;
}
const Grid& MazeK() {
    static Grid g = Maze(999);
    return g;
}

void BM_FindPathOpen(benchmark::State& s) { FindPathOn(s, OpenK()); }
void BM_BfsOpen(benchmark::State& s) { BfsOn(s, OpenK()); }
void BM_FindPathMaze(benchmark::State& s) { FindPathOn(s, MazeK()); }
void BM_BfsMaze(benchmark::State& s) { BfsOn(s, MazeK()); }
BENCHMARK(BM_FindPathOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BfsOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPathMaze)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BfsMaze)->Unit(benchmark::kMillisecond);

// --- AES ---

const std::string& MiB() {
    static std::string data = [] {
        std::string d(1 << 20, '\0');
        // Keeps the low byte, giving 7, 138, 13 for the first three positions; as 131 is odd, the
        // pattern repeats every 256 bytes.
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 131 + 7);
        return d;
    }();
    return data;
}

// Must stay 32 bytes long: EvpRun hands over only the pointer, and AES-256 reads exactly that many
// bytes from it.
const std::string kKey = "a key text of thirty-two letters";

void BM_AesToolEncrypt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(AesTool::Encrypt(MiB(), 0, 1 << 20, kKey));
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

void BM_AesToolDecrypt(benchmark::State& state) {
    const std::string c = AesTool::Encrypt(MiB(), 0, 1 << 20, kKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(AesTool::Decrypt(c, 0, static_cast<int32_t>(c.size()), kKey));
    // Counts the 1 MiB of plain text rather than c.size(), so the encrypt and decrypt rates share
    // one base.
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// Makes and frees a context on every call, so that cost is timed too. ECB takes no initialisation
// vector, hence the null argument. The input size must fit an int.
std::string EvpRun(bool enc, const std::string& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()), nullptr,
                      enc ? 1 : 0);
    // Padding is on by default, and a full block is added when the input is already a multiple of
    // 16: 1048576 bytes become 1048592. The spare 16 bytes hold it.
    std::string out(in.size() + 16, '\0');
    int len = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    EVP_CipherUpdate(ctx, o, &len, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    // The final call writes after the len bytes already produced. Encrypting 1 MiB leaves the 16
    // padding bytes for it; decrypting strips them, so tail is 0 and the resize returns 1048576
    // bytes.
    EVP_CipherFinal_ex(ctx, o + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

void BM_EvpEncrypt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(EvpRun(true, MiB()));
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

void BM_EvpDecrypt(benchmark::State& state) {
    const std::string c = EvpRun(true, MiB());
    for (auto _ : state) benchmark::DoNotOptimize(EvpRun(false, c));
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// Text form: Base64 on top of the cipher, for the scripts' usual call.
void BM_AesToolEncryptText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(AesTool::Encrypt(MiB(), kKey));
    // The rate is over the input bytes, not the longer Base64 text.
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

BENCHMARK(BM_AesToolEncrypt);
BENCHMARK(BM_EvpEncrypt);
BENCHMARK(BM_AesToolDecrypt);
BENCHMARK(BM_EvpDecrypt);
BENCHMARK(BM_AesToolEncryptText);

// --- the ball box ---

constexpr int kBalls = 200;

// Only RunFrames is timed; the scene is built and taken down with the timer paused, and the timer
// is running again when each iteration ends. 600 frames of 1/60 s make 10 s, the same span as 500
// steps of 0.02 s.
void BM_BallBox600Frames(benchmark::State& state) {
    RegisterHostTypes();
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = std::make_unique<Engine::Runtime>();
        runtime->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Engine::Physics2D::AttachTo(*runtime);
        auto root = Engine::GameObject::Create("box");
        auto mk = [&](const char* n, Engine::Vector3 at) {
            auto go = Engine::GameObject::Create(n);
            go->transform()->SetParent(root->transform(), false);
            go->transform()->SetLocalPosition(at);
            return go;
        };
        auto box = root->AddComponent<RigidBodyBallRoot>();
        box->bottom = mk("bottom", {0, -200, 0})->transform();
        box->tops = {mk("top", {-60, 200, 0})->transform(), mk("top", {60, 200, 0})->transform()};
        // Centres and full sizes of the walls. The inner faces lie at x = -100 and 100 and at y =
        // -200 and 200, as in the Box2D world at 100 units to the metre.
        for (auto [at, size] : {std::pair<Engine::Vector3, Engine::Vector2>{{0, -210, 0}, {220, 20}},
                                {{-110, 0, 0}, {20, 440}},
                                {{110, 0, 0}, {20, 440}},
                                {{0, 210, 0}, {220, 20}}})
            mk("wall", at)->AddComponent<Engine::BoxCollider2D>()->size = size;
        for (int i = 0; i < kBalls; ++i) {
            // Ten balls to a row, 18 units apart with a diameter of 16, so none overlap at the
            // start. Ball 37 is column 7, row 3, at (45, -126); the last is at (81, 162), still
            // inside the walls.
            auto ball = mk("ball", {static_cast<float>(i % 10) * 18 - 81, static_cast<float>(i / 10) * 18 - 180, 0});
            ball->AddComponent<Engine::CircleCollider2D>()->radius = 8;
            box->balls.push_back(ball->AddComponent<Engine::Rigidbody2D>());
        }
        box->open = true;
        state.ResumeTiming();
        runtime->RunFrames(600);
        state.PauseTiming();
        // Taken down in the reverse of the order of building: physics, scene root, runtime.
        Engine::Physics2D::Detach();
        root.Reset();
        runtime.reset();
        state.ResumeTiming();
    }
}

void BM_Box2D500Steps(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        b2World world(b2Vec2(0, -9.81f));
        // Takes half extents in metres, so the 220 x 20 floor becomes 1.1 and 0.1. A default body
        // definition is static, and CreateFixture clones the shape, so the locals may go out of
        // scope.
        auto wall = [&](float x, float y, float hx, float hy) {
            b2BodyDef d;
            d.position.Set(x, y);
            b2PolygonShape s;
            s.SetAsBox(hx, hy);
            world.CreateBody(&d)->CreateFixture(&s, 0);
        };
        wall(0, -2.1f, 1.1f, 0.1f);
        wall(-1.1f, 0, 0.1f, 2.2f);
        wall(1.1f, 0, 0.1f, 2.2f);
        wall(0, 2.1f, 1.1f, 0.1f);
        std::vector<b2Body*> balls;
        for (int i = 0; i < kBalls; ++i) {
            b2BodyDef d;
            d.type = b2_dynamicBody;
            // Must match the ball box's start positions, divided by 100: ball 37 is at (0.45,
            // -1.26).
            d.position.Set((static_cast<float>(i % 10) * 18 - 81) / 100, (static_cast<float>(i / 10) * 18 - 180) / 100);
            b2CircleShape c;
            c.m_radius = 0.08f;
            b2Body* b = world.CreateBody(&d);
            b->CreateFixture(&c, 1);
            b2MassData md;
            b->GetMassData(&md);
            // Density 1 gives a mass of about 0.02 kg. The inertia is scaled by the same factor as
            // the mass, to about 0.0032, and has to be scaled before md.mass is overwritten.
            md.I *= 1 / md.mass;
            md.mass = 1;  // the components' default mass
            b->SetMassData(&md);
            balls.push_back(b);
        }
        state.ResumeTiming();
        // Seeded afresh in each iteration, so every run draws the same sequence.
        std::mt19937 rng(3);
        // The same stirring as the ball box: 100 N (10000 UI units) from the bottom point towards one of the
        // two top points for every ball below 0.3 m, and a stray ball put back in the middle.
        const b2Vec2 bottom(0, -2), tops[2] = {b2Vec2(-0.6f, 2), b2Vec2(0.6f, 2)};
        for (int step = 0; step < 500; ++step) {
            for (b2Body* b : balls) {
                const b2Vec2 p = b->GetPosition();
                if (p.y < 0.3f) {
                    b2Vec2 dir = tops[rng() & 1] - bottom;
                    dir.Normalize();
                    // The direction ignores where the ball is: towards the left top point it is
                    // (-0.6, 4) normalised, a force of about (-14.8, 98.9) N. Step clears forces,
                    // so it is applied again before each step; true wakes a sleeping ball.
                    b->ApplyForceToCenter(100 * dir, true);
                }
                // Tests the centre against the inner wall faces. SetTransform leaves the velocity
                // as it was.
                if (std::abs(p.x) > 1 || std::abs(p.y) > 2) b->SetTransform(b2Vec2(0, 0), b->GetAngle());
            }
            world.Step(0.02f, 8, 3);
        }
    }
}

BENCHMARK(BM_BallBox600Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box2D500Steps)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
