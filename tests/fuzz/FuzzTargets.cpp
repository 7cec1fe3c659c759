#include "tests/fuzz/FuzzTargets.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Main.h"
#include "assets/BundleNaming.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Log.h"
#include "tests/engine/sproto/fuzz/FuzzHarness.h"
#include "update/Delivery.h"
#include "update/DeltaPatch.h"
#include "update/GameConfig.h"
#include "update/VersionFile.h"
#include "update/Zip.h"

namespace QuarzelFuzz {
namespace {

// The length is passed along, so zero bytes inside the input survive instead of ending the string.
std::string Text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// The readers log every refusal; millions of lines would only slow the fuzzer down.
void Quiet() {
    // The static initialiser runs on the first call only, so each later input pays for no more
    // than a guard check. Nothing here turns the console back on, so it stays off for the rest of
    // the process.
    static const bool once = [] {
        Engine::Log::SetConsoleEnabled(false);
        return true;
    }();
    (void)once;
}

// A broken invariant is a finding: abort, so libFuzzer keeps the input and the suite's replay fails.
void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz invariant: %s\n", what);
        std::abort();
    }
}

}  // namespace

int Bundle(const uint8_t* data, size_t size) {
    Quiet();
    std::shared_ptr<Engine::AssetBundle> bundle;
    try {
        // Only opening may refuse the whole input. LoadAllAssets, the listing and LoadAsset run
        // outside any try, so an exception from them escapes and counts as a finding.
        bundle = Engine::AssetBundle::OpenMemory(Text(data, size), "fuzz.ab");
    } catch (const std::exception&) {
        return 0;
    }
    (void)bundle->LoadAllAssets();
    // A listed name need not be found: a bundle whose index is out of order answers no look-up (logged).
    for (auto& name : bundle->GetAllAssetNames()) {
        // One name can carry several types. The catch sits inside the loop, so one unreadable
        // entry does not keep the following ones from being read.
        for (auto type : bundle->TypesOf(name)) {
            try {
                (void)bundle->ReadEntry(name, type);
            } catch (const std::exception&) {
            }
        }
        (void)bundle->LoadAsset(name);
    }
    bundle->Unload(true);
    return 0;
}

int VersionFile(const uint8_t* data, size_t size) {
    Quiet();
    Quarzel::VersionFile::HashMap hashes;
    Quarzel::VersionFile::SizeMap sizes;
    try {
        Quarzel::VersionFile::Decode(std::string_view(reinterpret_cast<const char*>(data), size), hashes, sizes,
                                     "fuzz version.txt");
    } catch (const std::exception&) {
        return 0;
    }
    // Whatever was accepted is safe to turn into a path inside the cache folder.
    for (auto& [name, hash] : hashes) Check(Quarzel::VersionFile::IsSafeName(name), "an unsafe name was accepted");
    std::vector<std::string> names;
    for (auto& [name, bytes] : sizes) names.emplace_back(name);
    try {
        (void)Quarzel::VersionFile::TotalSize(names, sizes);
    } catch (const std::exception&) {
    }
    return 0;
}

int Setting(const uint8_t* data, size_t size) {
    Quiet();
    try {
        Quarzel::Main::ReadSetting(Text(data, size), "fuzz/Setting.xml");
    } catch (const std::exception&) {
    }
    return 0;
}

int ConfigLines(const uint8_t* data, size_t size) {
    Quiet();
    // There is no try here: configuration text of any shape must be taken without an exception,
    // and so must the four typed reads of each key, the empty key included.
    Quarzel::GameConfig::Set(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* key : {"URL_RESOURCES_SERVER", "IS_VERIFY", "DOWNLOAD_CONNECTIONS", ""}) {
        (void)Quarzel::GameConfig::Get(key);
        (void)Quarzel::GameConfig::GetInt(key);
        (void)Quarzel::GameConfig::GetFloat(key);
        (void)Quarzel::GameConfig::GetBool(key);
    }
    return 0;
}

int PackingTable(const uint8_t* data, size_t size) {
    Quiet();
    Quarzel::AssetConfigTable table;
    try {
        table = Quarzel::BundleNaming::ParseAssetConfig(std::string_view(reinterpret_cast<const char*>(data), size),
                                                        "fuzz AssetConfig");
    } catch (const std::exception&) {
        return 0;
    }
    std::string out;
    // The paths are fixed and the table is the fuzzed part. When FormBundleName returns false, out
    // is not looked at.
    for (const char* path : {"UI/Login/Login.prefab", "Textures/a.b.png", "x", "", "A/B/C/D/e.txt"}) {
        if (Quarzel::BundleNaming::FormBundleName(path, table, out))
            Check(Quarzel::VersionFile::IsSafeName(out), "a bundle name leaves its folder");
    }
    return 0;
}

int Archive(const uint8_t* data, size_t size) {
    Quiet();
    namespace fs = std::filesystem;
    // One scratch folder per process, emptied after every input; nothing may land outside it.
    static const fs::path root = fs::temp_directory_path() / ("qz-fuzz-archive-" + std::to_string(::getpid()));
    const fs::path target = root / "out";
    std::error_code ec;
    fs::create_directories(target, ec);
    try {
        // A progress action is required: without one the unpacking refuses to start and nothing is tried.
        Quarzel::Zip::UnZipDirectory(
            std::span<const uint8_t>(data, size), target.string() + "/", [](float) {}, 2048);
    } catch (const std::exception&) {
    }
    for (auto& entry : fs::directory_iterator(root, ec))
        Check(entry.path().filename() == "out", "an entry was written outside the target folder");
    // The whole scratch folder goes after every input: nothing is left in the temporary folder.
    fs::remove_all(root, ec);
    return 0;
}

int SprotoDecode(const uint8_t* data, size_t size) {
    // Modes 0, 3 and 4 of the sproto harness: a message, a schema with a message, a recursive message.
    if (size == 0) return 0;
    static const uint8_t modes[] = {0, 3, 4};
    std::vector<uint8_t> input(data, data + size);
    // The first byte picks the mode and is overwritten in a copy, as the input is const. A byte of
    // 5 gives 5 % 3 = 2, so mode 4.
    input[0] = modes[input[0] % 3];
    std::string failure;
    Check(SprotoFuzzOne(input.data(), input.size(), &failure), "sproto decode invariant");
    return 0;
}

int SprotoUnpack(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input;
    input.reserve(size + 1);
    // The mode byte is put in front rather than taken from the input, so all input bytes are
    // payload and an empty input still makes a valid one-byte buffer.
    input.push_back(1);
    input.insert(input.end(), data, data + size);
    std::string failure;
    Check(SprotoFuzzOne(input.data(), input.size(), &failure), "sproto unpack invariant");
    return 0;
}

int Delivery(const uint8_t* data, size_t size) {
    Quiet();
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        // A manifest for a fixed list: whatever is taken fits it.
        Quarzel::VersionFile::HashMap hashes;
        Quarzel::VersionFile::SizeMap sizes;
        Quarzel::VersionFile::Decode(
            "a.ab|0cc175b9c0f1b6a831c399e269772661|1000\nsounds/b.bin|"
            "92eb5ffee6ae2fec3ad71c777531578f|500\n",
            hashes, sizes);
        (void)Quarzel::Delivery::FindLink(rest, "fuzz list");
        try {
            const auto d = Quarzel::Delivery::Parse(rest, hashes, sizes, "fuzz manifest");
            for (const char* name : {"a.ab", "sounds/b.bin"})
                if (const auto* e = d.Find(name)) {
                    Check(e->path.empty() || Quarzel::Delivery::IsAddressPath(e->path),
                          "an unsafe path was taken");
                    for (const auto& p : e->patches) {
                        Check(Quarzel::Delivery::IsAddressPath(p.path), "an unsafe patch path was taken");
                        Check(p.size > 0 && p.size < *sizes.Find(name),
                              "a patch over its size limit was taken");
                    }
                }
        } catch (const std::exception&) {
        }
        return 0;
    }
    // A patch applied to a fixed base: refused, or a result within the limit.
    static const std::string base = [] {
        std::string b(8192, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 131) ^ (i >> 3));
        return b;
    }();
    try {
        Check(Quarzel::DeltaPatch::ApplyInMemory(base, rest, 1u << 20).size() <= (1u << 20),
              "a result past its limit");
    } catch (const std::exception&) {
    }
    return 0;
}

const NamedTarget* AllTargets(size_t& count) {
    static const NamedTarget targets[] = {
        {"bundle", Bundle},
        {"version_file", VersionFile},
        {"setting", Setting},
        {"config_lines", ConfigLines},
        {"packing_table", PackingTable},
        {"archive", Archive},
        {"sproto_decode", SprotoDecode},
        {"sproto_unpack", SprotoUnpack},
        {"delivery", Delivery},
    };
    count = std::size(targets);
    return targets;
}

}  // namespace QuarzelFuzz
