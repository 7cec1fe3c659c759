#pragma once
// ZIP archives written in memory through libarchive, the same way every time: entries in the order given,
// deflated, with a fixed time stamp and owner, so equal files give an equal archive.
#include <string>
#include <utility>
#include <vector>

namespace Quarzel::Tools {

class ZipWriter {
public:
    // name: the entry's path inside the archive ("index.ab").
    void Add(std::string name, std::string bytes) {
        mEntries.emplace_back(std::move(name), std::move(bytes));
    }
    // Throws PackError with libarchive's message.
    std::string Finish() const;

private:
    std::vector<std::pair<std::string, std::string>> mEntries;
};

}  // namespace Quarzel::Tools
