#pragma once
// The resource servers of the update, in the configuration's order: URL_RESOURCES_SERVER (AppConst::
// AssetURI) first, then the addresses of URL_RESOURCES_MIRRORS (comma-separated, http or https only). A
// list or a file that one mirror cannot give (a connection error, an HTTP error, a stall or a trickle, a
// wrong body, a list that does not verify) is asked of the next one. The choice sticks: every later list
// and file starts at the mirror that last worked, so a dead mirror costs its failure once, not once per
// file; each configuration fetched (a launch, a restart) starts at the preferred mirror again. Without
// URL_RESOURCES_MIRRORS there is one mirror and nothing changes.
//
// The set is read on the main thread; the download threads only read and move the current index.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Quarzel {

class Mirrors {
public:
    explicit Mirrors(std::vector<std::string> roots);

    // The set for the configuration in force: AppConst::AssetURI and URL_RESOURCES_MIRRORS. The same set
    // (with its current mirror) while neither changes; a new one, starting at the preferred mirror, when
    // they do. Mirror addresses that are not http(s) are refused, each with an error line naming it.
    static std::shared_ptr<Mirrors> Current();
    // A configuration has arrived (a launch, a restart): the next set starts at the preferred mirror again.
    static void Reset();
    // Parses a URL_RESOURCES_MIRRORS value into roots (each ending in "/"); refused entries are logged.
    static std::vector<std::string> Parse(const std::string& value);

    size_t size() const { return mRoots.size(); }
    // The resource server address of mirror i, as AppConst::AssetURI is for the first.
    const std::string& Root(size_t i) const { return mRoots[i]; }
    // Root(i) + AppConst::OS + "/": where the lists and files are (main thread).
    std::string PlatformPath(size_t i) const;
    // The mirror that last worked (the preferred one until a failover).
    size_t current() const { return mCurrent.load(std::memory_order_relaxed); }
    // Mirror i gave what was asked: later requests start there.
    void Worked(size_t i) { mCurrent.store(i, std::memory_order_relaxed); }

    // How long a list request may go without a first byte before the next mirror is asked as well (real
    // time only): three times what the configuration took to answer, within 20 ms and 3 s.
    static double HedgeSeconds();
    // The configuration answered after this many seconds (main thread).
    static void NoteAnswer(double seconds);

private:
    std::vector<std::string> mRoots;
    std::atomic<size_t> mCurrent{0};
};

}  // namespace Quarzel
