// Bundle costs as ratios to the plain operation they stand on, measured in the same run:
//   LoadAssetBundle of 1,000 entries      vs reading its index bytes with a plain file read   (goal <= 1.3x)
//   LoadAsset of a 64 KiB text asset      vs a plain pread of the same bytes                   (goal <= 2x)
//   memoised GetAssetBundleName           vs one unordered_map<string, string> look-up          (goal <= 2x)
// The manager's own LoadAssetBundle (dependencies, counts, its log line) is shown beside the engine's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace Engine;

// Files on disk shared by the benchmarks: "many" holds 1,000 small entries for timing the opening
// of a bundle, "big" holds one 64 KiB entry for timing the reading of an asset. The constructor
// also works out where the plain reads must look, so both sides of a ratio touch the same bytes.
// The process id in the folder name keeps two runs at once apart.
struct Setup {
    fs::path dir = fs::temp_directory_path() / ("qz-bundle-bench-" + std::to_string(::getpid()));
    std::string many, big;
    uint64_t indexSize = 0, bigOffset = 0;
    static constexpr size_t BIG = 64 * 1024;

    Setup() {
        Log::SetConsoleEnabled(false);
        fs::create_directories(dir / "shipped/cache");
        AssetBundleWriter w;
        for (int i = 0; i < 1000; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "ui_item_icon_%04d", i);
            w.Add(name, AssetType::TextAsset, std::string(64, 'x'));
        }
        // Written under "shipped", which ManagerSetup later makes the streaming assets folder;
        // "big" is only opened by its full path and can lie outside it.
        many = (dir / "shipped/cache/many.ab").string();
        w.Write(many);
        // Records and names, as the header gives them.
        const std::string head = Files::Read(many).value().substr(0, BundleFormat::HEADER_SIZE);
        // The index is one fixed-size record per entry plus the block of names: the count is read
        // at byte 12 of the header, the names' size at byte 16.
        indexSize = BundleFormat::ReadU32(head.data() + 12) * BundleFormat::RECORD_SIZE +
                    BundleFormat::ReadU32(head.data() + 16);

        AssetBundleWriter one;
        one.Add("big", AssetType::TextAsset, std::string(BIG, 'b'));
        big = (dir / "big.ab").string();
        one.Write(big);
        // With a single entry the payload follows the header, one record and the 3 bytes of the
        // name "big". Renaming the entry or adding another moves it, and this sum must follow.
        bigOffset = BundleFormat::HEADER_SIZE + BundleFormat::RECORD_SIZE + 3;
    }
    ~Setup() { fs::remove_all(dir); }
};

// Built on the first call, so a filtered run still finds its files, and destroyed at normal exit,
// which removes the folder.
Setup& S() {
    static Setup s;
    return s;
}

void BM_LoadAssetBundle1000(benchmark::State& state) {
    for (auto _ : state) {
        auto b = AssetBundle::LoadFromFile(S().many);
        benchmark::DoNotOptimize(b.Get());
        b->Unload(false);
    }
}
BENCHMARK(BM_LoadAssetBundle1000);

void BM_PlainReadOfIndexBytes(benchmark::State& state) {
    for (auto _ : state) {
        // Opening, allocating and closing stay inside the loop because the bundle's side opens its
        // file anew each round too.
        int fd = ::open(S().many.c_str(), O_RDONLY | O_CLOEXEC);
        std::string index(S().indexSize, '\0');
        ssize_t n = ::pread(fd, index.data(), index.size(), BundleFormat::HEADER_SIZE);
        ::close(fd);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(index.data());
    }
}
BENCHMARK(BM_PlainReadOfIndexBytes);

void BM_LoadAsset64KiB(benchmark::State& state) {
    // Loaded once outside the loop, so the rounds time the asset alone; the plain counterpart
    // likewise opens its descriptor once.
    auto b = AssetBundle::LoadFromFile(S().big);
    for (auto _ : state) {
        auto text = b->LoadAsset<TextAsset>("big");  // dropped at once: every round reads and decodes anew
        benchmark::DoNotOptimize(text.Get());
    }
    b->Unload(false);
}
BENCHMARK(BM_LoadAsset64KiB);

void BM_PlainPread64KiB(benchmark::State& state) {
    int fd = ::open(S().big.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        std::string bytes(Setup::BIG, '\0');
        ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(S().bigOffset));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(bytes.data());
    }
    ::close(fd);
}
BENCHMARK(BM_PlainPread64KiB);

// A manager over the cache folder of the setup, with a packing table and a manifest.
struct ManagerSetup {
    // Declared first, so the runtime exists before the game object is created and outlives both
    // references, as members are destroyed in reverse order.
    std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
    Ref<GameObject> main;
    Ref<Quarzel::AssetManager> am;
    ManagerSetup() {
        // Both paths and the version are set before CachePath() is first asked for, and both
        // bundles are written before Initialize() runs.
        Application::SetStreamingAssetsPath((S().dir / "shipped").string());
        Application::SetPersistentDataPath((S().dir / "data").string());
        Quarzel::AppConst::AppVersion = "1.0.0";
        AssetBundleWriter table, index;
        table.Add("AssetConfig", AssetType::TextAsset, "UI|3\nAtlas/Common|1");
        table.Write(Quarzel::AppConst::CachePath() + "assetconfig.ab");
        // The manifest lists "many.ab" with no dependencies, so the manager's figure covers that
        // one bundle.
        index.Add("AssetBundleManifest", AssetType::AssetBundleManifest,
                  AssetBundleManifest::FromDirect({{"many.ab", {}}})->ToJson());
        index.Write(Quarzel::AppConst::CachePath() + "index.ab");
        main = GameObject::Create("Main");
        am = main->AddComponent<Quarzel::AssetManager>();
        am->Initialize();
    }
};

void BM_ManagerLoadAssetBundle1000(benchmark::State& state) {
    ManagerSetup m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.am->LoadAssetBundle("many.ab").Get());
        // Paired with the load above, so that references don't pile up from round to round.
        m.am->UnloadAssetBundle("many.ab");
    }
}
BENCHMARK(BM_ManagerLoadAssetBundle1000);

void BM_GetAssetBundleNameMemoised(benchmark::State& state) {
    ManagerSetup m;
    const std::string path = "UI/Login/LoginView.prefab";
    // These 64 other paths and the one below are asked for before timing starts, so the loop sees
    // only repeated look-ups of one path.
    for (int i = 0; i < 64; ++i) m.am->GetAssetBundleName("UI/Other/file_" + std::to_string(i) + ".png");
    m.am->GetAssetBundleName(path);
    for (auto _ : state) benchmark::DoNotOptimize(m.am->GetAssetBundleName(path).data());
}
BENCHMARK(BM_GetAssetBundleNameMemoised);

void BM_UnorderedMapLookup(benchmark::State& state) {
    std::unordered_map<std::string, std::string> map{{"ui/login/loginview.prefab", "ui_login.ab"}};
    // Same population as the memoised case: 64 others plus the key, 65 entries. The key is already
    // in lower case and present, so find() can be dereferenced unchecked.
    for (int i = 0; i < 64; ++i) map.emplace("ui/other/file_" + std::to_string(i) + ".png", "ui_other.ab");
    const std::string key = "ui/login/loginview.prefab";
    for (auto _ : state) benchmark::DoNotOptimize(map.find(key)->second.data());
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace

// No ratio is computed here: the goals are checked by comparing the reported times of each pair.
BENCHMARK_MAIN();
