#pragma once
// Fuzz targets over the host's readers of outside bytes. Each takes one input and must end in a refusal
// (a caught error, an empty result) or a success, never a crash, a leak or undefined behaviour.
// The same functions serve libFuzzer (FuzzMain.cpp, built with clang by scripts/fuzz) and the regular
// suite, which replays every kept input under tests/fuzz/corpus/<target>/.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QuarzelFuzz {

using Target = int (*)(const uint8_t* data, size_t size);

struct NamedTarget {
    std::string_view name;
    Target run;
};

int Bundle(const uint8_t* data, size_t size);         // the bundle reader: open, list, load every entry
int VersionFile(const uint8_t* data, size_t size);    // the version-file decoder
int Setting(const uint8_t* data, size_t size);        // the setting file ("Setting.xml")
int ConfigLines(const uint8_t* data, size_t size);    // the server configuration lines ("config.txt")
int PackingTable(const uint8_t* data, size_t size);   // the packing table ("AssetConfig")
int Archive(const uint8_t* data, size_t size);        // archive extraction into a scratch folder
int SprotoDecode(const uint8_t* data, size_t size);   // the schema encoder's decoder
int SprotoUnpack(const uint8_t* data, size_t size);   // the schema encoder's unpacker
int Delivery(const uint8_t* data, size_t size);       // a delivery manifest (first byte even) or a patch

// Every target, by the name its corpus folder and fuzz binary carry.
const NamedTarget* AllTargets(size_t& count);

}  // namespace QuarzelFuzz
