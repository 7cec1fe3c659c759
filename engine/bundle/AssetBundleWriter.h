#pragma once
// Builds bundle files (the packer's side of BundleFormat.h). Entries are written sorted by name and type and
// nothing else goes in (no time stamps, no paths), so the same entries always give the same bytes.
#include <map>
#include <string>
#include <utility>

#include "engine/bundle/BundleFormat.h"

namespace Engine {

class AssetBundleWriter {
public:
    // Throws BundleError when the name is empty, longer than 65535 bytes or holds a NUL, or when an entry
    // of this name and type is already there.
    void Add(std::string name, AssetType type, std::string bytes);
    bool Contains(const std::string& name, AssetType type) const { return mEntries.count({name, type}) > 0; }
    size_t entryCount() const { return mEntries.size(); }

    std::string Serialize() const;
    // Replaces the file atomically; throws Error naming the path when it cannot be written.
    void Write(const std::string& path) const;

private:
    std::map<std::pair<std::string, AssetType>, std::string> mEntries;
};

}  // namespace Engine
