/*
 * Collects entries in a sorted map and lays them out as one block: header, fixed-size records, all
 * names, then all contents. Serialize walks the map in the same order for each part, which is what
 * makes the offsets in the records match the places where names and contents land.
 */
#include "engine/bundle/AssetBundleWriter.h"

#include <limits>

#include "engine/core/Files.h"

namespace Engine {

using namespace BundleFormat;

void AssetBundleWriter::Add(std::string name, AssetType type, std::string bytes) {
    if (name.empty()) throw BundleError("a bundle entry needs a name");
    // A record stores the name's length in 16 bits.
    if (name.size() > MAX_NAME_LENGTH)
        throw BundleError("bundle entry name too long: " + name.substr(0, 64) + "...");
    if (name.find('\0') != std::string::npos) throw BundleError("bundle entry name with a NUL byte");
    // The name is moved into the key, so the message below has to read it from there.
    auto key = std::make_pair(std::move(name), type);
    if (mEntries.count(key))
        throw BundleError("the bundle already has a " + std::string(AssetTypeName(type)) + " named '" +
                          key.first + "'");
    mEntries.emplace(std::move(key), std::move(bytes));
}

std::string AssetBundleWriter::Serialize() const {
    // std::map orders by name bytes (std::string compares as unsigned chars) and then by type code: the
    // order the reader checks.
    std::string names;
    for (auto& [key, bytes] : mEntries) names += key.first;
    // The entry count, the size of the names and each name offset are stored in 32 bits.
    if (mEntries.size() > std::numeric_limits<uint32_t>::max() ||
        names.size() > std::numeric_limits<uint32_t>::max())
        throw BundleError("too many bundle entries");

    const uint64_t indexEnd = HEADER_SIZE + mEntries.size() * RECORD_SIZE + names.size();
    uint64_t fileSize = indexEnd;
    for (auto& [key, bytes] : mEntries) fileSize += bytes.size();

    std::string out;
    out.reserve(fileSize);
    out.append(MAGIC, sizeof MAGIC);
    AppendU32(out, FORMAT_VERSION);
    AppendU32(out, static_cast<uint32_t>(mEntries.size()));
    AppendU32(out, static_cast<uint32_t>(names.size()));
    AppendU32(out, 0);
    AppendU64(out, fileSize);

    uint32_t nameOffset = 0;
    // With "a" of 10 bytes and "bg" of 5, the name offsets are 0 and 1, and the data offsets
    // indexEnd and indexEnd + 10.
    uint64_t dataOffset = indexEnd;
    for (auto& [key, bytes] : mEntries) {
        AppendU32(out, nameOffset);
        AppendU16(out, static_cast<uint16_t>(key.first.size()));
        out.push_back(static_cast<char>(key.second));
        // Fills the record's eighth byte, so the two 64-bit fields start at byte 8.
        out.push_back(0);
        AppendU64(out, dataOffset);
        AppendU64(out, bytes.size());
        nameOffset += static_cast<uint32_t>(key.first.size());
        dataOffset += bytes.size();
    }
    out += names;
    for (auto& [key, bytes] : mEntries) out += bytes;
    return out;
}

void AssetBundleWriter::Write(const std::string& path) const {
    Files::WriteAtomic(path, Serialize());
}

}  // namespace Engine
